#!/bin/bash
# Portability: configure, build and run every test with g++ and clang++,
# each in Debug and Release, warnings as errors. Also installs what the
# manual-page and package tests need, so that they run here instead of
# being skipped.
set -euo pipefail
cd "$(dirname "$0")/../.."

. ci/lib.sh
# groff-base: groff; mandoc: mandoc -T lint; dpkg-dev: dpkg-shlibdeps for
# the package's library dependencies.
install_packages cmake ninja-build g++ clang libgtest-dev libgmock-dev groff-base mandoc dpkg-dev

for tool in groff mandoc dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "portability: $tool is missing" >&2; exit 1; }
done

jobs=${CI_JOBS:-2}
status=0
for compiler in g++ clang++; do
  for type in Debug Release; do
    case $compiler in g++) name=gcc ;; *) name=clang ;; esac
    # The benchmarks are built once, so that they keep compiling.
    bench=OFF
    [ "$compiler $type" = "g++ Release" ] && bench=ON
    dir=build-ci-port-${name}-${type,,}
    echo "--- ${compiler} ${type} in ${dir}"
    start=$SECONDS
    mkdir -p "$dir"
    cmake -S . -B "$dir" -G Ninja \
      -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE="$type" \
      -DQUELM_WERROR=ON -DQUELM_BENCH="$bench" >"$dir/configure.log" 2>&1 \
      || { cat "$dir/configure.log"; echo "FAILED: configure ${compiler} ${type}"; status=1; continue; }
    if ! cmake --build "$dir" -j "$jobs"; then
      echo "FAILED: build ${compiler} ${type}"
      status=1
      continue
    fi
    log=$dir/ctest-output.log
    if ! ctest --test-dir "$dir" --output-on-failure -j "$jobs" 2>&1 | tee "$log"; then
      echo "FAILED: tests ${compiler} ${type}"
      status=1
    fi
    # The tools are installed above: these tests must have run, not skipped.
    if grep -E '(manpage_groff|manpage_mandoc|package_deb|platform_boundary) .*(Skipped|Not Run)' "$log"; then
      echo "FAILED: a manual-page or package test did not run (${compiler} ${type})"
      status=1
    fi
    echo "--- ${compiler} ${type}: $((SECONDS - start)) s"
  done
done
exit $status
