#!/bin/sh
# The random judge over a few hundred real files of this system: how many
# it calls random with the right pass phrase, and how many it does not call
# random under wrong ones (quelm_judge_files, built with -DQUELM_BENCH=ON).
#
#   bench/judge_files.sh [BUILD_FOLDER [WRONG_PHRASES]]
#
# Each kind of file is taken evenly from its sorted list (every k-th), so
# the same system gives the same mix; files shorter than 64 bytes are not
# judged and are left out. LIST=FILE keeps the list of files.
# JUDGE=quelm_judge_hints runs the hint over the same files instead (its
# WRONG_PHRASES are unrelated phrases, each with every slip).
set -eu
build=${1:-build}
wrong=${2:-64}
program=$build/bench/${JUDGE:-quelm_judge_files}
[ -x "$program" ] || { echo "$program not found: build with -DQUELM_BENCH=ON" >&2; exit 2; }
list=${LIST:-$(mktemp)}

# kind, how many, then find's folders and tests
pick() {
  kind=$1 count=$2
  shift 2
  find "$@" -type f -size +63c 2>/dev/null | LC_ALL=C sort >"$list.all" || true
  total=$(wc -l <"$list.all")
  [ "$total" -gt 0 ] || return 0
  step=$(( (total + count - 1) / count ))
  awk -v step="$step" -v kind="$kind" 'NR % step == 1 || step == 1 { print kind "\t" $0 }' "$list.all" >>"$list"
}

: >"$list"
pick documents 60 /usr/share/doc
pick manual-pages 50 /usr/share/man
pick libraries 60 /usr/lib/x86_64-linux-gnu /usr/lib/i386-linux-gnu /usr/lib/aarch64-linux-gnu
pick programs 40 /usr/bin /usr/sbin
pick icons 60 /usr/share/icons /usr/share/pixmaps
pick fonts 40 /usr/share/fonts
pick locale 50 /usr/share/locale -name '*.mo'
pick headers 40 /usr/include
pick time-zones 30 /usr/share/zoneinfo
pick python 40 /usr/lib/python3
pick packages 30 /var/cache/apt/archives -name '*.deb'
pick mime 20 /usr/share/mime
pick config 20 /etc
rm -f "$list.all"

echo "$(wc -l <"$list") files; $wrong wrong pass phrases each" >&2
"$program" "$wrong" <"$list"
[ -n "${LIST:-}" ] || rm -f "$list"
