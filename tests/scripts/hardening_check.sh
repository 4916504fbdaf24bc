#!/bin/sh
# Checks that a built program carries the protections of a hardened build,
# from its ELF headers, dynamic section, symbols and notes:
#   - position-independent (type DYN), so its address is random;
#   - full RELRO: a GNU_RELRO segment and immediate binding (BIND_NOW or
#     the NOW flag), so no relocation stays writable after start-up;
#   - fortified C library calls (__*_chk) and the stack protector
#     (__stack_chk_fail);
#   - with "cet START_FILE", on x86-64: the IBT and SHSTK property note.
#     The linker keeps that note only when every object carries it, so
#     when the C library's START_FILE (Scrt1.o) has none, the program
#     cannot have it either: then its code is checked for the end-branch
#     mark (endbr64) that -fcf-protection puts at function entries, on
#     main (the start files' own code has such marks either way).
#   hardening_check.sh BINARY [cet START_FILE]
# Exits 77 (skipped) when readelf is not installed, or 1 when
# QUELM_REQUIRE_TOOLS is set (CI installs every tool).
binary=$1
cet=${2:-}
start_file=${3:-}

missing() {
  echo "$1 is not installed"
  [ -z "${QUELM_REQUIRE_TOOLS:-}" ] || exit 1
  exit 77
}
command -v readelf >/dev/null 2>&1 || missing readelf
[ -r "$binary" ] || { echo "no program at $binary"; exit 1; }

failed=0
check() {  # what, then a command that succeeds when it holds
  what=$1
  shift
  if "$@" >/dev/null 2>&1; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failed=1
  fi
}

header=$(readelf -hW "$binary") || exit 1
segments=$(readelf -lW "$binary")
dynamic=$(readelf -dW "$binary")
symbols=$(readelf --dyn-syms -W "$binary")

check "position-independent (type DYN)" \
  sh -c 'printf "%s\n" "$1" | grep -Eq "^ *Type: +DYN"' - "$header"
check "GNU_RELRO segment" \
  sh -c 'printf "%s\n" "$1" | grep -q "GNU_RELRO"' - "$segments"
check "immediate binding (BIND_NOW or the NOW flag)" \
  sh -c 'printf "%s\n" "$1" | grep -Eq "\(BIND_NOW\)|\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW"' - "$dynamic"
check "fortified calls (__*_chk)" \
  sh -c 'printf "%s\n" "$1" | grep -Eq " __[a-z0-9_]+_chk(@|$)"' - "$symbols"
check "stack protector (__stack_chk_fail)" \
  sh -c 'printf "%s\n" "$1" | grep -Eq " __stack_chk_fail(@|$)"' - "$symbols"

if [ "$cet" = cet ]; then
  machine=$(printf '%s\n' "$header" | sed -n 's/^ *Machine: *//p')
  case $machine in
    *X86-64*)
      if readelf -nW "$start_file" 2>/dev/null | grep -q 'x86 feature:.*IBT.*SHSTK'; then
        check "control-flow protection note (IBT, SHSTK)" \
          sh -c 'readelf -nW "$1" | grep -q "x86 feature:.*IBT.*SHSTK"' - "$binary"
      else
        echo "note: $start_file has no IBT/SHSTK note, so no program linked with it has one"
        command -v objdump >/dev/null 2>&1 || missing objdump
        check "control-flow protection mark (endbr64) at the entry of main" \
          sh -c 'objdump -d --no-show-raw-insn "$1" \
                   | awk "/<main>:\$/ { getline; found = (\$2 == \"endbr64\"); exit } END { exit !found }"' \
          - "$binary"
      fi
      ;;
    *) echo "note: no control-flow protection check for $machine" ;;
  esac
fi

[ "$failed" -eq 0 ] || { echo "$binary is not fully hardened"; exit 1; }
echo "$binary: hardened"
