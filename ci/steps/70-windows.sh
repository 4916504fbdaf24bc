#!/bin/bash
# Windows console build: quelm.exe and its unit tests cross-built with
# MinGW-w64 in one build (static, no DLL beside it), the program packed
# into its zip, which a second build must make again byte for byte; the
# unit tests run under wine; the end-to-end case table
# runs against quelm.exe under wine, with the cipher core on Linux as the
# reference for the bytes.
set -euo pipefail
cd "$(dirname "$0")/../.."

. ci/lib.sh
# libgtest-dev ships the GoogleTest source that the cross build compiles.
# wine64 runs the programs; wine
# (only recommended by it) gives the wine and wineserver commands.
install_packages cmake ninja-build g++ g++-mingw-w64-x86-64-posix wine wine64 libgtest-dev python3 git

dir=build-ci-windows
started=$(date +%s)

# A wine prefix of the step's own, and one wine server for all runs: a
# fresh prefix takes a few seconds, a warm server makes each run quick.
# The build runs the unit-test program under wine to list its tests.
export WINEPREFIX=$PWD/$dir/wine WINEDEBUG=-all
mkdir -p "$dir" "$WINEPREFIX"
stop_wine() {
  wineserver -k 2>/dev/null || true
  # -k only asks: a server still going down would refuse the next start.
  wineserver -w 2>/dev/null || true
}
start_wine() {
  stop_wine
  wineserver -p >/dev/null 2>&1 || { echo "FAILED: wineserver -p did not start"; exit 1; }
  wine wineboot --init >/dev/null 2>&1 || { echo "FAILED: wineboot --init"; exit 1; }
}
trap stop_wine EXIT
start_wine

echo "--- quelm.exe, its unit tests, and its zip"
cross_build "$dir" mingw-w64
built=$PWD/$dir/quelm.exe
objdump=x86_64-w64-mingw32-objdump
"$objdump" -f "$built" | grep -q 'file format pei-x86-64' \
  || { echo "FAILED: $built is not a 64-bit Windows program"; exit 1; }
# Only the system's own DLLs: the C++ runtime and the threads are inside.
dlls=$("$objdump" -p "$built" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
for dll in $dlls; do
  case $dll in
    kernel32.dll | advapi32.dll | msvcrt.dll | user32.dll | ntdll.dll) ;;
    *) echo "FAILED: quelm.exe needs $dll beside it"; exit 1 ;;
  esac
done
(cd "$dir" && cpack -G ZIP >cpack.log 2>&1) || { cat "$dir/cpack.log"; exit 1; }
zips=("$dir"/quelm-*-win64.zip)
[ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}" ] || { echo "FAILED: expected one zip, found ${zips[*]}"; exit 1; }
zip=${zips[0]}
# The checksum beside the zip verifies; the zip holds the program, its
# read-mes and every notice; the end-to-end cases run the quelm.exe it holds.
(cd "$dir" && sha256sum -c --strict SHA256SUMS) || { echo "FAILED: SHA256SUMS"; exit 1; }
folder=$(basename "$zip" .zip)
python3 - "$zip" "$dir/unpacked" "$folder" <<'PY'
import sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
folder = sys.argv[3]
names = archive.namelist()
want = sorted(f"{folder}/{n}" for n in
              ("quelm.exe", "README.txt", "README.md", "LICENSE", "THIRD-PARTY-NOTICES.txt"))
# In sorted order, one time, no owner: what two builds on one machine,
# whose file system lists the files alike, cannot show to differ.
if names != want:
    sys.exit(f"FAILED: the zip holds {names}, not {want} in this order")
if len({i.date_time for i in archive.infolist()}) != 1 or any(i.extra for i in archive.infolist()):
    sys.exit("FAILED: the zip's entries have more than one time, or extra fields (owner, times)")
for text in ("README.txt", "README.md", "LICENSE", "THIRD-PARTY-NOTICES.txt"):
    data = archive.read(f"{folder}/{text}")
    if data.count(b"\n") != data.count(b"\r\n"):
        sys.exit(f"FAILED: {text} in the zip has line ends other than CR LF")
archive.extractall(sys.argv[2])
print(f"{sys.argv[1]}: {', '.join(names)}")
PY
unpacked=$PWD/$dir/unpacked/$folder
sh tests/scripts/static_notices.sh "$dir/quelm.map" "$unpacked/THIRD-PARTY-NOTICES.txt"
python3 tests/scripts/windows_resources.py "$unpacked/quelm.exe" "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")"
exe=$unpacked/quelm.exe
# A second build of the commit makes the same zip.
same_package ZIP "$dir" "$PWD/$dir/second" mingw-w64

echo "--- unit tests under wine"
ctest --test-dir "$dir" --output-on-failure -j "$jobs" -L unit --no-tests=error

echo "--- the Linux tool that computes the expected bytes"
[ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$jobs" --target quelm_cipher_tool

echo "--- end-to-end cases under wine"
# A fresh server: after the unit tests, wine's consoles wait ten seconds
# for their first key (its desktop process cannot reach its RPC service)
# until the server is started anew.
start_wine
# The case table, as every build runs it; then the cases at wine's console.
python3 tests/cases/run_cases.py --system windows --quelm "$exe" \
  --launcher "$dir/quelm_launch.exe" --tool build/tests/quelm_cipher_tool \
  --usage "$dir/usage.txt" --texts "$dir/texts.txt" \
  --version "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")" \
  tests/cases/*.cases
python3 tests/cases/wine_console.py --exe "$exe" --tool build/tests/quelm_cipher_tool \
  --texts "$dir/texts.txt" --unit-tests "$dir/tests/quelm_unit_tests.exe"

echo "windows: built, packed and tested in $(( $(date +%s) - started )) s"
