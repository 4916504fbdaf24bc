#!/bin/bash
# Big-endian run: the unit tests (the cipher core's known-answer and stream
# tests among them), built with Debian's s390x cross compiler and run under
# qemu-user, and a check that the s390x program writes the very bytes that
# the x86-64 one writes.
set -euo pipefail
cd "$(dirname "$0")/../.."

. ci/lib.sh
# libgtest-dev ships the GoogleTest source that the cross build compiles.
install_packages cmake ninja-build g++ g++-s390x-linux-gnu qemu-user libgtest-dev python3

export QEMU_LD_PREFIX=/usr/s390x-linux-gnu
dir=build-ci-s390x
start=$SECONDS

echo "--- s390x cross build"
# ELF 64-bit, big-endian (MSB), machine 22 (S/390).
cross_build "$dir" s390x 02 02 0016 "a big-endian s390x program"
s390x_quelm=$PWD/$dir/quelm

echo "--- unit tests under qemu-s390x"
# The end-to-end tests start programs directly, which qemu-user cannot
# follow; the bytes below stand for them.
ctest --test-dir "$dir" --output-on-failure -j "$jobs" -L unit --no-tests=error

echo "--- the same encrypted bytes as the x86-64 build"
reference_build
OTHER=(qemu-s390x "$s390x_quelm")
OTHER_NAME=s390x
compare_samples

# The same self-test report layout under s390x.
qemu-s390x "$s390x_quelm" /T >selftest.out || fail "s390x quelm /T exited with $?"
grep -Eq '^[0-9]+ bytes encrypted per second\.$' selftest.out \
  || { cat selftest.out; fail "s390x self-test printed no rate line"; }
[ "$(wc -l <quelm.rpt)" -eq 10004 ] \
  || fail "s390x self-test report has $(wc -l <quelm.rpt) lines, not 10004"

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "s390x: unit tests pass, encrypted bytes identical to x86-64 ($((SECONDS - start)) s)"
