#!/bin/bash
# The Debian package is the same bytes from two builds of this commit: the
# README's build in build/ (as .ci/run made it; made here when missing)
# and a fresh clone built in another folder, under another umask and time
# zone, a second or more later (same_package in ci/lib.sh). The Windows zip
# gets the same check in 70-windows.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."

. ci/lib.sh
# dpkg-dev gives dpkg-shlibdeps, whose dependencies the package lists.
install_packages git cmake ninja-build g++ libgtest-dev dpkg-dev

dir=build-ci-reproducible
rm -rf "$dir"
mkdir -p "$dir"
[ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$jobs"
cpack --config build/CPackConfig.cmake -G DEB -B "$dir/first" >"$dir/cpack.log" 2>&1 \
  || { cat "$dir/cpack.log"; exit 1; }
same_package DEB "$dir/first" "$PWD/$dir/second"
