#!/bin/sh
# Every library part linked into the program statically must have its
# notice in the notices file that travels with it: the copyright file of
# the Debian package that part came from, whole.
#   static_notices.sh LINKER_MAP NOTICES
# The parts are read from the map: archives a member was taken from, and
# object files loaded by absolute path (the build's own are relative).
# Exits 77 (skipped) without dpkg-query, unless QUELM_REQUIRE_TOOLS is set.
map=$1
notices=$2

fail() {
  echo "FAILED: $*"
  exit 1
}
if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "dpkg-query is not installed"
  [ -z "${QUELM_REQUIRE_TOOLS:-}" ] || exit 1
  exit 77
fi
[ -f "$map" ] || fail "no linker map $map"
[ -f "$notices" ] || fail "no notices file $notices"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quelm-notices.XXXXXX") || fail "no scratch folder"
trap 'rm -rf "$scratch"' EXIT
tr -d '\r' <"$notices" >"$scratch/notices"

awk '
  /^Archive member included/ { members = 1; next }
  /^(Discarded input sections|Allocating common symbols|Memory Configuration)/ { members = 0 }
  members && /^\// { sub(/\(.*/, ""); print; next }
  /^LOAD \/.*\.o$/ { print $2 }
' "$map" | sort -u >"$scratch/parts"
[ -s "$scratch/parts" ] || fail "the map $map names no library part"

count=0
while read -r part; do
  real=$(realpath "$part") || fail "$part does not exist"
  owner=$(dpkg-query -S "$real" 2>/dev/null | head -n 1 | sed 's/[:,].*//')
  [ -n "$owner" ] || fail "no package owns $real, so its notice is unknown"
  name=${part##*/}
  # The section header names the package and, among its parts, this one.
  header=$(grep -n "^==== $owner [^:]*:.* $name\( \|\$\)" "$scratch/notices" | head -n 1)
  [ -n "$header" ] || fail "$name (package $owner) is linked in but has no notice"
  # Its body is the package's copyright file, unchanged.
  line=${header%%:*}
  lines=$(wc -l <"/usr/share/doc/$owner/copyright")
  sed -n "$((line + 2)),$((line + 1 + lines))p" "$scratch/notices" >"$scratch/body"
  cmp -s "$scratch/body" "/usr/share/doc/$owner/copyright" \
    || fail "the notice for $owner differs from /usr/share/doc/$owner/copyright"
  count=$((count + 1))
done <"$scratch/parts"
echo "$count statically linked parts, each with its notice"
