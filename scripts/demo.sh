#!/usr/bin/env bash
# The main job: builds everything, starts the simulator with a communication module and three I/O
# modules on a pseudo-terminal that stands in for the USB port, and drives the plug-in through the
# host stand-in: detect, show the tree, initialise, synchronise, acquire (analog inputs, digital
# states, a running counter, an analog and a digital output set by the host), set the module's clock.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh default
bin=$PWD/build/default/bin
work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$bin/zeb-sim" --comm ZEB20-LNK4,serial=LNK4-0001 \
  --slot 1=ZEB20-HGB,serial=HGB-0001 --slot 2=ZEB20-UY,serial=UY-0002 --slot 5=ZEB20-BNZ,serial=BNZ-0005 \
  --rtu-link "$work/usb0" --log "$work/requests.log" >"$work/sim.out" &
sim_pid=$!
for _ in $(seq 100); do grep -q '^ready' "$work/sim.out" 2>/dev/null && break; sleep 0.1; done
grep -q '^ready' "$work/sim.out" || { echo "demo: the simulator did not start" >&2; exit 1; }
echo "== simulator"; cat "$work/sim.out"

# The plug-in finds the simulator as USB device 1.
export ZEB20_USB_DEVICES="$work/usb0=USB to UART Bridge"
config=$work/config.xml
host() { echo "== zeb-host $*"; "$bin/zeb-host" --trace "$work/trace.log" "$@"; }

host detect "$config"
host show "$config"
# The digital module in position 5: its first timer counts pulses, it ticks at 5 Hz, and during the
# run the host switches its output 0 on after 0.5 s.
host set "$config" 1-Timer-0 type=1
host set "$config" ZEB20-BNZ --sample-rate=5
output0=$("$bin/zeb-host" show "$config" | sed -n 's/^ *\[\([0-9]*\)\] 1-DOUT-0 .*/\1/p')
host init "$config"
host sync "$config"
# Output 0 of the current output module (slot 2, output registers 5000..5007) gets the raw count
# 1904 (0.01 A; bytes 70 07, low byte first) between the first and the second tick; the second
# tick writes it and reads it back.
output=$("$bin/zeb-host" show "$config" | sed -n 's/^ *\[\([0-9]*\)\] 1-UY-0 .*/\1/p')
host run "$config" --seconds 2.5 --csv "$work/values.csv" --set "$output=7007@1.5" --set "$output0=01@0.5"
echo "== the values delivered (little-endian bytes): voltage input 0, current output 0, digital states, the counter"
grep -E ',1-(HGB-0|UY-0|DIN-0|DOUT-0|Timer-0-Pulses),' "$work/values.csv"
echo "== writes of the outputs of slot 2: the defaults at init, the value, the defaults again at the stop"
grep -E 'fc=6 addr=5000 |fc=16 addr=5000 ' "$work/requests.log"
host command "$config" ZEB20-1-LNK4 0
echo "== $(wc -l <"$work/requests.log") Modbus requests reached the simulator; the last ones:"
tail -n 8 "$work/requests.log"
