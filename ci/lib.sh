# Shared by the CI steps: source it from the project root.
#   install_packages NAME...      Debian packages, when running as root
#   cross_build FOLDER TOOLCHAIN [CLASS DATA MACHINE WHAT]
#                                 the project and its tests, cross-built
#   elf_is PROGRAM CLASS DATA MACHINE WHAT   the kind of program built
#   reference_build               the x86-64 program, in REFERENCE
#   compare_samples               the same encrypted bytes from two builds
#   build_again WORK COMMAND...   COMMAND in a fresh clone of HEAD, elsewhere
#   same_package GENERATOR FIRST WORK [TOOLCHAIN]
#                                 the same package from a second build
jobs=${CI_JOBS:-2}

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

# ---- Cross builds: every one is the project itself with its tests, built
# in FOLDER with cmake/TOOLCHAIN-toolchain.cmake (GoogleTest compiled from
# its source for the target, cmake/googletest.cmake), warnings as errors.
# Given the kind of ELF program it must make (see elf_is), it checks
# FOLDER/quelm for it.
cross_build() {  # folder, toolchain name [, class, data, machine, what]
  local folder=$1 toolchain=$2
  shift 2
  mkdir -p "$folder"
  # A folder configured from another source (an older layout) starts afresh.
  if [ -f "$folder/CMakeCache.txt" ] \
      && ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD" "$folder/CMakeCache.txt"; then
    rm -rf "$folder/CMakeCache.txt" "$folder/CMakeFiles"
  fi
  cmake -S . -B "$folder" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/$toolchain-toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DQUELM_WERROR=ON -DQUELM_BENCH=OFF >"$folder/configure.log" 2>&1 \
    || { cat "$folder/configure.log"; return 1; }
  cmake --build "$folder" -j "$jobs"
  if [ $# -eq 4 ]; then elf_is "$folder/quelm" "$@"; fi
}

# Checks an ELF program's header: class (01 32-bit, 02 64-bit), data (01
# little-endian, 02 big-endian) and machine (its two bytes as stored), so
# that a step tests the kind of program it means to.
elf_is() {  # program, class, data, machine, what it should be
  local class data machine
  class=$(od -An -tx1 -j4 -N1 "$1" | tr -d ' ')
  data=$(od -An -tx1 -j5 -N1 "$1" | tr -d ' ')
  machine=$(od -An -tx1 -j18 -N2 "$1" | tr -d ' ')
  [ "$class $data $machine" = "$2 $3 $4" ] && return 0
  echo "FAILED: $1 is not $5 (class $class, data $data, machine $machine)"
  return 1
}

# The README's build, whose x86-64 program is the reference for the bytes.
reference_build() {
  [ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja >/dev/null
  cmake --build build -j "$jobs" --target quelm
  REFERENCE=$PWD/build/quelm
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

# Makes the samples in a scratch folder, which it enters and removes at
# the end, and compares the two builds on each: one large enough for the
# read-ahead workers and of an odd length, two pieces and a bit, one
# block, a tail shorter than a block, one byte and nothing; under a pass
# phrase and under a binary key file with zero bytes and a line end.
compare_samples() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/quelm-$OTHER_NAME.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  cd "$scratch"
  python3 - <<'PY'
state = 12345
data = bytearray()
for _ in range(3 * 2**20 + 7):
    state = (state * 1103515245 + 12345) % 2**31
    data.append(state >> 23)
open("large.bin", "wb").write(data)
open("pieces.bin", "wb").write(data[:32771])
open("block.bin", "wb").write(b"Dear Sir")
open("tail.bin", "wb").write(b"abc")
open("one.bin", "wb").write(b"x")
open("empty.bin", "wb").write(b"")
open("binary.key", "wb").write(bytes([0, 255, 1, 0, 128, 10, 13, 0x6a, 0]))
PY
  same_bytes large.bin large-phrase /Pcorrect horse battery staple
  same_bytes large.bin large-keyfile /Kbinary.key
  same_bytes pieces.bin pieces-phrase /Pcorrect horse battery staple
  same_bytes block.bin block-phrase /Pcorrect horse battery staple
  same_bytes tail.bin tail-short /Pabc
  same_bytes one.bin one-byte /Pabc
  same_bytes empty.bin empty-file /Pabc
}

# Builds and packs the source in this folder (see same_package).
package_here() {  # generator, work folder, toolchain
  local generator=$1 work=$2 toolchain=$3 flags=(-DCMAKE_BUILD_TYPE=Release -DQUELM_TESTS=OFF)
  [ -z "$toolchain" ] || flags+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/$toolchain-toolchain.cmake")
  quietly "$work/configure.log" cmake -S . -B "$work/elsewhere" -G Ninja "${flags[@]}" &&
    quietly "$work/build.log" cmake --build "$work/elsewhere" -j "$jobs" &&
    quietly "$work/cpack.log" cpack --config "$work/elsewhere/CPackConfig.cmake" -G "$generator" \
      -B "$work/package"
}

# ---- A second build of the commit, elsewhere.
# Runs COMMAND in a fresh clone of HEAD, WORK/source: another folder, under
# another umask and time zone, a second or more after the first build, so
# that what two builds of one commit make can be compared byte for byte.
# Uncommitted changes to the tree make the two differ by right: then it
# says so and returns 2, or fails where every check must run
# (QUELM_REQUIRE_TOOLS, as in CI).
build_again() {  # work folder, command words...
  local work=$1
  shift
  if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "the working tree has changes, so a clone of HEAD cannot make the same bytes"
    [ -z "${QUELM_REQUIRE_TOOLS:-}${CI:-}" ] && return 2
    echo "FAILED: the same bytes from two builds"
    return 1
  fi
  local commit
  commit=$(git rev-parse HEAD)
  rm -rf "$work"
  mkdir -p "$work"
  sleep 1
  (
    umask 077
    export TZ=XYZ-14
    git clone --quiet --no-checkout . "$work/source"
    git -C "$work/source" checkout --quiet --detach "$commit"
    cd "$work/source"
    "$@"
  ) || return 1
}

# Runs COMMAND with its output kept in LOG, shown only when it fails.
quietly() {  # log, command words...
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log"; return 1; }
}

# ---- The same package from two builds of the commit.
# FIRST is the folder where cpack -G GENERATOR has put the package of a
# build of the working tree. A second build (build_again) is built in
# WORK/elsewhere (Release, without the tests, with
# cmake/TOOLCHAIN-toolchain.cmake if given) and packed into WORK/package.
# The package and its line in SHA256SUMS must be the same bytes.
same_package() {  # generator, first folder, work folder [, toolchain]
  local generator=$1 first=$2 work=$3 toolchain=${4:-}
  local names
  names=$(cd "$first" && ls -- *.deb *.zip 2>/dev/null) || true
  [ "$(echo "$names" | grep -c .)" -eq 1 ] || { echo "FAILED: expected one package in $first: $names"; return 1; }
  local commit status=0
  commit=$(git rev-parse HEAD)
  build_again "$work" package_here "$generator" "$work" "$toolchain" || status=$?
  [ "$status" -eq 2 ] && return 0
  [ "$status" -eq 0 ] || { echo "FAILED: the second build of $generator"; return 1; }
  if ! cmp "$first/$names" "$work/package/$names"; then
    echo "FAILED: two builds of $commit made different $names ($first, $work/package; diffoscope shows where)"
    return 1
  fi
  if [ "$(grep "  $names\$" "$first/SHA256SUMS")" != "$(grep "  $names\$" "$work/package/SHA256SUMS")" ]; then
    echo "FAILED: two builds of $commit wrote different lines for $names in SHA256SUMS"
    return 1
  fi
  echo "$names: the same bytes from two builds, SHA-256 $(sha256sum <"$first/$names" | cut -d' ' -f1)"
}

