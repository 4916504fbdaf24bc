#!/bin/bash
# Rebuilds BENCHMARKS.md whole: the figures README.md and the manual give,
# each table with the machine, the date and the load it saw
# (bench/figures.py measures and writes them).
#
#   bench/figures.sh [BUILD_FOLDER [JUDGE_FOLDER]]
#
# BUILD_FOLDER (default build-figures) gets a Release build with the
# benchmarks; JUDGE_FOLDER (default /tmp/quelm-figures-judge) the files of
# many formats the judgement is measured on (bench/judge_formats.sh, which
# makes them: most of the run's time; KEEP=1 judges a former run's files
# again). As root it installs the tools from Debian's packages. RUNS,
# SIZE_MIB, ONE, PAIR, WRONG_PHRASES and HINT_PHRASES: see figures.py.
# About ten minutes here, most of it making the judgement's files; under
# three with KEEP=1 (JUDGE=0 leaves the judgement's tables out).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-figures}
judge_folder=${2:-/tmp/quelm-figures-judge}

. bench/lib.sh
need_tools figures.sh \
  "age age-keygen gpg openssl ccrypt taskset dd cmake ninja python3 /usr/include/benchmark/benchmark.h" \
  age gnupg openssl ccrypt util-linux coreutils cmake ninja-build g++ libbenchmark-dev python3

echo "--- building $build" >&2
release_build "$build" -DQUELM_BENCH=ON -DQUELM_ONE_THREAD=OFF -DQUELM_READ_AHEAD_FROM=

if [ "${JUDGE:-1}" = 0 ]; then
  judge_folder=
fi
echo "--- measuring (uptime: $(uptime))" >&2
python3 bench/figures.py "$build" BENCHMARKS.md $judge_folder
