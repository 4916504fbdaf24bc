#!/bin/sh
# How often another process of the same user catches a starting quelm
# before its first code has closed it to others: reads of QUELM_KEY from
# /proc/PID/environ, a /proc/PID/mem opened then and still read later (a
# fifth as many runs: each waits 100 ms), and cores with the /P pass phrase
# after a SIGQUIT at a random moment in the first milliseconds
# (bench/early_window.c says how).
# A measurement, not a test: run it as root, on a machine as quiet as you
# can have it, in interleaved rounds when you compare two programs.
#   bench/early_window.sh [QUELM [RUNS [MAX_US]]]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
quelm=${1:-$here/../build/quelm}
runs=${2:-1000}
max_us=${3:-3000}
work=$(mktemp -d "${TMPDIR:-/tmp}/early_window.XXXXXX")
trap 'rm -rf "$work"' EXIT
cc -O2 -Wall -Wextra -o "$work/early_window" "$here/early_window.c"
"$work/early_window" environ "$runs" "$quelm"
"$work/early_window" mem "$((runs / 5))" "$quelm"
"$work/early_window" cores "$runs" "$quelm" "$max_us"
