#!/bin/bash
# quelm.exe's decryption under wine beside the Linux build's, on the same
# file: interleaved rounds (each runs every command once), medians, on all
# processors and on two (taskset). Also the cost of starting quelm.exe
# under wine at all (--version), which every run of it pays.
#
#   bench/wine.sh LINUX_BUILD WINDOWS_BUILD     (folders holding quelm and quelm.exe)
#
# Environment: RUNS (rounds, default 9), SIZE_MB (default 200, MB = 10^6
# bytes), SHM (default /dev/shm), PAIR (default 0,1), WINEPREFIX (default:
# a prefix of its own in the work folder). Needs wine (Debian: wine,
# wine64) and a Windows build (cmake/mingw-w64-toolchain.cmake).
set -euo pipefail
linux=$(realpath "${1:?LINUX_BUILD}")/quelm
windows=$(realpath "${2:?WINDOWS_BUILD}")/quelm.exe
runs=${RUNS:-9}
size_mb=${SIZE_MB:-200}
shm=${SHM:-/dev/shm}
pair=${PAIR:-0,1}
[ -x "$linux" ] && [ -f "$windows" ] || { echo "wine.sh: no $linux or $windows" >&2; exit 1; }

work=$(mktemp -d "$shm/quelm-wine.XXXXXX")
export WINEPREFIX=${WINEPREFIX:-$work/prefix} WINEDEBUG=-all
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
# One wine server for every run, started before the first is timed.
wineserver -p >/dev/null 2>&1
wine wineboot --init >/dev/null 2>&1

pass="wine pass phrase"
head -c $((size_mb * 1000 * 1000)) /dev/urandom >plain
"$linux" /S /E plain enc "/P$pass"

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

declare -A times
labels=(linux wine linux2 wine2 start)
command_of() {
  case $1 in
    linux) cmd=("$linux" /S /D enc out "/P$pass") ;;
    wine) cmd=(wine "$windows" /S /D enc out "/P$pass") ;;
    linux2) cmd=(taskset -c "$pair" "$linux" /S /D enc out "/P$pass") ;;
    wine2) cmd=(taskset -c "$pair" wine "$windows" /S /D enc out "/P$pass") ;;
    start) cmd=(wine "$windows" --version) ;;
  esac
}
before=$(uptime | sed 's/.*load average: //')
for ((r = 0; r < runs; r++)); do
  for label in "${labels[@]}"; do
    command_of "$label"
    rm -f out
    start=$(now_ns)
    "${cmd[@]}" >/dev/null
    end=$(now_ns)
    times[$label]+="$(( (end - start) / 1000 )) "
    if [ "$label" != start ] && [ "$r" = 0 ]; then
      cmp -s plain out || { echo "FAILED: $label did not decrypt the file back" >&2; exit 1; }
    fi
  done
done
rm -f out

ms() { awk -v us="$1" 'BEGIN { printf "%.0f", us / 1000 }'; }
declare -A med
for label in "${labels[@]}"; do med[$label]=$(printf '%s\n' ${times[$label]} | median); done
printf 'Decryption of %s MB in %s, medians of %s interleaved rounds (load average %s; after: %s)\n\n' \
  "$size_mb" "$shm" "$runs" "$before" "$(uptime | sed 's/.*load average: //')"
printf '| %-22s | %14s | %20s |\n' "Build" "all processors" "2 (taskset -c $pair)"
printf '|%s|%s|%s|\n' "------------------------" "----------------" "----------------------"
printf '| %-22s | %11s ms | %17s ms |\n' "Linux quelm" "$(ms "${med[linux]}")" "$(ms "${med[linux2]}")"
printf '| %-22s | %11s ms | %17s ms |\n' "quelm.exe under wine" "$(ms "${med[wine]}")" "$(ms "${med[wine2]}")"
printf '| %-22s | %14s | %20s |\n' "wine speed / Linux" \
  "$(awk -v l="${med[linux]}" -v w="${med[wine]}" 'BEGIN { printf "%.2f", l / w }')" \
  "$(awk -v l="${med[linux2]}" -v w="${med[wine2]}" 'BEGIN { printf "%.2f", l / w }')"
printf '\nStarting quelm.exe under wine (--version): %s ms\n' "$(ms "${med[start]}")"
