#!/bin/bash
# 32-bit x86 Linux: the whole program and its unit and end-to-end tests
# built with -m32 and run natively; then the same encrypted bytes as the
# x86-64 build, and one file past 4 GiB, whose offsets and counts need more
# than 32 bits.
set -euo pipefail
cd "$(dirname "$0")/../.."

. ci/lib.sh
# The 32-bit C and C++ libraries of Debian's g++-multilib, without the
# package itself, which cannot be installed beside the s390x cross compiler
# (cmake/i386-toolchain.cmake supplies the one link it would make);
# libgtest-dev ships the GoogleTest source that the build compiles.
install_packages cmake ninja-build g++ libgtest-dev lib32stdc++-12-dev lib32gcc-12-dev libc6-dev-i386 \
  python3 python3-pyte bash-completion fusefat fuse2fs dosfstools e2fsprogs

dir=build-ci-i386
start=$SECONDS

echo "--- QUELM, 32-bit"
# ELF 32-bit, little-endian, machine 3 (Intel 80386).
cross_build "$dir" i386 01 01 0300 "a 32-bit x86 program"
i386_quelm=$PWD/$dir/quelm

echo "--- unit and end-to-end tests, 32-bit"
# The labels leave out the scripts (package, manual page, hardening),
# which check the x86-64 build.
ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" -L '^(unit|e2e)$'

echo "--- the same encrypted bytes as the x86-64 build"
reference_build
OTHER=("$i386_quelm")
OTHER_NAME=i386
compare_samples

echo "--- past 4 GiB"
# A sparse input of 4 GiB and 5 bytes: offsets, sizes and the count need
# more than 32 bits. The count is checked as printed last.
size=$((4 * 1024 * 1024 * 1024 + 5))
truncate -s "$size" past4g.enc
status=0
"$i386_quelm" /D past4g.enc past4g.i386 /Pcorrect horse battery >past4g.out 2>&1 || status=$?
last=$(tr '\r' '\n' <past4g.out | grep -E '^[0-9]+ bytes decrypted\.' | tail -n 1 | cut -d' ' -f1 || true)
if [ "$status" -ne 0 ]; then
  tr '\r' '\n' <past4g.out | tail -n 5
  fail "i386 decryption past 4 GiB exited with $status"
elif [ "$(stat -c %s past4g.i386)" != "$size" ]; then
  fail "i386 decryption past 4 GiB wrote $(stat -c %s past4g.i386) bytes, not $size"
elif [ "$last" != "$size" ]; then
  fail "i386 decryption past 4 GiB last counted '$last', not $size"
else
  "$REFERENCE" /S /D past4g.enc past4g.x86-64 /Pcorrect horse battery >/dev/null \
    || fail "x86-64 decryption past 4 GiB exited with $?"
  cmp past4g.i386 past4g.x86-64 && echo "past4g.enc: $size bytes, last count $last, identical" \
    || fail "i386 and x86-64 decrypt the 4 GiB file differently"
fi
rm -f past4g.*

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "i386: unit and end-to-end tests pass, encrypted bytes identical to x86-64 ($((SECONDS - start)) s)"
