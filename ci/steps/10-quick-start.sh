#!/bin/bash
# The README's Quick start as a newcomer meets it: a fresh clone of this
# commit, the whole block pasted into one interactive shell at the
# clone's root. The first command must print "round trip ok", the second
# (the last line, whose status the shell ends with) must pass.
set -euo pipefail
cd "$(dirname "$0")/../.."

. ci/lib.sh
# Only what the Quick start line above the block names, and git.
install_packages git g++ cmake ninja-build libgtest-dev python3 python3-pyte

start=$SECONDS
work=$(mktemp -d "${TMPDIR:-/tmp}/quelm-quick-start.XXXXXX")
trap 'rm -rf "$work"' EXIT
commit=$(git rev-parse HEAD)
git clone --quiet --no-checkout . "$work/quelm"
git -C "$work/quelm" checkout --quiet --detach "$commit"

# The block: the lines between the first ```sh fence after the heading and
# the fence that closes it.
awk '/^## Quick start/ { in_section = 1; next }
     /^## / { in_section = 0 }
     in_section && /^```sh$/ && !done { in_block = 1; next }
     in_block && /^```$/ { in_block = 0; done = 1; next }
     in_block { print }' README.md >"$work/block.sh"
lines=$(grep -c . "$work/block.sh" || true)
if [ "$lines" -ne 2 ]; then
  cat "$work/block.sh"
  echo "FAILED: expected the Quick start block to hold 2 commands, found $lines"
  exit 1
fi

# An interactive shell with no start-up files, reading the paste; it ends
# with the status of the last command.
set +e
(cd "$work/quelm" && env -u OLDPWD HOME="$work" bash --norc --noprofile -i <"$work/block.sh") \
  >"$work/paste.log" 2>&1
status=$?
set -e
if [ "$status" -ne 0 ] || ! grep -qx 'round trip ok' "$work/paste.log"; then
  tail -n 80 "$work/paste.log"
  echo "FAILED: the pasted Quick start (last command status $status)"
  exit 1
fi
grep -xE 'round trip ok|[0-9]+% tests passed.*' "$work/paste.log"
echo "--- quick start: $((SECONDS - start)) s"
