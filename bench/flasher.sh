#!/bin/sh
# bench/flasher.sh: flashes the three-file set of a melody upload through
# flasher.dll (built-in mode, under Wine) into the simulated phone with line
# timing, at 115200 and at 460800 bit/s, and prints each phase's time beside
# what the line and the flash need at the least, and the host's turnaround as
# the phone saw it: from handing over a "NEXT" (a loader line's ".") to the
# first byte of the block (the next line), median and 95th percentile. The
# machine's load is printed too: the figures mean little on a busy machine.
# Each run gets a phone on a fresh copy of the stock C100XEDB2 dump, started
# and stopped by tests/harness/phonerun.py.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
tree=${TREE:-$("$root/scripts/wine-tree.sh")}
cmake --build "$root/build/native" --target phonesim firmware_data >/dev/null
cmake --build "$root/build/$tree" --target flasher_bench >/dev/null
link="$root/build/$tree/wine/ports/com3"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for fast in 0 1; do
    echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
    cp "$root/build/native/firmware/out/dump-C100XEDB2.bin" "$work/flash.bin"
    rm -f "$work/report.txt" "$work/transcript.txt"
    python3 "$root/tests/harness/phonerun.py" --link "$link" --log "$work/phone.log" -- \
        "$root/build/native/bin/phonesim" --link "$link" --flash "$work/flash.bin" --report "$work/report.txt" \
        --transcript "$work/transcript.txt" --timing -- \
        "$root/build/$tree/wine/run" "$root/build/$tree/bin/flasher_bench.exe" 3 $fast
    sed -n 's/^Host turnaround, /  host turnaround, /p' "$work/report.txt"
done
