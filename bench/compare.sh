#!/bin/bash
# Whole-program speed and peak memory of quelm beside the copy limit and
# other file-encryption tools, on one random file in /dev/shm; the block
# function's cycles a block beside the whole process's; decryption on all
# processors, on two (alone and beside a busy loop) and on one, against
# dd and age; and the threaded build against the same build forced to one
# thread, under load.
#
#   bench/compare.sh [BUILD_FOLDER]      (default: build-bench)
#
# Every table is made of interleaved rounds: each round runs every command
# of the table once, in turn (the order turning from round to round), and
# the table gives the medians over the rounds, so a change of the machine's load meanwhile falls on all of them
# alike. MB = 10^6 bytes; rates are the file size over the elapsed wall
# time of the whole process (start, key derivation, reading, transforming,
# writing, fsync, exit). The machine may be shared: `uptime` is printed
# before each table.
#
# As root it installs what it needs from Debian's packages. Environment:
# RUNS (rounds, default 7), SIZE_MIB (default 256), BIG_MIB (the large
# file of the memory check, default 1024), SHM (default /dev/shm),
# LOAD_JOBS (jobs of the load table, default 8), LOAD_CPUS (the processors
# they share, default 0-3), PAIR (the two processors of the 2-processor
# columns, default 0,1; a busy loop holds the first of them in one), ONE
# (the one of the 1-processor column and of the cycle figures, default 2),
# JOBS (of the builds, default 6).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-bench}
runs=${RUNS:-7}
size_mib=${SIZE_MIB:-256}
big_mib=${BIG_MIB:-1024}
shm=${SHM:-/dev/shm}
load_jobs=${LOAD_JOBS:-8}
load_cpus=${LOAD_CPUS:-0-3}
pair=${PAIR:-0,1}
one=${ONE:-2}

. bench/lib.sh
need_tools compare.sh \
  "openssl gpg age age-keygen ccrypt /usr/bin/time cmake ninja taskset xargs /usr/include/benchmark/benchmark.h" \
  openssl gnupg age ccrypt time cmake ninja-build g++ libbenchmark-dev util-linux findutils

echo "--- building quelm and its benchmarks in $build, and the one-thread build in $build-one" >&2
release_build "$build" -DQUELM_BENCH=ON -DQUELM_ONE_THREAD=OFF
release_build "$build-one" -DQUELM_BENCH=OFF -DQUELM_ONE_THREAD=ON
quelm=$root/$build/quelm
quelm_one=$root/$build-one/quelm
bench=$root/$build/bench/quelm_bench

work=$(mktemp -d "$shm/quelm-compare.XXXXXX")
cleanup() {
  GNUPGHOME=$work/gnupg gpgconf --kill gpg-agent 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

bytes=$((size_mib * 1024 * 1024))
blocks=$((bytes / 8))
echo "--- making a ${size_mib} MiB random file in $work" >&2
head -c "$bytes" /dev/urandom >plain

pass="compare pass phrase"
mkdir -m 700 gnupg
export GNUPGHOME=$work/gnupg
age-keygen -o age.key 2>/dev/null
recipient=$(age-keygen -y age.key)
gpg_common=(--batch --yes --quiet --no-symkey-cache --pinentry-mode loopback --passphrase "$pass")
ssl_common=(-pbkdf2 -pass "pass:$pass")

# The command of one tool in one direction (E or D), reading $3 and
# writing $4: sets `cmd`, and `from` and `to`, its standard input and
# output.
command_for() {
  local in=$3 out=$4
  from=/dev/null to=/dev/null
  case $1:$2 in
    E:quelm) cmd=("$quelm" /S /E "$in" "$out" "/P$pass") ;;
    D:quelm) cmd=("$quelm" /S /D "$in" "$out" "/P$pass") ;;
    E:quelm1) cmd=("$quelm_one" /S /E "$in" "$out" "/P$pass") ;;
    D:quelm1) cmd=("$quelm_one" /S /D "$in" "$out" "/P$pass") ;;
    *:dd) cmd=(dd "if=$in" "of=$out" bs=16384 status=none) ;;
    *:dd1m) cmd=(dd "if=$in" "of=$out" bs=1M status=none) ;;
    E:cfb) cmd=(openssl enc -aes-256-cfb "${ssl_common[@]}" -in "$in" -out "$out") ;;
    D:cfb) cmd=(openssl enc -d -aes-256-cfb "${ssl_common[@]}" -in "$in" -out "$out") ;;
    E:ctr) cmd=(openssl enc -aes-256-ctr "${ssl_common[@]}" -in "$in" -out "$out") ;;
    D:ctr) cmd=(openssl enc -d -aes-256-ctr "${ssl_common[@]}" -in "$in" -out "$out") ;;
    E:gpg) cmd=(gpg "${gpg_common[@]}" --compress-algo none -c -o "$out" "$in") ;;
    D:gpg) cmd=(gpg "${gpg_common[@]}" -d -o "$out" "$in") ;;
    E:age) cmd=(age -r "$recipient" -o "$out" "$in") ;;
    D:age) cmd=(age -d -i age.key -o "$out" "$in") ;;
    # Without file names it filters standard input to standard output.
    E:ccrypt) cmd=(ccrypt -e -K "$pass"); from=$in to=$out ;;
    D:ccrypt) cmd=(ccrypt -d -K "$pass"); from=$in to=$out ;;
  esac
}

now_ns() { date +%s%N; }

# One run of a tool, optionally under a prefix (taskset ...): sets
# `run_us` and `run_kib` (peak memory). The output is removed first,
# outside the timing. The tool runs straight under /usr/bin/time, with no
# shell between, so the peak memory is its own.
run_once() {  # PREFIX DIRECTION TOOL IN OUT
  local prefix=$1
  shift
  command_for "$@"
  rm -f "$4"
  local start end
  start=$(now_ns)
  # shellcheck disable=SC2086
  $prefix /usr/bin/time -f %M -o mem.txt "${cmd[@]}" <"$from" >"$to" 2>run.err \
    || { cat run.err >&2; echo "FAILED: ${cmd[*]}" >&2; exit 1; }
  end=$(now_ns)
  run_us=$(( (end - start) / 1000 ))
  run_kib=$(tail -n 1 mem.txt)
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# The words after the first, turned by the first (a round's number), so
# that from round to round no command always runs just after the same
# other: on a virtual machine the memory one run gives back may cost the
# next to take again (measured: up to a fifth between two builds that run
# the same code, in a fixed order).
turned() {
  local r=$1 i
  shift
  local words=("$@")
  for ((i = 0; i < ${#words[@]}; i++)); do printf '%s ' "${words[$(((i + r) % ${#words[@]}))]}"; done
}
max() { sort -n | tail -n 1; }
rate_of() { awk -v b="$bytes" -v us="$1" 'BEGIN { printf "%.0f", b / us }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { if awk "BEGIN { exit !($1) }"; then echo met; else echo "NOT met"; fi; }
load_now() { uptime | sed 's/.*load average: /load average /'; }

# The input of each tool's decryption, made once by the tool itself.
for tool in quelm cfb ctr gpg age ccrypt; do
  command_for E "$tool" plain "enc.$tool"
  "${cmd[@]}" <"$from" >"$to" 2>/dev/null
done
cp plain enc.dd
ln enc.dd enc.dd1m
cp enc.quelm enc.quelm1

cpu=$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)
printf '\nMachine: %s, %s processors usable, %s; %s\n' "$cpu" "$(nproc)" \
  "$(awk '/MemTotal/ { printf "%.0f GiB memory", $2 / 1048576 }' /proc/meminfo)" \
  "$(uname -sr)"
printf 'Compiler: %s\n' "$(grep -m1 CMAKE_CXX_COMPILER: "$root/$build/CMakeCache.txt" | cut -d= -f2) ($(grep -m1 CMAKE_CXX_FLAGS_RELEASE: "$root/$build/CMakeCache.txt" | cut -d= -f2))"
printf 'File: %s MiB random in %s; medians of %s interleaved rounds; MB = 10^6 bytes\n' \
  "$size_mib" "$shm" "$runs"

# --- 1. Every tool, both directions, all processors.
tools=(quelm dd cfb ctr gpg age ccrypt)
declare -A times mems
echo "--- the tools, $runs rounds" >&2
before=$(load_now)
for ((r = 0; r < runs; r++)); do
  for tool in $(turned "$r" "${tools[@]}"); do
    for dir in E D; do
      if [ "$dir" = E ]; then in=plain; else in=enc.$tool; fi
      run_once "" "$dir" "$tool" "$in" out
      times[$dir:$tool]+="$run_us "
      mems[$dir:$tool]+="$run_kib "
      if [ "$dir" = D ] && [ "$r" = 0 ]; then
        cmp -s plain out || { echo "FAILED: $tool did not decrypt its own file back" >&2; exit 1; }
      fi
    done
  done
done
label() {
  case $1 in
    quelm) echo "quelm /E, /D" ;;
    dd) echo "dd bs=16384 (copy)" ;;
    cfb) echo "openssl enc -aes-256-cfb" ;;
    ctr) echo "openssl enc -aes-256-ctr" ;;
    gpg) echo "gpg -c --compress-algo none" ;;
    age) echo "age -r / age -d (X25519)" ;;
    ccrypt) echo "ccrypt" ;;
  esac
}
declare -A rate peak us_of
printf '\nAll processors (%s; after: %s)\n\n' "$before" "$(load_now)"
printf '| %-30s | %12s | %12s | %13s | %13s |\n' "Tool" "Encrypt MB/s" "Decrypt MB/s" "Enc. peak KiB" "Dec. peak KiB"
printf '|%s|%s|%s|%s|%s|\n' "--------------------------------" "--------------" "--------------" \
  "---------------" "---------------"
for tool in "${tools[@]}"; do
  for dir in E D; do
    us_of[$dir:$tool]=$(printf '%s\n' ${times[$dir:$tool]} | median)
    rate[$dir:$tool]=$(rate_of "${us_of[$dir:$tool]}")
    peak[$dir:$tool]=$(printf '%s\n' ${mems[$dir:$tool]} | max)
  done
  printf '| %-30s | %12s | %12s | %13s | %13s |\n' "$(label "$tool")" "${rate[E:$tool]}" \
    "${rate[D:$tool]}" "${peak[E:$tool]}" "${peak[D:$tool]}"
done

# --- 2. Decryption on all processors, on two (alone, and with a busy
# loop on the first of them, other work on the same processors) and on one.
echo "--- decryption by processors, $runs rounds" >&2
declare -A ptimes
placements=("" "taskset -c $pair" "taskset -c $pair" "taskset -c $one")
ptools=(quelm quelm1 dd dd1m age)
busy_pid=
busy_start() { taskset -c "${pair%%,*}" sh -c 'while :; do :; done' & busy_pid=$!; }
busy_stop() { kill "$busy_pid" 2>/dev/null; wait "$busy_pid" 2>/dev/null || true; busy_pid=; }
before=$(load_now)
for ((r = 0; r < runs; r++)); do
  for p in 0 1 2 3; do
    [ "$p" = 2 ] && busy_start
    for tool in $(turned "$r" "${ptools[@]}"); do
      run_once "${placements[$p]}" D "$tool" "enc.$tool" out
      ptimes[$p:$tool]+="$run_us "
    done
    [ "$p" = 2 ] && busy_stop
  done
done
declare -A prate
printf '\nDecryption by processors, MB/s (%s; after: %s)\n\n' "$before" "$(load_now)"
printf '| %-26s | %14s | %20s | %22s | %16s |\n' "Tool" "all processors" "2 (taskset -c $pair)" \
  "2, one of them busy" "1 (taskset -c $one)"
printf '|%s|%s|%s|%s|%s|\n' "----------------------------" "----------------" "----------------------" \
  "------------------------" "------------------"
plabel() {
  case $1 in
    quelm1) echo "quelm, QUELM_ONE_THREAD=ON" ;;
    dd) echo "dd bs=16384" ;;
    dd1m) echo "dd bs=1M" ;;
    age) echo "age -d" ;;
    *) echo "$1" ;;
  esac
}
for tool in "${ptools[@]}"; do
  for p in 0 1 2 3; do
    prate[$p:$tool]=$(rate_of "$(printf '%s\n' ${ptimes[$p:$tool]} | median)")
  done
  printf '| %-26s | %14s | %20s | %22s | %16s |\n' "$(plabel "$tool")" "${prate[0:$tool]}" \
    "${prate[1:$tool]}" "${prate[2:$tool]}" "${prate[3:$tool]}"
done

# --- 3. Cycles a block: the clock, the block function and the stream in
# memory on one processor, the self-test, and the whole process.
echo "--- cycles a block" >&2
bench_ns() {  # NAME: nanoseconds an iteration, the median of RUNS repetitions (3 at least)
  taskset -c "$one" "$bench" --benchmark_filter="^$1\$" --benchmark_repetitions="$((runs < 3 ? 3 : runs))" \
    --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null \
    | awk -v name="\"$1_median\"," '
        $1 == "\"name\":" && $2 == name { m = 1 }
        m && $1 == "\"real_time\":" { gsub(/,/, "", $2); printf "%.3f", $2; exit }'
}
before=$(load_now)
# An iteration: 10000 additions; 1000 chained blocks; 1 MiB of the stream.
hz=$(awk -v t="$(bench_ns BM_clock_dependent_adds)" 'BEGIN { printf "%.0f", 10000 / t * 1e9 }')
chained=$(awk -v t="$(bench_ns BM_cipher_block_chained)" 'BEGIN { printf "%.0f", 8000 / t * 1e9 }')
stream=$(awk -v t="$(bench_ns BM_encrypt_stream)" 'BEGIN { printf "%.0f", 1048576 / t * 1e9 }')
selftest=$(for ((r = 0; r < runs; r++)); do
  mkdir -p selftest && (cd selftest && taskset -c "$one" "$quelm" /T | awk '/bytes encrypted per second/ { print $1 }')
done | median)
hz_after=$(awk -v t="$(bench_ns BM_clock_dependent_adds)" 'BEGIN { printf "%.0f", 10000 / t * 1e9 }')
cycles() { awk -v hz="$hz" -v rate="$1" 'BEGIN { printf "%.1f", hz * 8 / rate }'; }
whole_rate=$(awk -v b="$bytes" -v us="${us_of[E:quelm]}" 'BEGIN { print b / us * 1e6 }')
printf '\nCycles a block (clock %.2f GHz by dependent additions, %.2f GHz after; %s; one processor, %s)\n\n' \
  "$(awk -v h="$hz" 'BEGIN { print h / 1e9 }')" "$(awk -v h="$hz_after" 'BEGIN { print h / 1e9 }')" \
  "$before" "taskset -c $one"
printf '| %-44s | %8s | %14s |\n' "Measure" "MB/s" "cycles a block"
printf '|%s|%s|%s|\n' "----------------------------------------------" "----------" "----------------"
printf '| %-44s | %8s | %14s |\n' "critical path of the encryption chain" "" "92"
printf '| %-44s | %8.0f | %14s |\n' "cipher_block chained (quelm_bench)" "$(awk -v r="$chained" 'BEGIN { print r / 1e6 }')" "$(cycles "$chained")"
printf '| %-44s | %8.0f | %14s |\n' "cipher_block chained (quelm /T)" "$(awk -v r="$selftest" 'BEGIN { print r / 1e6 }')" "$(cycles "$selftest")"
printf '| %-44s | %8.0f | %14s |\n' "encrypt_piece in memory (BM_encrypt_stream)" "$(awk -v r="$stream" 'BEGIN { print r / 1e6 }')" "$(cycles "$stream")"
printf '| %-44s | %8.0f | %14s |\n' "quelm /E, whole process (table 1)" "$(awk -v r="$whole_rate" 'BEGIN { print r / 1e6 }')" "$(cycles "$whole_rate")"

# --- 4. Under load: more jobs than processors, the build against the
# same build forced to one thread (-DQUELM_ONE_THREAD=ON).
echo "--- under load: $load_jobs jobs on processors $load_cpus, $runs rounds" >&2
declare -A lwall lcpu
load_round() {  # BINARY DIRECTION: sets `wall_ms` and `cpu_ms` of all the jobs together
  local input=plain
  [ "$2" = D ] && input=enc.quelm
  rm -f load.*
  local start end
  start=$(now_ns)
  /usr/bin/time -f '%U %S' -o load.time \
    sh -c "seq 1 $load_jobs | taskset -c $load_cpus xargs -P $load_jobs -I{} $1 /S /$2 $input load.{} '/P$pass'"
  end=$(now_ns)
  read -r u s <load.time
  wall_ms=$(( (end - start) / 1000000 ))
  cpu_ms=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.0f", (u + s) * 1000 }')
  rm -f load.*
}
before=$(load_now)
for ((r = 0; r < runs; r++)); do
  for dir in E D; do
    for build_of in $(turned "$r" quelm quelm1); do
      if [ "$build_of" = quelm ]; then binary=$quelm; else binary=$quelm_one; fi
      load_round "$binary" "$dir"
      lwall[$dir:$build_of]+="$wall_ms "
      lcpu[$dir:$build_of]+="$cpu_ms "
    done
  done
done
printf '\n%s jobs of %s MiB under xargs -P %s on processors %s (%s; after: %s)\n\n' \
  "$load_jobs" "$size_mib" "$load_jobs" "$load_cpus" "$before" "$(load_now)"
printf '| %-9s | %-22s | %8s | %8s | %10s | %10s |\n' "Direction" "Build" "wall ms" "CPU ms" "wall ratio" "CPU ratio"
printf '|%s|%s|%s|%s|%s|%s|\n' "-----------" "------------------------" "----------" "----------" "------------" "------------"
declare -A lw lc
for dir in E D; do
  for build_of in quelm1 quelm; do
    lw[$dir:$build_of]=$(printf '%s\n' ${lwall[$dir:$build_of]} | median)
    lc[$dir:$build_of]=$(printf '%s\n' ${lcpu[$dir:$build_of]} | median)
  done
  for build_of in quelm1 quelm; do
    name="threaded"
    [ "$build_of" = quelm1 ] && name="QUELM_ONE_THREAD=ON"
    printf '| %-9s | %-22s | %8s | %8s | %10s | %10s |\n' "/$dir" "$name" "${lw[$dir:$build_of]}" \
      "${lc[$dir:$build_of]}" "$(ratio "${lw[$dir:$build_of]}" "${lw[$dir:quelm1]}")" \
      "$(ratio "${lc[$dir:$build_of]}" "${lc[$dir:quelm1]}")"
  done
done

# --- 5. Peak memory against the file size, and a tiny file.
# The smaller file is past the sizes from which files are read ahead on
# threads in both directions, so that both have their batches.
echo "--- peak memory of 16 MiB and ${big_mib} MiB files" >&2
head -c $((16 * 1024 * 1024)) /dev/urandom >small
rm -f plain enc.* # room for the big file
head -c $((big_mib * 1024 * 1024)) /dev/urandom >big
peak_of_three() {  # largest peak KiB of 3 runs
  for r in 1 2 3; do
    rm -f out
    /usr/bin/time -f %M -o mem.txt "$quelm" "$1" "$2" out "/P$pass" >/dev/null
    tail -n 1 mem.txt
  done | max
}
mem_small_e=$(peak_of_three /E small)
mem_big_e=$(peak_of_three /E big)
"$quelm" /S /E big big.enc "/P$pass"
"$quelm" /S /E small small.enc "/P$pass"
mem_small_d=$(peak_of_three /D small.enc)
mem_big_d=$(peak_of_three /D big.enc)
rm -f big big.enc out

echo "--- a 1 KiB file: quelm /E against cp" >&2
head -c 1024 /dev/urandom >tiny
per_run_us() {  # microseconds per run, median of RUNS loops of 200 runs
  for ((r = 0; r < runs; r++)); do
    rm -rf many && mkdir many
    local start end
    start=$(now_ns)
    for ((i = 0; i < 200; i++)); do eval "$1" >/dev/null; done
    end=$(now_ns)
    echo $(( (end - start) / 200000 ))
  done | median
}
tiny_quelm=$(per_run_us '"$quelm" /E tiny many/$i "/P$pass"')
tiny_cp=$(per_run_us 'cp tiny many/$i')

e=${rate[E:quelm]} d=${rate[D:quelm]}
echo
echo "Goals:"
printf -- '- all processors: /D %s MB/s = %s x dd (%s MB/s) (>= 1.0): %s\n' "$d" \
  "$(ratio "$d" "${rate[D:dd]}")" "${rate[D:dd]}" "$(verdict "$d >= ${rate[D:dd]}")"
printf -- '- 1 processor: /D %s MB/s = %s x age -d (>= 1.3): %s\n' "${prate[3:quelm]}" \
  "$(ratio "${prate[3:quelm]}" "${prate[3:age]}")" "$(verdict "${prate[3:quelm]} >= 1.3 * ${prate[3:age]}")"
printf -- '- 2 processors: /D %s MB/s = %s x dd bs=1M (>= 1.0): %s; = %s x age -d (>= 1.2): %s\n' \
  "${prate[1:quelm]}" "$(ratio "${prate[1:quelm]}" "${prate[1:dd1m]}")" \
  "$(verdict "${prate[1:quelm]} >= ${prate[1:dd1m]}")" \
  "$(ratio "${prate[1:quelm]}" "${prate[1:age]}")" "$(verdict "${prate[1:quelm]} >= 1.2 * ${prate[1:age]}")"
printf -- '- 2 processors, one of them busy: /D %s MB/s = %s x dd bs=1M (>= 1.0): %s\n' \
  "${prate[2:quelm]}" "$(ratio "${prate[2:quelm]}" "${prate[2:dd1m]}")" \
  "$(verdict "${prate[2:quelm]} >= ${prate[2:dd1m]}")"
for dir in E D; do
  printf -- '- under load, /%s: threaded %s x the wall time (<= 1.03) and %s x the CPU time (<= 1.10) of one thread: %s\n' \
    "$dir" "$(ratio "${lw[$dir:quelm]}" "${lw[$dir:quelm1]}")" "$(ratio "${lc[$dir:quelm]}" "${lc[$dir:quelm1]}")" \
    "$(verdict "${lw[$dir:quelm]} <= 1.03 * ${lw[$dir:quelm1]} && ${lc[$dir:quelm]} <= 1.10 * ${lc[$dir:quelm1]}")"
done
printf -- '- encryption, whole process %s cycles a block against %s in memory (within 10 %%): %s; the chain'"'"'s path is 92\n' \
  "$(cycles "$whole_rate")" "$(cycles "$stream")" "$(verdict "$(cycles "$whole_rate") <= 1.1 * $(cycles "$stream")")"
printf -- '- the yardsticks: chained %s, /T %s, encrypt_piece %s cycles a block\n' \
  "$(cycles "$chained")" "$(cycles "$selftest")" "$(cycles "$stream")"
printf -- "- peak memory, 16 MiB -> ${big_mib} MiB file: /E %s -> %s KiB, /D %s -> %s KiB (within 1024 KiB): %s\n" \
  "$mem_small_e" "$mem_big_e" "$mem_small_d" "$mem_big_d" \
  "$(verdict "$mem_big_e - $mem_small_e <= 1024 && $mem_big_d - $mem_small_d <= 1024")"
printf -- '- a 1 KiB file: quelm /E %s us per run, cp %s us (<= 2 x): %s\n' "$tiny_quelm" "$tiny_cp" \
  "$(verdict "$tiny_quelm <= 2 * $tiny_cp")"
