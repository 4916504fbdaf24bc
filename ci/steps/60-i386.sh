#!/bin/bash
# 32-bit x86 Linux: the whole program and its unit and end-to-end tests
# built with -m32 (GoogleTest from the source Debian's libgtest-dev ships,
# built the same way) and run natively; then the same encrypted bytes as
# the x86-64 build, and one file past 4 GiB, whose offsets and counts need
# more than 32 bits.
set -euo pipefail
cd "$(dirname "$0")/../.."

. ci/lib.sh
# The 32-bit C and C++ libraries of Debian's g++-multilib, without the
# package itself, which cannot be installed beside the s390x cross compiler
# (ci/i386/toolchain.cmake supplies the one link it would make).
install_packages cmake ninja-build g++ libgtest-dev lib32stdc++-12-dev lib32gcc-12-dev libc6-dev-i386 \
  python3

jobs=${CI_JOBS:-2}
dir=build-ci-i386
toolchain=$PWD/ci/i386/toolchain.cmake
start=$SECONDS

echo "--- GoogleTest, 32-bit"
gtest=$PWD/$dir/googletest
mkdir -p "$gtest"
cmake -S /usr/src/googletest -B "$gtest/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest/prefix" \
  >"$gtest/configure.log" 2>&1 || { cat "$gtest/configure.log"; exit 1; }
cmake --build "$gtest/build" -j "$jobs" >"$gtest/build.log" 2>&1 || { cat "$gtest/build.log"; exit 1; }
cmake --install "$gtest/build" >/dev/null
gtest_dir=$(dirname "$(find "$gtest/prefix" -name GTestConfig.cmake | head -n 1)")

echo "--- QUELM, 32-bit"
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DQUELM_WERROR=ON -DQUELM_BENCH=OFF -DGTest_DIR="$gtest_dir" >"$dir/configure.log" 2>&1 \
  || { cat "$dir/configure.log"; exit 1; }
cmake --build "$dir" -j "$jobs"
i386_quelm=$PWD/$dir/quelm
# ELF class 1 (32-bit), machine 3 (Intel 80386).
class=$(od -An -tx1 -j4 -N1 "$i386_quelm" | tr -d ' ')
machine=$(od -An -tx1 -j18 -N2 "$i386_quelm" | tr -d ' ')
if [ "$class" != 01 ] || [ "$machine" != 0300 ]; then
  echo "FAILED: $i386_quelm is not a 32-bit x86 program (class $class, machine $machine)"
  exit 1
fi

echo "--- unit and end-to-end tests, 32-bit"
# The labels leave out the tool scripts (package, manual page, hardening),
# which check the x86-64 build.
ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" -L '^(unit|e2e)$'

echo "--- x86-64 reference: the README's build"
[ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$jobs" --target quelm
native_quelm=$PWD/build/quelm

echo "--- the same encrypted bytes on both"
work=$(mktemp -d "${TMPDIR:-/tmp}/quelm-i386.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
# Samples: empty, one byte, a tail shorter than a block, two pieces and a
# bit, and one large enough for the read-ahead workers; a binary key file.
python3 - <<'PY'
state = 12345
data = bytearray()
for _ in range(3 * 2**20 + 7):
    state = (state * 1103515245 + 12345) % 2**31
    data.append(state >> 23)
open("large.bin", "wb").write(data)
open("pieces.bin", "wb").write(data[:32771])
open("tail.bin", "wb").write(b"abc")
open("one.bin", "wb").write(b"x")
open("empty.bin", "wb").write(b"")
open("binary.key", "wb").write(bytes([0, 255, 1, 0, 128, 10, 13, 0x6a, 0]))
PY

REFERENCE=$native_quelm
OTHER=("$i386_quelm")
OTHER_NAME=i386
same_bytes large.bin large-phrase /Pcorrect horse battery staple
same_bytes large.bin large-keyfile /Kbinary.key
same_bytes pieces.bin pieces-phrase /Pcorrect horse battery staple
same_bytes tail.bin tail-short /Pabc
same_bytes one.bin one-byte /Pabc
same_bytes empty.bin empty-file /Pabc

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
  "$native_quelm" /S /D past4g.enc past4g.x86-64 /Pcorrect horse battery >/dev/null \
    || fail "x86-64 decryption past 4 GiB exited with $?"
  cmp past4g.i386 past4g.x86-64 && echo "past4g.enc: $size bytes, last count $last, identical" \
    || fail "i386 and x86-64 decrypt the 4 GiB file differently"
fi
rm -f past4g.*

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "i386: unit and end-to-end tests pass, encrypted bytes identical to x86-64 ($((SECONDS - start)) s)"
