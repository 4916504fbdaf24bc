#!/bin/bash
# Whole-program speed and peak memory of quelm beside the copy limit and
# other file-encryption tools, on one 256 MiB random file in /dev/shm.
# Prints one table of medians over RUNS runs (MB = 10^6 bytes, elapsed
# wall time of the whole process), the chained cipher_block rate of the
# same run, and the figures the speed targets are judged by.
#
#   bench/compare.sh [BUILD_FOLDER]      (default: build-bench)
#
# As root it installs what it needs from Debian's packages. Environment:
# RUNS (default 5), SIZE_MIB (default 256), BIG_MIB (the large file of the
# memory check, default 1024), SHM (default /dev/shm).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-bench}
runs=${RUNS:-5}
size_mib=${SIZE_MIB:-256}
big_mib=${BIG_MIB:-1024}
shm=${SHM:-/dev/shm}

need=(openssl gpg age age-keygen ccrypt /usr/bin/time cmake ninja)
missing=0
for tool in "${need[@]}"; do command -v "$tool" >/dev/null || missing=1; done
[ -e /usr/include/benchmark/benchmark.h ] || missing=1
if [ "$missing" = 1 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "compare.sh: missing tools; run as root to install them" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends \
    openssl gnupg age ccrypt time cmake ninja-build g++ libbenchmark-dev >/dev/null
fi

echo "--- building quelm and its benchmarks in $build" >&2
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELM_BENCH=ON \
  -DQUELM_TESTS=OFF >/dev/null
cmake --build "$build" >/dev/null
quelm=$root/$build/quelm
bench=$root/$build/bench/quelm_bench

work=$(mktemp -d "$shm/quelm-compare.XXXXXX")
cleanup() {
  GNUPGHOME=$work/gnupg gpgconf --kill gpg-agent 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

bytes=$((size_mib * 1024 * 1024))
echo "--- making a ${size_mib} MiB random file in $work" >&2
head -c "$bytes" /dev/urandom >plain

pass="compare pass phrase"
mkdir -m 700 gnupg
export GNUPGHOME=$work/gnupg
age-keygen -o age.key 2>/dev/null
recipient=$(age-keygen -y age.key)
gpg_common=(--batch --yes --quiet --no-symkey-cache --pinentry-mode loopback --passphrase "$pass")

# The command of one tool in one direction (E or D), reading $3 and
# writing $4: sets `cmd`, and `from` and `to`, its standard input and
# output.
command_for() {
  local in=$3 out=$4
  from=/dev/null to=/dev/null
  case $1:$2 in
    E:quelm) cmd=("$quelm" /E "$in" "$out" "/P$pass") ;;
    D:quelm) cmd=("$quelm" /D "$in" "$out" "/P$pass") ;;
    *:dd) cmd=(dd "if=$in" "of=$out" bs=16384 status=none) ;;
    E:openssl) cmd=(openssl enc -aes-256-cfb -pbkdf2 -pass "pass:$pass" -in "$in" -out "$out") ;;
    D:openssl) cmd=(openssl enc -d -aes-256-cfb -pbkdf2 -pass "pass:$pass" -in "$in" -out "$out") ;;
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

# One run, setting `run_us` and `run_kib` (peak memory). The output is
# removed first, outside the timing. The tool runs straight under
# /usr/bin/time, with no shell between, so the peak memory is its own.
run_once() {
  command_for "$@"
  rm -f "$4"
  local start end
  start=$(now_ns)
  /usr/bin/time -f %M -o mem.txt "${cmd[@]}" <"$from" >"$to" 2>run.err \
    || { cat run.err >&2; echo "FAILED: ${cmd[*]}" >&2; exit 1; }
  end=$(now_ns)
  run_us=$(( (end - start) / 1000 ))
  run_kib=$(tail -n 1 mem.txt)
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
max() { sort -n | tail -n 1; }

# RUNS runs of one tool in one direction, setting `rate` (median MB/s)
# and `peak` (largest peak KiB).
measure() {
  local times=() mems=() r
  for ((r = 0; r < runs; r++)); do
    run_once "$@"
    times+=("$run_us")
    mems+=("$run_kib")
  done
  local us
  us=$(printf '%s\n' "${times[@]}" | median)
  rate=$(awk -v b="$bytes" -v us="$us" 'BEGIN { printf "%.0f", b / us }')
  peak=$(printf '%s\n' "${mems[@]}" | max)
}

# The input of each tool's decryption, made once by the tool itself.
for tool in quelm openssl gpg age ccrypt; do
  command_for E "$tool" plain "enc.$tool"
  "${cmd[@]}" <"$from" >"$to" 2>/dev/null
done
cp plain enc.dd

declare -A enc_rate enc_mem dec_rate dec_mem
tools=(quelm dd openssl gpg age ccrypt)
for tool in "${tools[@]}"; do
  echo "--- $tool" >&2
  measure E "$tool" plain out
  enc_rate[$tool]=$rate enc_mem[$tool]=$peak
  measure D "$tool" "enc.$tool" out
  dec_rate[$tool]=$rate dec_mem[$tool]=$peak
  cmp -s plain out || { echo "FAILED: $tool did not decrypt its own file back" >&2; exit 1; }
  rm -f out
done

echo "--- the chained cipher_block rate" >&2
chained=$("$bench" --benchmark_filter='^BM_cipher_block_chained$' --benchmark_repetitions="$runs" \
  --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null \
  | awk '/"name": "BM_cipher_block_chained_median"/ { m = 1 }
         m && /"bytes_per_second"/ { gsub(/[^0-9.e+]/, "", $2); printf "%.0f", $2 / 1e6; exit }')
selftest=$(for ((r = 0; r < runs; r++)); do
  mkdir -p selftest && (cd selftest && "$quelm" /T | awk '/bytes encrypted per second/ { print $1 }')
done | median)
selftest=$(awk -v r="$selftest" 'BEGIN { printf "%.0f", r / 1e6 }')

echo "--- peak memory of 1 MiB and ${big_mib} MiB files" >&2
head -c $((1024 * 1024)) /dev/urandom >small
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

cpu=$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)
printf '\nMachine: %s, %s processors usable, %s; %s\n' "$cpu" "$(nproc)" \
  "$(awk '/MemTotal/ { printf "%.0f GiB memory", $2 / 1048576 }' /proc/meminfo)" \
  "$(uname -sr)"
printf 'Compiler: %s\n' "$(grep -m1 CMAKE_CXX_COMPILER: "$root/$build/CMakeCache.txt" | cut -d= -f2) ($(grep -m1 CMAKE_CXX_FLAGS_RELEASE: "$root/$build/CMakeCache.txt" | cut -d= -f2))"
printf 'File: %s MiB random in %s; medians of %s runs; MB = 10^6 bytes\n\n' "$size_mib" "$shm" "$runs"
printf '| %-34s | %12s | %12s | %14s | %14s |\n' "Tool" "Encrypt MB/s" "Decrypt MB/s" "Enc. peak KiB" "Dec. peak KiB"
printf '|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..36})" "$(printf -- '-%.0s' {1..14})" \
  "$(printf -- '-%.0s' {1..14})" "$(printf -- '-%.0s' {1..16})" "$(printf -- '-%.0s' {1..16})"
label() {
  case $1 in
    quelm) echo "quelm /E, /D" ;;
    dd) echo "dd bs=16384 (copy)" ;;
    openssl) echo "openssl enc -aes-256-cfb" ;;
    gpg) echo "gpg -c --compress-algo none" ;;
    age) echo "age -r (X25519 recipient)" ;;
    ccrypt) echo "ccrypt" ;;
  esac
}
for tool in "${tools[@]}"; do
  printf '| %-34s | %12s | %12s | %14s | %14s |\n' "$(label "$tool")" "${enc_rate[$tool]}" \
    "${dec_rate[$tool]}" "${enc_mem[$tool]}" "${dec_mem[$tool]}"
done
printf '| %-34s | %12s | %12s | %14s | %14s |\n' "cipher_block chained (quelm_bench)" "$chained" "" "" ""
printf '| %-34s | %12s | %12s | %14s | %14s |\n' "cipher_block chained (quelm /T)" "$selftest" "" "" ""

best_peer=0 best_name=
for tool in openssl gpg age ccrypt; do
  if [ "${dec_rate[$tool]}" -gt "$best_peer" ]; then best_peer=${dec_rate[$tool]}; best_name=$tool; fi
done
verdict() { if awk "BEGIN { exit !($1) }"; then echo met; else echo "NOT met"; fi; }
e=${enc_rate[quelm]} d=${dec_rate[quelm]}
echo
echo "Targets:"
printf -- '- encryption %s MB/s = %.2f x the chained rate %s MB/s (>= 0.9): %s\n' "$e" \
  "$(awk -v a="$e" -v b="$chained" 'BEGIN { print a / b }')" "$chained" "$(verdict "$e >= 0.9 * $chained")"
printf -- '- decryption %s MB/s = %.2f x quelm encryption (>= 3): %s\n' "$d" \
  "$(awk -v a="$d" -v b="$e" 'BEGIN { print a / b }')" "$(verdict "$d >= 3 * $e")"
printf -- '- decryption %s MB/s against the fastest peer, %s at %s MB/s: %s\n' "$d" "$best_name" \
  "$best_peer" "$(verdict "$d > $best_peer")"
printf -- "- peak memory, 1 MiB -> ${big_mib} MiB file: /E %s -> %s KiB, /D %s -> %s KiB (within 1024 KiB): %s\n" \
  "$mem_small_e" "$mem_big_e" "$mem_small_d" "$mem_big_d" \
  "$(verdict "$mem_big_e - $mem_small_e <= 1024 && $mem_big_d - $mem_small_d <= 1024")"
printf -- '- a 1 KiB file: quelm /E %s us per run, cp %s us (<= 2 x): %s\n' "$tiny_quelm" "$tiny_cp" \
  "$(verdict "$tiny_quelm <= 2 * $tiny_cp")"
