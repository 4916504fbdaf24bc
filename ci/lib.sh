# Shared by the CI steps: source it, then call install_packages NAME...
# Installs Debian packages when running as root (as CI does); elsewhere it
# leaves the machine alone and the step uses what is there.
install_packages() {
  [ "$(id -u)" = 0 ] || return 0
  export DEBIAN_FRONTEND=noninteractive
  # One package-list update per CI run is enough.
  if [ -z "${QUELM_APT_UPDATED:-}" ]; then
    apt-get update -qq
    export QUELM_APT_UPDATED=1
  fi
  apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}
