#!/usr/bin/env bash
# Builds the release preset (plug-in, simulator, benchmark; no tests) and runs zeb-bench, which
# prints one table: every figure beside a reference measured in the same run. Options go to
# zeb-bench: --seconds S (each row, default 5), --tick-seconds S (the one-device rows, default 10).
# Progress goes to stderr, the table to stdout. No figure is judged.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
install_packages

cmake --preset release >/dev/null
cmake --build --preset release --target zeb-bench >/dev/null
exec build/release/bin/zeb-bench "$@"
