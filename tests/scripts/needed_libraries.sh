#!/bin/sh
# Checks that a built program loads no shared library but the C library
# (libc, and libm, its maths part, where a compiler calls a function of it
# rather than build it in): it is built to need nothing of the C++
# runtime, whose loading and set-up would otherwise be most of what a
# short run costs.
#   needed_libraries.sh BINARY
# Exits 77 (skipped) when readelf is not installed, or 1 when
# QUELM_REQUIRE_TOOLS is set (CI installs every tool).
binary=$1
if ! command -v readelf >/dev/null 2>&1; then
  echo "readelf is not installed"
  [ -z "${QUELM_REQUIRE_TOOLS:-}" ] || exit 1
  exit 77
fi
[ -r "$binary" ] || { echo "no program at $binary"; exit 1; }
needed=$(readelf -dW "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p') || exit 1
echo "needed: $(echo $needed)"
for library in $needed; do
  case $library in
    libc.so.* | libm.so.*) ;;
    *) echo "FAILED: $binary needs $library"; exit 1 ;;
  esac
done
echo "$binary: the C library alone"
