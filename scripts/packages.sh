# The Debian packages that the build needs, in one list for every script: sourced, it defines
# install_packages [EXTRA...], which installs (as root) those of the list and EXTRA that are
# missing.
build_packages=(cmake ninja-build g++ pkg-config libmodbus-dev libpugixml-dev libgtest-dev libgmock-dev
  libcli11-dev nlohmann-json3-dev libinih-dev)

install_packages() {
  local missing=() p
  for p in "${build_packages[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}
