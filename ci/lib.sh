# Shared by the CI steps: source it, then call install_packages NAME...
# Installs Debian packages when running as root (as CI does); elsewhere it
# leaves the machine alone and the step uses what is there.
install_packages() {
  [ "$(id -u)" = 0 ] || return 0
  export DEBIAN_FRONTEND=noninteractive
  # One package-list update per CI run is enough.
  # Another install on the machine holds the package lock for a while: wait
  # for it rather than fail.
  local wait=-oDPkg::Lock::Timeout=900
  if [ -z "${QUELM_APT_UPDATED:-}" ]; then
    apt-get update -qq "$wait"
    export QUELM_APT_UPDATED=1
  fi
  apt-get install -y -qq --no-install-recommends "$wait" "$@" >/dev/null
}

# ---- The same encrypted bytes from two builds.
# A step sets REFERENCE (the x86-64 program), OTHER (an array: the command
# that runs the build under test) and OTHER_NAME, then calls same_bytes
# for each case; fail records a failure, and failed is 1 after any.
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}
same_bytes() {  # sample, name of the case, pass-phrase words...
  local sample=$1 name=$2
  shift 2
  rm -f "$name".*
  "$REFERENCE" /S /E "$sample" "$name.x86-64" "$@" >/dev/null \
    || { fail "$name: x86-64 encryption exited with $?"; return; }
  "${OTHER[@]}" /S /E "$sample" "$name.$OTHER_NAME" "$@" >/dev/null \
    || { fail "$name: $OTHER_NAME encryption exited with $?"; return; }
  cmp "$name.x86-64" "$name.$OTHER_NAME" \
    || { fail "$name: $OTHER_NAME and x86-64 encrypt $sample differently"; return; }
  # Each decrypts what the other made.
  "${OTHER[@]}" /S /D "$name.x86-64" "$name.$OTHER_NAME-back" "$@" >/dev/null \
    || { fail "$name: $OTHER_NAME decryption exited with $?"; return; }
  cmp "$sample" "$name.$OTHER_NAME-back" \
    || { fail "$name: $OTHER_NAME does not restore the x86-64 file"; return; }
  "$REFERENCE" /S /D "$name.$OTHER_NAME" "$name.x86-64-back" "$@" >/dev/null \
    || { fail "$name: x86-64 decryption exited with $?"; return; }
  cmp "$sample" "$name.x86-64-back" \
    || { fail "$name: x86-64 does not restore the $OTHER_NAME file"; return; }
  echo "$name: $(wc -c <"$sample") bytes, identical (cksum $(cksum <"$name.x86-64"))"
}
