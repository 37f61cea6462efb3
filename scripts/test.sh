#!/usr/bin/env bash
# Builds and runs every test; with --sanitizers also the suite under AddressSanitizer+UBSan and the
# threaded tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh default
ctest --preset default

if [ "${1:-}" = "--sanitizers" ]; then
  scripts/setup.sh asan
  ctest --preset asan
  scripts/setup.sh tsan
  ctest --preset tsan
fi
