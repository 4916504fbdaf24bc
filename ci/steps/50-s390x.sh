#!/bin/bash
# Big-endian run: the cipher core's known-answer and stream tests, built
# with Debian's s390x cross compiler and run under qemu-user, and a check
# that the s390x program writes the very bytes that the x86-64 one writes.
set -euo pipefail
cd "$(dirname "$0")/../.."

. ci/lib.sh
# libgtest-dev ships the GoogleTest source in /usr/src/googletest, which
# is built here with the cross compiler.
install_packages cmake ninja-build g++ g++-s390x-linux-gnu qemu-user libgtest-dev python3

export QEMU_LD_PREFIX=/usr/s390x-linux-gnu
jobs=${CI_JOBS:-2}
cross=build-ci-s390x

echo "--- s390x cross build"
mkdir -p "$cross"
cmake -S ci/s390x -B "$cross" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/s390x-toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release >"$cross/configure.log" 2>&1 \
  || { cat "$cross/configure.log"; exit 1; }
cmake --build "$cross" -j "$jobs"
s390x_quelm=$PWD/$cross/quelm/quelm

# Make sure the test really is big-endian: ELF data encoding 2 (MSB) and
# machine 22 (S/390).
header=$(od -An -tx1 -j5 -N1 "$s390x_quelm" | tr -d ' ')
machine=$(od -An -tx1 -j18 -N2 "$s390x_quelm" | tr -d ' ')
if [ "$header" != 02 ] || [ "$machine" != 0016 ]; then
  echo "FAILED: $s390x_quelm is not a big-endian s390x program (data $header, machine $machine)"
  exit 1
fi

echo "--- unit tests under qemu-s390x"
ctest --test-dir "$cross" --output-on-failure -j "$jobs" -L unit --no-tests=error

echo "--- x86-64 reference: the README's build"
[ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$jobs" --target quelm
native_quelm=$PWD/build/quelm

echo "--- the same encrypted bytes on both"
work=$(mktemp -d "${TMPDIR:-/tmp}/quelm-s390x.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
# Samples: an odd length over several pieces, a tail shorter than a block,
# and a binary key file with zero bytes and a line end.
python3 - <<'PY'
state = 12345
data = bytearray()
for _ in range(100003):
    state = (state * 1103515245 + 12345) % 2**31
    data.append(state >> 23)
open("big.bin", "wb").write(data)
open("small.bin", "wb").write(b"Dear Sir")
open("tail.bin", "wb").write(b"abc")
open("binary.key", "wb").write(bytes([0, 255, 1, 0, 128, 10, 13, 0x6a, 0]))
PY

REFERENCE=$native_quelm
OTHER=(qemu-s390x "$s390x_quelm")
OTHER_NAME=s390x
same_bytes big.bin big-phrase /Pcorrect horse battery staple
same_bytes big.bin big-keyfile /Kbinary.key
same_bytes small.bin small-phrase /Pcorrect horse battery staple
same_bytes tail.bin tail-short /Pabc

# The same self-test report layout under s390x.
qemu-s390x "$s390x_quelm" /T >selftest.out || fail "s390x quelm /T exited with $?"
grep -Eq '^[0-9]+ bytes encrypted per second\.$' selftest.out \
  || { cat selftest.out; fail "s390x self-test printed no rate line"; }
[ "$(wc -l <quelm.rpt)" -eq 10004 ] \
  || fail "s390x self-test report has $(wc -l <quelm.rpt) lines, not 10004"

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "s390x: core tests pass, encrypted bytes identical to x86-64"
