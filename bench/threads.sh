#!/bin/bash
# What the threads cost and give: wall and processor time of /D and /E on
# 1, 2, 4, 8 and all processors (taskset), in tmpfs and on a disk file
# system, beside dd bs=1M (the copy, one thread) and the build that never
# starts a thread; and a decryption whose input is a pipe.
#
#   bench/threads.sh [BUILD_FOLDER]      (default: build-bench)
#
# It builds two Release trees: BUILD_FOLDER (the program as shipped) and
# BUILD_FOLDER-one (-DQUELM_ONE_THREAD=ON), makes a random file of SIZE_MIB
# in each place and prints, for each place, one table from interleaved
# rounds (every command once a round, the order turning from round to
# round; each round's median of LOOPS runs, then the median of the rounds;
# processor time from wait4, user and system, of the whole process, or of
# the shell and every program of a pipe): wall and processor time, the
# speed beside dd's (dd's wall over the command's), the processor time
# over the same command's on one processor, and the wall time over that of
# /D (quelm_D) in the same round, the median of the rounds' ratios (under a
# load that moves, steadier than the ratio of the medians).
# Environment: RUNS (rounds, default 9), LOOPS (runs a round, default 3),
# SIZE_MIB (default 128), CPU_SETS (default "1 2 4 8 all"), PLACES (default
# "tmpfs disk"), SHM (default
# /dev/shm), DISK (a folder on a disk file system; default, as root: an
# ext4 image on a loop device of its own, mounted at
# /mnt/quelm-bench-ext4-PID for the run; else /var/tmp), VARIANTS ("NAME=QUELM
# ..." further programs, run beside the others: /D, or /E where NAME ends
# in _E, or /D of a pipe where it ends in _pipe), COMMANDS (of "dd quelm_D
# quelm_E one_D one_E pipe_D", the default, those to run), JOBS (of the
# builds, default 6). `uptime` is printed with every table.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-bench}
runs=${RUNS:-9}
loops=${LOOPS:-3}
size_mib=${SIZE_MIB:-128}
cpu_sets=${CPU_SETS:-1 2 4 8 all}
shm=${SHM:-/dev/shm}
disk=${DISK:-}
variants=${VARIANTS:-}

. bench/lib.sh
for tool in cmake ninja cc taskset dd; do
  command -v "$tool" >/dev/null || { echo "threads.sh: needs $tool" >&2; exit 1; }
done

echo "--- building $build and $build-one" >&2
release_build "$build" -DQUELM_BENCH=OFF -DQUELM_ONE_THREAD=OFF -DQUELM_READ_AHEAD_FROM=
release_build "$build-one" -DQUELM_BENCH=OFF -DQUELM_ONE_THREAD=ON -DQUELM_READ_AHEAD_FROM=
case $build in /*) ;; *) build=$root/$build ;; esac
quelm=$build/quelm
quelm_one=$build-one/quelm

work=$(mktemp -d "$shm/quelm-threads.XXXXXX")
mounted=
cleanup() {
  if [ -n "$mounted" ]; then
    umount "$mounted" && rmdir "$mounted"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
if [ -z "$disk" ]; then
  if [ "$(id -u)" = 0 ] && command -v mkfs.ext4 >/dev/null; then
    # An image on the machine's disk, so that its pages are a disk's.
    image=/var/tmp/quelm-threads-ext4.$$.img
    truncate -s $((size_mib * 3 + 256))M "$image"
    mkfs.ext4 -q -F "$image"
    mounted=/mnt/quelm-bench-ext4-$$
    mkdir -p "$mounted"
    mount -o loop "$image" "$mounted"
    rm -f "$image"  # the mount holds it
    disk=$mounted
  else
    disk=/var/tmp
  fi
fi
disk_work=$(mktemp -d "$disk/quelm-threads.XXXXXX")
trap 'rm -rf "$disk_work"; cleanup' EXIT

cc -O2 -Wall -Wextra -o "$work/spawn_times" bench/spawn_times.c
spawn=$work/spawn_times
pass="threads-bench-pass-phrase"
all=$(nproc)

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# The median of the ratios of two lists of the same rounds, in order.
median_ratio() {
  paste -d ' ' <(printf '%s\n' $1) <(printf '%s\n' $2) | awk '{ print $1 / $2 }' | median
}
load_now() { uptime | sed 's/.*load average: /load average /'; }
cpus_of() { [ "$1" = all ] && echo "0-$((all - 1))" || echo "0-$(($1 - 1))"; }

printf '\nMachine: %s, %s processors, %s; %s, %s MiB\n' \
  "$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)" "$all" "$(uname -sr)" \
  "$(date -u +%Y-%m-%d)" "$size_mib"
printf 'Medians of %s interleaved rounds of %s runs each\n' "$runs" "$loops"

# The commands, each a name and words; OUT is the output to remove.
names=(${COMMANDS:-dd quelm_D quelm_E one_D one_E pipe_D})
declare -A cmd_of
for v in $variants; do names+=("${v%%=*}"); done

for place in ${PLACES:-tmpfs disk}; do
  dir=$work
  [ "$place" = disk ] && dir=$disk_work
  head -c $((size_mib << 20)) /dev/urandom >"$dir/plain"
  "$quelm_one" /S /E "$dir/plain" "$dir/enc" "/P$pass"
  out=$dir/out
  # Flushed to disk at the end, as the program's output is.
  cmd_of[dd]="dd bs=1M conv=fsync status=none if=$dir/enc of=$out"
  cmd_of[quelm_D]="$quelm /S /D $dir/enc $out /P$pass"
  cmd_of[quelm_E]="$quelm /S /E $dir/plain $out /P$pass"
  cmd_of[one_D]="$quelm_one /S /D $dir/enc $out /P$pass"
  cmd_of[one_E]="$quelm_one /S /E $dir/plain $out /P$pass"
  cmd_of[pipe_D]="/bin/sh -c 'cat $dir/enc | $quelm /S /D - $out /P$pass'"
  for v in $variants; do
    case ${v%%=*} in
      *_E) cmd_of[${v%%=*}]="${v#*=} /S /E $dir/plain $out /P$pass" ;;
      *_pipe) cmd_of[${v%%=*}]="/bin/sh -c 'cat $dir/enc | ${v#*=} /S /D - $out /P$pass'" ;;
      *) cmd_of[${v%%=*}]="${v#*=} /S /D $dir/enc $out /P$pass" ;;
    esac
  done
  declare -A wall=() cpu=()
  echo "--- $place ($dir), $runs rounds" >&2
  before=$(load_now)
  for ((r = 0; r < runs; r++)); do
    for set in $cpu_sets; do
      for ((i = 0; i < ${#names[@]}; i++)); do
        n=${names[$(((i + r) % ${#names[@]}))]}
        eval "words=(${cmd_of[$n]})"
        # (The warning that random bytes draw goes to a file.)
        read -r w c < <(taskset -c "$(cpus_of "$set")" "$spawn" "$loops" -r "$out" \
          -e "$work/stderr" -- "${words[@]}")
        wall[$set:$n]+="$w "
        cpu[$set:$n]+="$c "
      done
    done
  done
  printf '\n%s (%s): wall and processor time in ms; speed: dd'"'"'s wall over the command'"'"'s; CPU ÷ 1: over its own on one processor; ÷ /D: over quelm_D'"'"'s in the same round (%s; after: %s)\n\n' \
    "$place" "$(df -T "$dir" | awk 'NR == 2 { print $2 }')" "$before" "$(load_now)"
  printf '| %10s | %-8s | %8s | %8s | %6s | %7s | %5s |\n' processors command wall CPU speed "CPU ÷ 1" "÷ /D"
  printf '|%s|%s|%s|%s|%s|%s|%s|\n' ------------ ---------- ---------- ---------- -------- --------- -------
  first=${cpu_sets%% *}
  for set in $cpu_sets; do
    label=$set
    [ "$set" = all ] && label="all ($all)"
    dd_wall=$(printf '%s\n' ${wall[$set:dd]} | median)
    for n in "${names[@]}"; do
      w=$(printf '%s\n' ${wall[$set:$n]} | median)
      c=$(printf '%s\n' ${cpu[$set:$n]} | median)
      c1=$(printf '%s\n' ${cpu[$first:$n]} | median)
      by_round=-
      [ -n "${wall[$set:quelm_D]:-}" ] && by_round=$(median_ratio "${wall[$set:$n]}" "${wall[$set:quelm_D]}")
      awk -v label="$label" -v n="$n" -v w="$w" -v c="$c" -v d="$dd_wall" -v c1="$c1" -v r="$by_round" 'BEGIN {
        printf "| %10s | %-8s | %8.1f | %8.1f | %6.2f | %7.2f | %5s |\n", label, n, w / 1000, c / 1000, d / w, c / c1, r == "-" ? r : sprintf("%.2f", r) }'
    done
  done
done
