#!/bin/bash
# The whole test suite once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer. Any finding aborts the process that met it,
# so it fails that test and this step.
set -euo pipefail
cd "$(dirname "$0")/../.."

. ci/lib.sh
# g++ brings its own sanitizer runtimes (libasan8, libubsan1).
install_packages cmake ninja-build g++ libgtest-dev libgmock-dev

dir=${BUILD_DIR:-build-ci-sanitize}
jobs=${CI_JOBS:-2}
start=$SECONDS
# Leaks count too; the report goes into the failing test's output.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Warnings as errors are the portability step's business; here the
# compiler's instrumented flow analysis only adds false alarms.
cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUELM_SANITIZE=ON -DQUELM_WERROR=OFF -DQUELM_BENCH=OFF
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
echo "--- sanitizers: $((SECONDS - start)) s"
