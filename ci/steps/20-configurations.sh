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
  groff-base mandoc dpkg-dev lintian binutils python3-pyte bash-completion \
  fusefat fuse2fs dosfstools e2fsprogs

# Columns, separated by "|":
#   name | compiler | build type | cmake flags | environment of the tests
# The sanitizer rows keep warnings as warnings: their instrumented flow
# analysis only adds false alarms; the plain rows are the warnings' check.
# The few cases whose mechanism a sanitizer's runtime changes skip
# themselves, with the reason, in that build.
table=$(cat <<'ROWS'
asan-ubsan    | g++     | RelWithDebInfo | -DQUELM_SANITIZE=address -DQUELM_WERROR=OFF | ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
tsan          | clang++ | RelWithDebInfo | -DQUELM_SANITIZE=thread -DQUELM_WERROR=OFF  | TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
gcc-debug     | g++     | Debug          | -DQUELM_WERROR=ON -DQUELM_BENCH=ON          |
clang-debug   | clang++ | Debug          | -DQUELM_WERROR=ON                           |
clang-release | clang++ | Release        | -DQUELM_WERROR=ON -DQUELM_BENCH=ON          |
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
while IFS='|' read -r name compiler type flags env; do
  name=$(trim "$name")
  [ -n "$name" ] || continue
  if [ -n "${CI_ONLY:-}" ] && ! [[ $name =~ ${CI_ONLY} ]]; then continue; fi
  compiler=$(trim "$compiler")
  type=$(trim "$type")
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
  if ! env "${env_words[@]}" ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs"; then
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
