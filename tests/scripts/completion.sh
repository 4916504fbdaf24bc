#!/bin/bash
# The bash completion, loaded into bash as a shell loads it: the switches
# first, then file names; a /K word's key file; nothing after /P; names
# only after --. With bash-completion installed, its loader finds the file
# where the package puts it.
#   completion.sh COMPLETION_FILE
# Exits 77 (skipped) when bash-completion is not installed and all else
# passed; with QUELM_REQUIRE_TOOLS set a missing tool fails instead.
set -u
file=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

fail() {
  echo "FAILED: $*"
  exit 1
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quelm-completion.XXXXXX") || fail "no scratch folder"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || fail "no scratch folder"
mkdir docs && touch letter.txt letter.enc "my key" docs/a.txt -- -lead.txt

# shellcheck source=/dev/null
. "$file" || fail "$file does not load"
[ "$(complete -p quelm)" = "complete -F _quelm quelm" ] || fail "loading it does not complete quelm"

# What completing the last word offers, one entry a line; `names` sorts
# the file names (bash shows them sorted), the switches keep their order.
offered() {
  COMP_WORDS=(quelm "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _quelm
  printf '%s\n' "${COMPREPLY[@]}"
}
expect() {
  local want=$1 got
  shift
  got=$(offered "$@")
  [ "$got" = "$want" ] || fail "quelm $* offers
$got
not
$want"
}
names() { LC_ALL=C sort; }

expect $'-E\n-D\n-S\n-V\n-P\n-K\n-T\n--\n--help\n--version' -
expect $'--\n--help\n--version' --
expect '--version' --v
expect '-v' -v
[ "$(offered /e | head -n 1)" = /e ] || fail "quelm /e offers the switch in its case: $(offered /e)"
expect '/?' '/?'
# On this system a word that begins with / is also an absolute path: the
# switches first, then the names.
got=$(offered /)
[ "$(printf '%s\n' "$got" | head -n 8)" = $'/E\n/D\n/S\n/V\n/P\n/K\n/T\n/?' ] \
  || fail "quelm / offers the switches first: $got"
printf '%s\n' "$got" | tail -n +9 | grep -qx /tmp || fail "quelm / offers /tmp among the names: $got"
[ "$(offered /E le | names)" = $'letter.enc\nletter.txt' ] || fail "file names: $(offered /E le)"
[ "$(offered /E letter.txt "" | names)" = $'-lead.txt\ndocs\nletter.enc\nletter.txt\nmy key' ] \
  || fail "every name: $(offered /E letter.txt "")"
expect '/Kmy\ key' /E letter.txt out /Kmy
expect '-kdocs/' -E letter.txt out -kdo
# After /P every word is the pass phrase's.
expect '' /E letter.txt out /Pcorrect hor
expect '' -p le
# After --, names only, those that begin with - too.
expect '-lead.txt' /E -- -l

# As bash-completion finds it: share/bash-completion/completions/quelm
# under a folder of XDG_DATA_DIRS, loaded the first time quelm is completed.
loader=/usr/share/bash-completion/bash_completion
if [ ! -f "$loader" ]; then
  echo "bash-completion is not installed: the loader was not tried"
  [ -z "${QUELM_REQUIRE_TOOLS:-}" ] || exit 1
  exit 77
fi
mkdir -p share/bash-completion/completions && cp "$file" share/bash-completion/completions/quelm
found=$(XDG_DATA_DIRS=$scratch/share bash --norc --noprofile -c '
  . '"$loader"'
  complete -r quelm 2>/dev/null
  _completion_loader quelm
  complete -p quelm') || fail "bash-completion's loader"
[ "$found" = "complete -F _quelm quelm" ] || fail "bash-completion's loader found: $found"
echo "completion: ok"
