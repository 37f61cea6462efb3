#!/usr/bin/env bash
# Builds and runs every test; with --sanitizers also the suite under AddressSanitizer+UBSan and the
# threaded tests under ThreadSanitizer.
#
# --stress N [PRESET...] runs the suite of each preset (default, asan and tsan unless named) N times
# in a row in random order on a loaded machine: one busy process per core runs meanwhile. It prints
# each test that failed with how often, and each run that left files in the temporary folder (every
# run gets one of its own), and fails when a run did.
set -euo pipefail
cd "$(dirname "$0")/.."

# The busy processes of a stress run and its run's temporary folder, ended and removed on exit.
BUSY=()
SCRATCH=
Cleanup() {
  [ -z "$SCRATCH" ] || rm -rf "$SCRATCH"
  local pid
  for pid in "${BUSY[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${BUSY[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  BUSY=()
}

Stress() {
  local runs=$1
  shift
  local presets=("$@")
  [ ${#presets[@]} -gt 0 ] || presets=(default asan tsan)
  for preset in "${presets[@]}"; do
    scripts/setup.sh "$preset"
  done

  trap Cleanup EXIT
  trap 'exit 130' INT TERM
  local cores
  cores=$(nproc)
  for ((i = 0; i < cores; ++i)); do
    bash -c 'while :; do :; done' </dev/null >/dev/null 2>&1 &
    BUSY+=($!)
  done
  echo "Load: $cores busy processes"

  local failed=0 preset run log scratch
  for preset in "${presets[@]}"; do
    local logs=build/$preset/stress
    rm -rf "$logs"
    mkdir -p "$logs"
    declare -A counts=()
    local bad=0
    for ((run = 1; run <= runs; ++run)); do
      log=$logs/run-$run.log
      scratch=$(mktemp -d /tmp/zeb-stress-XXXXXX)
      # Open to every user, as /tmp is: some tests save as an unprivileged user.
      chmod 1777 "$scratch"
      SCRATCH=$scratch
      rm -f "build/$preset/Testing/Temporary/LastTestsFailed.log"
      local clean=1
      if TMPDIR=$scratch ctest --preset "$preset" --schedule-random -j6 >"$log" 2>&1; then
        echo "$preset run $run/$runs: passed"
      else
        clean=0
        echo "$preset run $run/$runs: FAILED (log: $log)"
        local failures=build/$preset/Testing/Temporary/LastTestsFailed.log
        [ -f "$failures" ] || echo "(ctest ran no test)" >"$failures"
        while IFS= read -r line; do
          line=${line#*:}
          line=${line%%  # GetParam*}
          counts[$line]=$((${counts[$line]:-0} + 1))
        done <"$failures"
      fi
      if [ -n "$(ls -A "$scratch")" ]; then
        clean=0
        echo "$preset run $run/$runs: LEFT FILES: $(ls -A "$scratch" | tr '\n' ' ')"
      fi
      [ "$clean" -eq 1 ] || bad=$((bad + 1))
      rm -rf "$scratch"
      SCRATCH=
    done
    echo "== $preset: $((runs - bad))/$runs runs clean"
    for test in "${!counts[@]}"; do
      echo "   ${counts[$test]}/$runs  $test"
    done | sort -rn
    [ "$bad" -eq 0 ] || failed=1
    unset counts
  done
  return $failed
}

if [ "${1:-}" = "--stress" ]; then
  [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || {
    echo "usage: $0 --stress RUNS [PRESET...]" >&2
    exit 2
  }
  Stress "$2" "${@:3}"
  exit
fi

scripts/setup.sh default
ctest --preset default

if [ "${1:-}" = "--sanitizers" ]; then
  scripts/setup.sh asan
  ctest --preset asan
  scripts/setup.sh tsan
  ctest --preset tsan
fi
