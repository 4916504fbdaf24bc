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
# a prefix of its own in the work folder), ENCRYPT=1 (encryption too, in
# the same rounds), BEFORE=FOLDER (another Windows build's quelm.exe in the
# same rounds, to measure a change). Needs wine (Debian: wine,
# wine64) and a Windows build (cmake/mingw-w64-toolchain.cmake).
set -euo pipefail
linux=$(realpath "${1:?LINUX_BUILD}")/quelm
windows=$(realpath "${2:?WINDOWS_BUILD}")/quelm.exe
runs=${RUNS:-9}
size_mb=${SIZE_MB:-200}
shm=${SHM:-/dev/shm}
pair=${PAIR:-0,1}
[ -x "$linux" ] && [ -f "$windows" ] || { echo "wine.sh: no $linux or $windows" >&2; exit 1; }
before_exe=
if [ -n "${BEFORE:-}" ]; then
  before_exe=$(realpath "$BEFORE")/quelm.exe
  [ -f "$before_exe" ] || { echo "wine.sh: no $before_exe" >&2; exit 1; }
fi

work=$(mktemp -d "$shm/quelm-wine.XXXXXX")
export WINEPREFIX=${WINEPREFIX:-$work/prefix} WINEDEBUG=-all
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
# One wine server for every run, started before the first is timed.
mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1
wine wineboot --init >/dev/null 2>&1

pass="wine pass phrase"
head -c $((size_mb * 1000 * 1000)) /dev/urandom >plain
"$linux" /S /E plain enc "/P$pass"

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# A run is a build (linux, wine, before), a direction (D, E) and the
# processors (all, 2).
builds=(linux wine)
[ -n "$before_exe" ] && builds+=(before)
directions=(D)
[ "${ENCRYPT:-0}" = 1 ] && directions+=(E)
labels=()
for d in "${directions[@]}"; do
  for b in "${builds[@]}"; do labels+=("$b.$d.all" "$b.$d.2"); done
done
labels+=(start)

declare -A times
command_of() {
  local build=${1%%.*} rest=${1#*.}
  local direction=${rest%%.*} cpus=${rest#*.}
  local input=enc
  [ "$direction" = E ] && input=plain
  case $build in
    linux) cmd=("$linux") ;;
    wine) cmd=(wine "$windows") ;;
    before) cmd=(wine "$before_exe") ;;
    start) cmd=(wine "$windows" --version); return ;;
  esac
  cmd+=(/S "/$direction" "$input" out "/P$pass")
  [ "$cpus" = 2 ] && cmd=(taskset -c "$pair" "${cmd[@]}")
  return 0
}
load_before=$(uptime | sed 's/.*load average: //')
for ((r = 0; r < runs; r++)); do
  # The order turns from round to round, so that no build always follows
  # the same one.
  count=${#labels[@]}
  for ((i = 0; i < count; i++)); do
    label=${labels[$(( (i + r) % count ))]}
    command_of "$label"
    rm -f out
    start=$(now_ns)
    "${cmd[@]}" >/dev/null
    end=$(now_ns)
    times[$label]+="$(( (end - start) / 1000 )) "
    if [ "$label" != start ] && [ "$r" = 0 ]; then
      case $label in
        *.D.*) cmp -s plain out || { echo "FAILED: $label did not decrypt the file back" >&2; exit 1; } ;;
        *.E.*) cmp -s enc out || { echo "FAILED: $label did not encrypt as Linux does" >&2; exit 1; } ;;
      esac
    fi
  done
done
rm -f out

ms() { awk -v us="$1" 'BEGIN { printf "%.0f", us / 1000 }'; }
ratio() { awk -v l="$1" -v w="$2" 'BEGIN { printf "%.2f", l / w }'; }
declare -A med
for label in "${labels[@]}"; do med[$label]=$(printf '%s\n' ${times[$label]} | median); done
printf '%s MB in %s, medians of %s interleaved rounds (load average %s; after: %s)\n\n' \
  "$size_mb" "$shm" "$runs" "$load_before" "$(uptime | sed 's/.*load average: //')"
declare -A name=([linux]="Linux quelm" [wine]="quelm.exe under wine" [before]="before, under wine")
declare -A verb=([D]="decrypt" [E]="encrypt")
printf '| %-32s | %14s | %20s |\n' "Run" "all processors" "2 (taskset -c $pair)"
printf '|%s|%s|%s|\n' "----------------------------------" "----------------" "----------------------"
for d in "${directions[@]}"; do
  for b in "${builds[@]}"; do
    printf '| %-32s | %11s ms | %17s ms |\n' "${verb[$d]}: ${name[$b]}" \
      "$(ms "${med[$b.$d.all]}")" "$(ms "${med[$b.$d.2]}")"
  done
  for b in "${builds[@]}"; do
    [ "$b" = linux ] && continue
    printf '| %-32s | %14s | %20s |\n' "${verb[$d]}: ${name[$b]}, speed / Linux" \
      "$(ratio "${med[linux.$d.all]}" "${med[$b.$d.all]}")" \
      "$(ratio "${med[linux.$d.2]}" "${med[$b.$d.2]}")"
  done
done
printf '\nStarting quelm.exe under wine (--version): %s ms\n' "$(ms "${med[start]}")"
