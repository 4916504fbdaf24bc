#!/bin/bash
# Every build configuration CI tries beside the README's own (g++ Release
# in build/, which .ci/run builds and tests first): one row each, built in
# build-ci-NAME and running the whole suite.
#   CI_JOBS    parallel jobs (default 2)
#   CI_ONLY    run only the rows whose names match this extended regex
set -euo pipefail
cd "$(dirname "$0")/../.."

. ci/lib.sh
# g++ brings its sanitizer runtimes (libasan8, libubsan1, libtsan2);
# libclang-rt-14-dev holds clang's, which clang only recommends.
install_packages cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev \
  groff-base mandoc dpkg-dev lintian binutils

# Columns, separated by "|":
#   name | compiler | build type | cmake flags | environment of the tests | tests left out (ctest -E)
# The sanitizer rows keep warnings as warnings: their instrumented flow
# analysis only adds false alarms; the plain rows are the warnings' check.
# ThreadSanitizer leaves out, for reasons of its runtime, not of QUELM:
#  - Terminal.SignalAtThePromptRestoresTheTerminal: the runtime holds back
#    a signal that arrives while the prompt waits in read(), so the
#    program is still at the prompt when the test gives up on it.
#  - Faults.FileSizeLimitEndsWithWriteErrorNotASignal: the runtime meets a
#    file-size limit of 0 at start-up, before the program ignores SIGXFSZ.
#  - FileStream.PieceBufferRefusedIsOutOfMemory: the runtime's allocator
#    cannot be replaced by the test's preloaded one.
table=$(cat <<'ROWS'
asan-ubsan    | g++     | RelWithDebInfo | -DQUELM_SANITIZE=address -DQUELM_WERROR=OFF | ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 |
tsan          | clang++ | RelWithDebInfo | -DQUELM_SANITIZE=thread -DQUELM_WERROR=OFF  | TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 | ^(Terminal\.SignalAtThePromptRestoresTheTerminal|Faults\.FileSizeLimitEndsWithWriteErrorNotASignal|FileStream\.PieceBufferRefusedIsOutOfMemory)$
gcc-debug     | g++     | Debug          | -DQUELM_WERROR=ON -DQUELM_BENCH=ON          | |
clang-debug   | clang++ | Debug          | -DQUELM_WERROR=ON                           | |
clang-release | clang++ | Release        | -DQUELM_WERROR=ON -DQUELM_BENCH=ON          | |
ROWS
)

trim() {
  local s=$1
  s=${s#"${s%%[![:space:]]*}"}
  printf '%s' "${s%"${s##*[![:space:]]}"}"
}

jobs=${CI_JOBS:-2}
failed=()
timings=()
while IFS='|' read -r name compiler type flags env skip; do
  name=$(trim "$name")
  [ -n "$name" ] || continue
  if [ -n "${CI_ONLY:-}" ] && ! [[ $name =~ ${CI_ONLY} ]]; then continue; fi
  compiler=$(trim "$compiler")
  type=$(trim "$type")
  skip=$(trim "$skip")
  read -r -a flag_words <<<"$flags"
  read -r -a env_words <<<"$env"
  dir=build-ci-$name
  start=$SECONDS
  echo "--- $name: $compiler $type ${flags:+$(trim "$flags")} in $dir"
  mkdir -p "$dir"
  if ! cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE="$type" \
      "${flag_words[@]}" >"$dir/configure.log" 2>&1; then
    cat "$dir/configure.log"
    failed+=("$name (configure)")
    continue
  fi
  if ! cmake --build "$dir" -j "$jobs"; then
    failed+=("$name (build)")
    continue
  fi
  ctest_args=(--test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs")
  [ -z "$skip" ] || ctest_args+=(-E "$skip")
  if ! env "${env_words[@]}" ctest "${ctest_args[@]}"; then
    failed+=("$name (tests)")
  fi
  timings+=("$name $((SECONDS - start)) s")
  echo "--- $name: $((SECONDS - start)) s"
done <<<"$table"

printf -- '--- %s\n' "${timings[@]}"
if [ ${#failed[@]} -ne 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
