#!/bin/sh
# Builds the Debian package, checks its files and fields, unpacks it into a
# scratch root and uses the program from there: the self-test and an
# encryption round trip. Last, lintian must find no error.
#   package_deb.sh CPACK CPACK_CONFIG MANUAL_PAGE FORMAT_PAGE
# Exits 77 (skipped) when dpkg-deb is not installed, or when only lintian
# is missing and all else passed; with QUELM_REQUIRE_TOOLS set (CI
# installs every tool) a missing tool fails instead.
cpack=$1
config=$2
manual_page=$3
format_page=$4
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

missing() {
  echo "$1 is not installed"
  [ -z "${QUELM_REQUIRE_TOOLS:-}" ] || exit 1
  exit 77
}
command -v dpkg-deb >/dev/null 2>&1 || missing dpkg-deb

fail() {
  echo "FAILED: $*"
  exit 1
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quelm-package.XXXXXX") || fail "no scratch folder"
trap 'rm -rf "$scratch"' EXIT

# The package, made in the scratch folder so the build tree stays as it is.
"$cpack" --config "$config" -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log"; fail "cpack"; }
set -- "$scratch"/package/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "expected one .deb, found: $*"
deb=$1
echo "package: ${deb##*/}"

[ "$(dpkg-deb -f "$deb" Package)" = quelm ] || fail "package name"
if command -v dpkg >/dev/null 2>&1; then
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] \
    || fail "architecture $(dpkg-deb -f "$deb" Architecture)"
fi

version=$(dpkg-deb -f "$deb" Version)
case $(dpkg-deb -f "$deb" Maintainer) in
  *" <"*@*.*">") ;;
  *) fail "maintainer field '$(dpkg-deb -f "$deb" Maintainer)' is not 'Name <address>'" ;;
esac

# What two builds of one commit could otherwise differ in and the
# comparison of two builds on one machine cannot show (the file system
# lists the same order to both): the files in sorted order, owned by
# root, every one with the one time of the commit.
dpkg-deb --fsys-tarfile "$deb" | tar -tv --numeric-owner --full-time >"$scratch/listing" \
  || fail "dpkg-deb --fsys-tarfile"
awk '{ sub(/\/$/, "", $6); print $6 }' "$scratch/listing" | LC_ALL=C sort -c \
  || { cat "$scratch/listing"; fail "the package's files are not in sorted order"; }
[ "$(awk '{ print $2 }' "$scratch/listing" | sort -u)" = 0/0 ] \
  || { cat "$scratch/listing"; fail "the package has files not owned by root"; }
[ "$(awk '{ print $4, $5 }' "$scratch/listing" | sort -u | wc -l)" -eq 1 ] \
  || { cat "$scratch/listing"; fail "the package's files do not all have one time"; }

root=$scratch/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
quelm=$root/usr/bin/quelm
[ -x "$quelm" ] || fail "no executable usr/bin/quelm in the package"
# The manual page compressed as Debian installs it: gzip -9n, so no name
# and no time stamp in its header (flags and time bytes zero).
page=$root/usr/share/man/man1/quelm.1.gz
[ -f "$page" ] || fail "no usr/share/man/man1/quelm.1.gz in the package"
[ ! -e "$root/usr/share/man/man1/quelm.1" ] || fail "an uncompressed manual page in the package"
gzip -dc "$page" | cmp -s - "$manual_page" || fail "the packaged manual page differs from $manual_page"
[ "$(od -An -tx1 -j3 -N5 "$page" | tr -d ' ')" = 0000000000 ] \
  || fail "quelm.1.gz carries a name or a time stamp (not gzip -n)"
# The file format's page in section 5, the same way.
format=$root/usr/share/man/man5/quelm-format.5.gz
[ -f "$format" ] || fail "no usr/share/man/man5/quelm-format.5.gz in the package"
gzip -dc "$format" | cmp -s - "$format_page" || fail "the packaged format page differs from $format_page"
[ "$(od -An -tx1 -j3 -N5 "$format" | tr -d ' ')" = 0000000000 ] \
  || fail "quelm-format.5.gz carries a name or a time stamp (not gzip -n)"
# The bash completion where bash-completion looks, and loaded by bash.
completion=$root/usr/share/bash-completion/completions/quelm
[ -f "$completion" ] || fail "no usr/share/bash-completion/completions/quelm in the package"
[ "$(stat -c %a "$completion")" = 644 ] || fail "the completion file has mode $(stat -c %a "$completion")"
bash "$source_dir/tests/scripts/completion.sh" "$completion"
case $? in
  0 | 77) ;;
  *) fail "the packaged completion" ;;
esac
doc=$root/usr/share/doc/quelm
[ -f "$doc/copyright" ] || fail "no usr/share/doc/quelm/copyright"
grep -q 'Copyright: 2026 the QUELM authors' "$doc/copyright" || fail "copyright file without the copyright line"
[ -f "$doc/changelog.gz" ] || fail "no usr/share/doc/quelm/changelog.gz"
first=$(gzip -dc "$doc/changelog.gz" | head -n 1)
case $first in
  "quelm ($version) "*) ;;
  *) fail "the changelog's latest entry '$first' is not for version $version" ;;
esac

# Every library part linked in statically has its notice in the package,
# and the checksums beside the package verify.
notices=$doc/THIRD-PARTY-NOTICES.txt.gz
[ -f "$notices" ] || fail "no usr/share/doc/quelm/THIRD-PARTY-NOTICES.txt.gz"
gzip -dc "$notices" >"$scratch/notices" || fail "THIRD-PARTY-NOTICES.txt.gz does not unpack"
sh "$source_dir/tests/scripts/static_notices.sh" "$(dirname "$config")/quelm.map" "$scratch/notices" \
  || fail "the package's notices"
[ -f "$scratch/package/SHA256SUMS" ] || fail "no SHA256SUMS beside the package"
grep -q "  ${deb##*/}\$" "$scratch/package/SHA256SUMS" || fail "SHA256SUMS does not list ${deb##*/}"
(cd "$scratch/package" && sha256sum -c --strict SHA256SUMS) || fail "SHA256SUMS does not verify"

work=$scratch/work
mkdir "$work" && cd "$work" || fail "no work folder"

# The self-test: status 0, the rate line on the screen, the whole report.
"$quelm" /T >selftest.out 2>&1
status=$?
[ "$status" -eq 0 ] || { cat selftest.out; fail "quelm /T exited with $status"; }
grep -Eq '^[0-9]+ bytes encrypted per second\.$' selftest.out \
  || { cat selftest.out; fail "no rate line from quelm /T"; }
[ -f quelm.rpt ] || fail "quelm /T wrote no quelm.rpt"
lines=$(wc -l <quelm.rpt)
[ "$lines" -eq 10004 ] || fail "quelm.rpt has $lines lines, not 10004"
[ "$(sed -n 10001p quelm.rpt)" = "-- --" ] || fail "line 10001 of quelm.rpt is not '-- --'"

# A round trip over a file that is neither short nor a multiple of the
# block or piece size: the program itself and its manual page.
for copy in 1 2 3; do cat "$quelm" "$page"; done >plain.bin
head -c 40007 plain.bin >plain && rm plain.bin
[ "$(wc -c <plain)" -eq 40007 ] || fail "could not make a sample of 40007 bytes"
out=$("$quelm" /S /E plain secret.enc /Pcorrect horse battery 2>&1)
status=$?
[ "$status" -eq 0 ] || { echo "$out"; fail "encryption exited with $status"; }
[ -z "$out" ] || { echo "$out"; fail "encryption with /S printed something"; }
[ "$(wc -c <secret.enc)" -eq "$(wc -c <plain)" ] || fail "encrypted length differs"
cmp -s plain secret.enc && fail "the encrypted file equals the plain file"
[ "$(stat -c %a secret.enc)" = 600 ] || fail "encrypted file mode $(stat -c %a secret.enc), not 600"
"$quelm" /S /D secret.enc back /Pcorrect horse battery >/dev/null 2>&1 \
  || fail "decryption exited with $?"
cmp plain back || fail "decryption did not restore the plain file"

echo "installed quelm: self-test and round trip ok"

cd "$scratch" || fail "no scratch folder"
if ! command -v lintian >/dev/null 2>&1; then missing lintian; fi
lintian --display-info --pedantic "$deb" >lintian.log 2>&1
status=$?
cat lintian.log
if grep -q '^E: ' lintian.log; then fail "lintian found errors"; fi
# Above 1 is lintian's own failure, not a finding.
[ "$status" -le 1 ] || fail "lintian exited with $status"
echo "lintian: no error"
