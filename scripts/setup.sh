#!/usr/bin/env bash
# Installs the Debian packages the build needs (as root, only those missing), then configures and
# builds the given preset (default: "default"; "fuzz" also needs clang).
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-default}
packages=(cmake ninja-build g++ pkg-config libmodbus-dev libpugixml-dev libgtest-dev libgmock-dev
  libcli11-dev nlohmann-json3-dev libinih-dev)
if [ "$preset" = fuzz ]; then
  packages+=(clang libclang-rt-14-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
