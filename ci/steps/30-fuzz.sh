#!/bin/bash
# libFuzzer: builds the fuzz targets with clang and gives each a short
# bounded run from its committed seeds. A crash, a sanitizer finding or a
# failed check fails the step; the input that did it is left in the build
# folder as crash-* (or leak-*, timeout-*) for fuzz/corpus/ once mended.
#   FUZZ_SECONDS  seconds per target (default 20)
set -euo pipefail
cd "$(dirname "$0")/../.."

. ci/lib.sh
# libclang-rt-14-dev holds libFuzzer and clang's sanitizer runtimes; it
# is only recommended by clang, so a minimal install lacks it.
install_packages cmake ninja-build clang libclang-rt-14-dev

dir=${BUILD_DIR:-build-ci-fuzz}
jobs=${CI_JOBS:-2}
seconds=${FUZZ_SECONDS:-20}
cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
  -DQUELM_FUZZ=ON -DQUELM_TESTS=OFF -DQUELM_BENCH=OFF
cmake --build "$dir" -j "$jobs" --target fuzz_targets

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for corpus in fuzz/corpus/*/; do
  name=$(basename "$corpus")
  target=$dir/fuzz/${name}_fuzz
  [ -x "$target" ] || { echo "FAILED: no fuzz target for $corpus"; status=1; continue; }
  # New inputs go to a scratch folder; the committed seeds stay as they are.
  work=$dir/work/$name
  mkdir -p "$work"
  log=$dir/work/$name.log
  echo "--- $name: ${seconds} s"
  # max_len: room for names and words past their 4096-byte limits.
  if "$target" -max_total_time="$seconds" -max_len=9000 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$dir/work/$name-" \
      "$work" "$corpus" >"$log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added)' "$log" || true
  else
    tail -n 60 "$log"
    echo "FAILED: $name (inputs: $dir/work/$name-*)"
    status=1
  fi
done
exit $status
