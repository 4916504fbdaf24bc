#!/bin/sh
# Checks that the manual page renders without a single warning.
#   manpage_lint.sh groff|mandoc PAGE
# Exits 77 (skipped) when the formatter is not installed, or 1 when
# QUELM_REQUIRE_TOOLS is set (CI installs every tool).
tool=$1
page=$2
missing() {
  echo "$1 is not installed"
  [ -z "${QUELM_REQUIRE_TOOLS:-}" ] || exit 1
  exit 77
}
[ -r "$page" ] || { echo "no manual page at $page"; exit 1; }

case $tool in
  groff)
    command -v groff >/dev/null 2>&1 || missing groff
    # -t: the exit-status table needs tbl; -ww: every warning; -z: no output.
    messages=$(groff -t -man -ww -z "$page" 2>&1)
    status=$?
    ;;
  mandoc)
    command -v mandoc >/dev/null 2>&1 || missing mandoc
    messages=$(mandoc -T lint -W all "$page" 2>&1)
    status=$?
    ;;
  *)
    echo "usage: $0 groff|mandoc PAGE"
    exit 1
    ;;
esac

if [ "$status" -ne 0 ] || [ -n "$messages" ]; then
  printf '%s\n' "$messages"
  echo "$tool found faults in $page (status $status)"
  exit 1
fi
echo "$tool: $page renders cleanly"
