#!/usr/bin/env bash
# The README's "Using it by hand" blocks run as they stand, twice in a row (their files under a
# fresh temporary folder each time), with the programs of BIN_DIR, and leave no simulator running.
# Usage: readme_test.sh SOURCE_DIR BIN_DIR
set -uo pipefail
source_dir=$1
bin_dir=$2

script=$(mktemp)
{
  echo 'set -euo pipefail'
  # The sh blocks of the section, in order, with the build's own bin directory.
  awk '/^## Using it by hand/ {on = 1; next} /^## / {on = 0} on && /^```sh/ {code = 1; next}
       on && /^```/ {code = 0; next} on && code' "$source_dir/README.md" |
    sed "s|^bin=build/default/bin\$|bin=$bin_dir|"
  echo 'echo "work=$work sim=$sim"'
} >"$script"

out=$(mktemp)
trap 'rm -f "$script" "$out"' EXIT
for run in 1 2; do
  # In a process group of its own, so that whatever a failed run leaves behind ends with it.
  setsid bash "$script" >"$out" 2>&1 </dev/null &
  group=$!
  for _ in $(seq 1200); do kill -0 "$group" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$group" 2>/dev/null && echo "run $run of the README's commands did not end within 120 s" >&2
  wait "$group" 2>/dev/null
  status=$?
  read -r work sim <<<"$(sed -n 's/^work=\(.*\) sim=\(.*\)$/\1 \2/p' "$out")"
  left=
  if [ -n "${sim:-}" ] && kill -0 "$sim" 2>/dev/null; then left="the simulator $sim"; fi
  if [ -n "${work:-}" ] && [ -e "$work" ]; then left="$left $work"; fi
  kill -- -"$group" 2>/dev/null
  if [ "$status" -ne 0 ] || [ -n "$left" ]; then
    echo "run $run of the README's commands failed (status $status${left:+, left $left behind}):" >&2
    cat "$out" >&2
    exit 1
  fi
  for expected in "added system ZEB20-1-LNK4 (id 1) on USB device 1" "  slot 2: ZEB20-UY"; do
    grep -qF -- "$expected" "$out" || { echo "run $run: no '$expected' in:" >&2; cat "$out" >&2; exit 1; }
  done
done
