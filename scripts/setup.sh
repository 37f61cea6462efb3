#!/usr/bin/env bash
# Installs the Debian packages the build needs (the list of scripts/packages.sh; as root, only those
# missing), then configures and builds the given preset (default: "default"; "fuzz" also needs clang).
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-default}
source scripts/packages.sh
if [ "$preset" = fuzz ]; then
  install_packages clang libclang-rt-14-dev
else
  install_packages
fi

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
