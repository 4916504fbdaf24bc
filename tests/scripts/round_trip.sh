#!/bin/sh
# A sample letter encrypted and decrypted back with the built program, in
# a scratch folder that is removed afterwards; prints "round trip ok" when
# the letter comes back as it was. The build's `round_trip` target runs it.
#   sh tests/scripts/round_trip.sh PROGRAM
set -eu
quelm=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quelm-round-trip.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
printf 'Dear Sir,\n' >letter.txt
"$quelm" /E letter.txt letter.enc /Pcorrect horse battery
"$quelm" /D letter.enc letter.out /Pcorrect horse battery
cmp letter.txt letter.out
echo round trip ok
