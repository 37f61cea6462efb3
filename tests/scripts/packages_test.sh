#!/usr/bin/env bash
# Every script that builds installs every package the build needs on a machine that has none of
# them. Runs each script with stand-ins on PATH: dpkg-query finds nothing installed, apt-get only
# records what it is asked for, and cmake and ctest fail, so that nothing is built.
# Usage: packages_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
# What CMakeLists.txt and tests/CMakeLists.txt find, by Debian package.
needed=(cmake ninja-build g++ pkg-config libmodbus-dev libpugixml-dev libcli11-dev nlohmann-json3-dev
  libinih-dev libgtest-dev libgmock-dev)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\necho "$*" >>"%s/apt.log"\n' "$work" >"$work/bin/apt-get"
for tool in cmake ctest; do printf '#!/bin/sh\nexit 1\n' >"$work/bin/$tool"; done
chmod +x "$work"/bin/*

failed=0
for script in setup.sh demo.sh test.sh bench.sh fuzz.sh; do
  rm -f "$work/apt.log"
  PATH="$work/bin:$PATH" bash "$source_dir/scripts/$script" >/dev/null 2>&1 </dev/null
  installed=$(grep '^install ' "$work/apt.log" 2>/dev/null | tr ' ' '\n')
  for package in "${needed[@]}"; do
    if ! grep -qx -- "$package" <<<"$installed"; then
      echo "$script does not install $package" >&2
      failed=1
    fi
  done
done
exit $failed
