#!/usr/bin/env bash
# Resident memory of zeb-host during a long run: builds the release preset, starts zeb-sim with a
# ZEB20-LNK4 and 24 ZEB20-HGB (8 inputs each), detects them over a pseudo-terminal, moves the system
# to Modbus TCP, sets every module to 1000 Hz and runs `zeb-host run` for SECONDS (default 600),
# its CSV to FILE (default /dev/null; a file grows by about 6 MB/s). Samples zeb-host's resident
# memory every second and prints its peak (VmHWM) and the values delivered; fails when the peak
# reaches LIMIT_MB (default 100).
# Usage: scripts/bench-memory.sh [SECONDS [FILE [LIMIT_MB]]]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
csv=${2:-/dev/null}
limit_mb=${3:-100}
case $seconds$limit_mb in
  '' | *[!0-9]*) echo "usage: scripts/bench-memory.sh [SECONDS [FILE [LIMIT_MB]]]" >&2; exit 2 ;;
esac

source scripts/packages.sh
install_packages
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
bin=$PWD/build/release/bin

work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

slots=()
for n in $(seq 24); do slots+=(--slot "$n=ZEB20-HGB"); done
"$bin/zeb-sim" --comm ZEB20-LNK4 "${slots[@]}" --rtu-link "$work/usb0" --tcp 0 >"$work/sim.out" &
sim_pid=$!
for _ in $(seq 100); do grep -q '^ready' "$work/sim.out" 2>/dev/null && break; sleep 0.1; done
grep -q '^ready' "$work/sim.out" || { echo "bench-memory: the simulator did not start" >&2; exit 1; }
port=$(sed -n 's/^listening tcp .*:\([0-9]*\)$/\1/p' "$work/sim.out")

config=$work/config.xml
ZEB20_USB_DEVICES=$work/usb0 "$bin/zeb-host" detect "$config" >/dev/null
"$bin/zeb-host" set "$config" ZEB20-1-LNK4 connType=0 ipAddress=127.0.0.1
for id in $("$bin/zeb-host" show "$config" | sed -n 's/^ *\[\([0-9]*\)\] ZEB20-HGB  kind 20,.*/\1/p'); do
  "$bin/zeb-host" set "$config" "$id" --sample-rate=1000
done
export ZEB20_TCP_PORT=$port
"$bin/zeb-host" init "$config"

echo "bench-memory: 24 modules at 1000 Hz over Modbus TCP for $seconds s, CSV to $csv" >&2
"$bin/zeb-host" run "$config" --seconds "$seconds" --csv "$csv" >"$work/summary" &
host_pid=$!
peak_kb=0
while kill -0 "$host_pid" 2>/dev/null; do
  kb=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$host_pid/status" 2>/dev/null || true)
  [ -n "$kb" ] && [ "$kb" -gt "$peak_kb" ] && peak_kb=$kb
  sleep 1
done
wait "$host_pid"
values=$(awk '/^channel /{sum += $4} END {print sum + 0}' "$work/summary")
echo "zeb-host peak resident memory: $((peak_kb / 1024)) MB ($peak_kb kB) over $seconds s"
echo "values delivered: $values ($((values / seconds)) per second; nominal 192000)"
if [ "$peak_kb" -ge $((limit_mb * 1024)) ]; then
  echo "bench-memory: the peak reached the limit of $limit_mb MB" >&2
  exit 1
fi
