# Shared by the benchmark scripts: source it from the project root.
#   need_tools SCRIPT "TOOL..." PACKAGE...
#       when a TOOL (a command, or a file such as a header) is missing,
#       installs the Debian PACKAGEs as root, or ends SCRIPT saying so
#   release_build FOLDER OPTIONS...
#       the project's Release build without its tests in FOLDER, built
#       with JOBS jobs (default 6); OPTIONS are given to cmake

need_tools() {  # script, tools, packages...
  local script=$1 tools=$2 tool missing=0
  shift 2
  for tool in $tools; do
    command -v "$tool" >/dev/null || [ -e "$tool" ] || missing=1
  done
  [ "$missing" = 1 ] || return 0
  if [ "$(id -u)" != 0 ]; then
    echo "$script: missing tools; run as root to install them" >&2
    exit 1
  fi
  # Another install on the machine may hold the package lock: wait for it.
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq -o DPkg::Lock::Timeout=900
  apt-get install -y -qq -o DPkg::Lock::Timeout=900 --no-install-recommends "$@" >/dev/null
}

release_build() {  # folder, cmake options...
  local folder=$1
  shift
  cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELM_TESTS=OFF "$@" >/dev/null
  cmake --build "$folder" -j "${JOBS:-6}" >/dev/null
}
