#!/bin/bash
# Small files and start-up: where reading ahead on threads starts to pay,
# that no size runs slower than the build that never starts a thread, and
# what a run costs before it does any work.
#
#   bench/small_files.sh [BUILD_FOLDER]      (default: build-bench)
#
# It builds three Release trees: BUILD_FOLDER (the program as shipped),
# BUILD_FOLDER-one (-DQUELM_ONE_THREAD=ON: never a worker thread) and
# BUILD_FOLDER-all (-DQUELM_READ_AHEAD_FROM=0: threads for every size, as
# many as the file's batches can use), and prints, each table from
# interleaved rounds (every command once a round, in turn; medians over
# the rounds of each round's median of LOOPS runs; bench/spawn_times.c
# starts each run straight, with no shell between):
#   1. each direction at each size, the three builds, in /dev/shm;
#   2. start-up: /bin/true, an empty C program, the same linked with the
#      C++ runtime, an empty C++ program with <iostream>, cp of an empty
#      file, quelm --version and /E of an empty file (and ccrypt and age,
#      for scale), and a 4 KiB file
#      encrypted against cp's copy, in /dev/shm and on disk (DISK), the
#      latter also with a preloaded library that makes fsync a no-op,
#      beside one that changes nothing: the share of the two flushes.
# Environment: RUNS (rounds, default 9), LOOPS (runs a round, default 21),
# SIZES_KIB (default "64 256 512 1024 1536 2048 3072 4096 6144 8192 12288 16384"),
# CPUS (the processors every run is held to, taskset -c; default all),
# SHM (default /dev/shm), DISK (default /var/tmp), JOBS (of the builds,
# default 6), VARIANTS ("NAME=QUELM
# ..." further programs in the start-up table). `uptime` is printed with
# every table: the machine may be shared.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-bench}
runs=${RUNS:-9}
loops=${LOOPS:-21}
sizes=${SIZES_KIB:-64 256 512 1024 1536 2048 3072 4096 6144 8192 12288 16384}
shm=${SHM:-/dev/shm}
disk=${DISK:-/var/tmp}
cpus=${CPUS:-}
variants=${VARIANTS:-}

. bench/lib.sh
for tool in cmake ninja cc taskset; do
  command -v "$tool" >/dev/null || { echo "small_files.sh: needs $tool" >&2; exit 1; }
done

echo "--- building $build, $build-one and $build-all" >&2
release_build "$build" -DQUELM_BENCH=OFF -DQUELM_ONE_THREAD=OFF -DQUELM_READ_AHEAD_FROM=
release_build "$build-one" -DQUELM_BENCH=OFF -DQUELM_ONE_THREAD=ON -DQUELM_READ_AHEAD_FROM=
release_build "$build-all" -DQUELM_BENCH=OFF -DQUELM_ONE_THREAD=OFF -DQUELM_READ_AHEAD_FROM=0
quelm=$root/$build/quelm
quelm_one=$root/$build-one/quelm
quelm_all=$root/$build-all/quelm

work=$(mktemp -d "$shm/quelm-small.XXXXXX")
on_disk=$(mktemp -d "$disk/quelm-small.XXXXXX")
trap 'rm -rf "$work" "$on_disk"' EXIT
cc -O2 -Wall -Wextra -o "$work/spawn_times" bench/spawn_times.c
# fsync and fdatasync that do nothing, for the share of the flushes.
cat >"$work/no_fsync.c" <<'EOF'
int fsync(int fd) { (void)fd; return 0; }
int fdatasync(int fd) { (void)fd; return 0; }
EOF
cc -O2 -shared -fPIC -o "$work/no_fsync.so" "$work/no_fsync.c"
# And one that changes nothing, so that both runs pay for a preloaded library.
echo 'int quelm_small_files_nothing;' >"$work/nothing.c"
cc -O2 -shared -fPIC -o "$work/nothing.so" "$work/nothing.c"
spawn=$work/spawn_times
# One word, so that the commands of the start-up table split at blanks.
pass="small-files-pass-phrase"
pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
load_now() { uptime | sed 's/.*load average: /load average /'; }

# One round's median wall time of LOOPS runs, in microseconds: WALL, CPU.
time_of() {  # OUTPUT_TO_REMOVE COMMAND...
  local out=$1
  shift
  "${pin[@]}" "$spawn" "$loops" -r "$out" -- "$@"
}

cd "$work"
printf '\nMachine: %s, %s processors usable%s, %s\n' \
  "$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)" "$(nproc)" \
  "${cpus:+ (held to $cpus)}" "$(uname -sr)"
printf 'Medians of %s interleaved rounds of %s runs each; files in %s\n' "$runs" "$loops" "$shm"

# --- 1. Sizes: the one-thread build, the program, threads for every size.
for kib in $sizes; do
  head -c $((kib * 1024)) /dev/urandom >"plain.$kib"
  "$quelm_one" /S /E "plain.$kib" "enc.$kib" "/P$pass"
done
builds=(one shipped all)
# Each round turns the order of the builds, so that none always runs
# just after the same other.
turned() {  # ROUND: the builds in that round's order
  local r=$1 i
  for ((i = 0; i < ${#builds[@]}; i++)); do printf '%s ' "${builds[$(((i + r) % ${#builds[@]}))]}"; done
}
binary_of() { case $1 in one) echo "$quelm_one" ;; shipped) echo "$quelm" ;; all) echo "$quelm_all" ;; esac; }
declare -A wall cpu
echo "--- sizes, $runs rounds" >&2
before=$(load_now)
for ((r = 0; r < runs; r++)); do
  for kib in $sizes; do
    for dir in E D; do
      input=plain.$kib
      [ "$dir" = D ] && input=enc.$kib
      for b in $(turned "$r"); do
        read -r w c < <(time_of out "$(binary_of "$b")" /S "/$dir" "$input" out "/P$pass")
        wall[$kib:$dir:$b]+="$w "
        cpu[$kib:$dir:$b]+="$c "
      done
    done
  done
done
printf '\nEach size, wall time in microseconds (CPU time beside it), and the ratio to the one-thread build (%s; after: %s)\n\n' \
  "$before" "$(load_now)"
printf '| %8s | %3s | %15s | %15s | %15s | %8s | %8s |\n' "KiB" "dir" "one thread" "as shipped" \
  "threads always" "shipped" "always"
printf '|%s|%s|%s|%s|%s|%s|%s|\n' "----------" "-----" "-----------------" "-----------------" \
  "-----------------" "----------" "----------"
for kib in $sizes; do
  for dir in E D; do
    declare -A m mc
    for b in "${builds[@]}"; do
      m[$b]=$(printf '%s\n' ${wall[$kib:$dir:$b]} | median)
      mc[$b]=$(printf '%s\n' ${cpu[$kib:$dir:$b]} | median)
    done
    printf '| %8s | %3s | %7.0f (%5.0f) | %7.0f (%5.0f) | %7.0f (%5.0f) | %8s | %8s |\n' "$kib" "/$dir" \
      "${m[one]}" "${mc[one]}" "${m[shipped]}" "${mc[shipped]}" "${m[all]}" "${mc[all]}" \
      "$(ratio "${m[shipped]}" "${m[one]}")" "$(ratio "${m[all]}" "${m[one]}")"
  done
done

# --- 2. Start-up and a 4 KiB file. Beside them, what the C++ runtime
# costs a program at start: an empty C program, the same linked with the
# C++ runtime (loaded, set up, never called), and an empty C++ program that
# includes <iostream> (whose static object sets up the standard streams).
printf 'int main(void) { return 0; }\n' >empty_main.c
cc -O2 -o empty_c empty_main.c
c++ -O2 -x c++ -o empty_cxx_runtime empty_main.c -Wl,--no-as-needed -lstdc++
printf '#include <iostream>\nint main() { return 0; }\n' >empty_iostream.cpp
c++ -O2 -o empty_iostream empty_iostream.cpp
: >empty
head -c 4096 /dev/urandom >small
cp small "$on_disk/small"
names=(true c_empty cxx_runtime cxx_iostream cp_empty version empty_e)
declare -A cmd_of out_of
cmd_of[true]="/bin/true"
cmd_of[c_empty]="$work/empty_c"
cmd_of[cxx_runtime]="$work/empty_cxx_runtime"
cmd_of[cxx_iostream]="$work/empty_iostream"
cmd_of[cp_empty]="cp empty out"
cmd_of[version]="$quelm --version"
cmd_of[empty_e]="$quelm /S /E empty out /P$pass"
for tool in ccrypt age; do
  if command -v "$tool" >/dev/null; then
    names+=("${tool}_version")
    cmd_of[${tool}_version]="$tool --version"
  fi
done
for v in $variants; do
  names+=("${v%%=*}_empty_e")
  cmd_of[${v%%=*}_empty_e]="${v#*=} /S /E empty out /P$pass"
done
names+=(small_cp small_e disk_cp disk_e disk_e_preload disk_e_no_fsync)
cmd_of[small_cp]="cp small out"
cmd_of[small_e]="$quelm /S /E small out /P$pass"
cmd_of[disk_cp]="cp $on_disk/small $on_disk/out"
cmd_of[disk_e]="$quelm /S /E $on_disk/small $on_disk/out /P$pass"
cmd_of[disk_e_preload]="env LD_PRELOAD=$work/nothing.so $quelm /S /E $on_disk/small $on_disk/out /P$pass"
cmd_of[disk_e_no_fsync]="env LD_PRELOAD=$work/no_fsync.so $quelm /S /E $on_disk/small $on_disk/out /P$pass"
for n in "${names[@]}"; do out_of[$n]=out; done
out_of[disk_cp]=$on_disk/out
out_of[disk_e]=$on_disk/out
out_of[disk_e_preload]=$on_disk/out
out_of[disk_e_no_fsync]=$on_disk/out
declare -A st
echo "--- start-up, $runs rounds" >&2
before=$(load_now)
for ((r = 0; r < runs; r++)); do
  # The order turns from round to round here too.
  for ((i = 0; i < ${#names[@]}; i++)); do
    n=${names[$(((i + r) % ${#names[@]}))]}
    read -r -a words <<<"${cmd_of[$n]}"
    read -r w _ < <(time_of "${out_of[$n]}" "${words[@]}")
    st[$n]+="$w "
  done
done
declare -A sm
for n in "${names[@]}"; do sm[$n]=$(printf '%s\n' ${st[$n]} | median); done
printf '\nStart-up and a 4 KiB file, wall time a run in microseconds (%s; after: %s)\n\n' "$before" "$(load_now)"
printf '| %-52s | %9s | %13s |\n' "Run" "us a run" "above true"
printf '|%s|%s|%s|\n' "------------------------------------------------------" "-----------" "---------------"
label() {
  case $1 in
    true) echo "/bin/true" ;;
    c_empty) echo "an empty C program" ;;
    cxx_runtime) echo "the same, linked with the C++ runtime" ;;
    cxx_iostream) echo "an empty C++ program with <iostream>" ;;
    cp_empty) echo "cp of an empty file" ;;
    version) echo "quelm --version" ;;
    empty_e) echo "quelm /E of an empty file" ;;
    ccrypt_version) echo "ccrypt --version" ;;
    age_version) echo "age --version" ;;
    *_empty_e) echo "${1%_empty_e}: quelm /E of an empty file" ;;
    small_cp) echo "cp of a 4 KiB file ($shm)" ;;
    small_e) echo "quelm /E of a 4 KiB file ($shm)" ;;
    disk_cp) echo "cp of a 4 KiB file ($disk)" ;;
    disk_e) echo "quelm /E of a 4 KiB file ($disk)" ;;
    disk_e_preload) echo "the same, a library preloaded that changes nothing" ;;
    disk_e_no_fsync) echo "the same, a library preloaded that makes fsync a no-op" ;;
  esac
}
for n in "${names[@]}"; do
  printf '| %-52s | %9.0f | %13.0f |\n' "$(label "$n")" "${sm[$n]}" \
    "$(awk -v a="${sm[$n]}" -v b="${sm[true]}" 'BEGIN { print a - b }')"
done
above() { awk -v a="$1" -v t="${sm[true]}" 'BEGIN { print a - t }'; }
echo
printf -- '- an empty /E above /bin/true: %s x cp'"'"'s (goal <= 1.3)\n' \
  "$(ratio "$(above "${sm[empty_e]}")" "$(above "${sm[cp_empty]}")")"
printf -- '- a 4 KiB file: %s x cp in %s, %s x cp in %s\n' \
  "$(ratio "${sm[small_e]}" "${sm[small_cp]}")" "$shm" "$(ratio "${sm[disk_e]}" "${sm[disk_cp]}")" "$disk"
# The preloaded runs start env too; their difference is the flushes alone.
printf -- '- the two flushes: %.0f us, %s of a 4 KiB file'"'"'s run in %s\n' \
  "$(awk -v a="${sm[disk_e_preload]}" -v b="${sm[disk_e_no_fsync]}" 'BEGIN { print a - b }')" \
  "$(awk -v a="${sm[disk_e_preload]}" -v b="${sm[disk_e_no_fsync]}" -v r="${sm[disk_e]}" 'BEGIN { printf "%.0f %%", (a - b) / r * 100 }')" "$disk"
