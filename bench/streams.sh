#!/bin/bash
# Decryption through pipes beside decryption from file to file, and age and
# openssl through the same pipes, on one random file in /dev/shm. The runs
# are interleaved (one of each per round, the order turning from round to
# round), and each figure is the median of its rounds, in MB/s (10^6 bytes
# per second of the whole pipeline's wall time).
#
#   bench/streams.sh [QUELM]      (default: build/quelm)
#
# As root it installs age and openssl from Debian's packages. Environment:
# RUNS (default 9), SIZE_MIB (default 256), SHM (default /dev/shm), and
# VARIANTS="NAME=PATH ...": other builds of quelm, whose stream pipelines
# join the same rounds (to measure a change before and after).
set -euo pipefail
cd "$(dirname "$0")/.."
quelm=$(realpath "${1:-build/quelm}")
runs=${RUNS:-9}
size_mib=${SIZE_MIB:-256}
shm=${SHM:-/dev/shm}

. bench/lib.sh
need_tools streams.sh "age age-keygen openssl" age openssl

work=$(mktemp -d "$shm/quelm-streams.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
bytes=$((size_mib * 1024 * 1024))
head -c "$bytes" /dev/urandom >plain
pass="streams pass phrase"
age-keygen -o age.key 2>/dev/null
"$quelm" /S /E plain enc.quelm "/P$pass"
age -r "$(age-keygen -y age.key)" -o enc.age plain
openssl enc -aes-256-cfb -pbkdf2 -pass "pass:$pass" -in plain -out enc.openssl

# The pipelines, each one shell command; every one but `pipes` writes
# plain text to out or into the last cat. `pipes` is the same two pipes
# with cat in the middle: what the pipes alone cost, the bound of every
# stream row.
names=(file stream pipes age openssl)
declare -A line=(
  [pipes]="cat enc.quelm | cat | cat >/dev/null"
  [file]="rm -f out && '$quelm' /S /D enc.quelm out '/P$pass'"
  [stream]="cat enc.quelm | '$quelm' /S /D - - '/P$pass' | cat >/dev/null"
  [age]="cat enc.age | age -d -i age.key | cat >/dev/null"
  [openssl]="cat enc.openssl | openssl enc -d -aes-256-cfb -pbkdf2 -pass 'pass:$pass' | cat >/dev/null"
)
for variant in ${VARIANTS:-}; do
  vname=${variant%%=*} vpath=$(realpath "${variant#*=}")
  names+=("$vname")
  line[$vname]="cat enc.quelm | '$vpath' /S /D - - '/P$pass' | cat >/dev/null"
done
# Each decrypts back to the plain file (checked once, outside the timing).
for name in "${names[@]}"; do
  [ "$name" = pipes ] && continue
  check=${line[$name]/cat >\/dev\/null/cat >check}
  bash -c "$check"
  [ "$name" = file ] && mv out check
  cmp -s plain check || { echo "FAILED: $name does not give the plain file back" >&2; exit 1; }
  rm -f check
done

declare -A times
for ((round = 0; round < runs; round++)); do
  for ((i = 0; i < ${#names[@]}; i++)); do
    name=${names[(i + round) % ${#names[@]}]}
    start=$(date +%s%N)
    bash -c "${line[$name]}"
    end=$(date +%s%N)
    times[$name]+="$(( (end - start) / 1000 )) "
  done
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "${size_mib} MiB, medians of $runs interleaved rounds, MB/s (10^6 bytes/s):"
declare -A rate
for name in "${names[@]}"; do
  us=$(echo "${times[$name]}" | median)
  rate[$name]=$(awk -v b="$bytes" -v us="$us" 'BEGIN { printf "%.0f", b / us }')
  printf '  %-10s %6s MB/s   %s\n' "$name" "${rate[$name]}" "${line[$name]//$quelm/quelm}"
done
awk -v s="${rate[stream]}" -v f="${rate[file]}" -v p="${rate[pipes]}" \
  'BEGIN { printf "stream / file: %.2f; stream / the pipes alone: %.2f\n", s / f, s / p }'
