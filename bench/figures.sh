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

need=(age age-keygen gpg openssl ccrypt taskset dd cmake ninja python3)
missing=0
for tool in "${need[@]}"; do command -v "$tool" >/dev/null || missing=1; done
[ -e /usr/include/benchmark/benchmark.h ] || missing=1
if [ "$missing" = 1 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "figures.sh: missing tools; run as root to install them" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=900 \
    --no-install-recommends age gnupg openssl ccrypt util-linux coreutils cmake ninja-build g++ \
    libbenchmark-dev python3 >/dev/null
fi

echo "--- building $build" >&2
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELM_BENCH=ON -DQUELM_TESTS=OFF \
  -DQUELM_ONE_THREAD=OFF -DQUELM_READ_AHEAD_FROM= >/dev/null
cmake --build "$build" -j "${JOBS:-6}" >/dev/null

if [ "${JUDGE:-1}" = 0 ]; then
  judge_folder=
fi
echo "--- measuring (uptime: $(uptime))" >&2
python3 bench/figures.py "$build" BENCHMARKS.md $judge_folder
