#!/bin/sh
# bench/flasher_soak.sh [runs]: a hundred (or runs) flashing runs through one
# loaded flasher.dll in one process under Wine, built-in mode, alternating
# 115200 and 460800 bit/s: the clean runs into a simulated phone on COM3
# whose flash is read back after each run, every tenth into one on COM4 that
# refuses the erase. Prints each tenth run, the process's handle count,
# window objects and memory after the first and the last run, and a total.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-100}
tree=${TREE:-$("$root/scripts/wine-tree.sh")}
cmake --build "$root/build/native" --target phonesim >/dev/null
cmake --build "$root/build/$tree" --target flasher_soak >/dev/null
"$root/build/$tree/wine/setup"
. "$root/build/$tree/wine/env"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ports="$root/build/$tree/wine/ports"
phonesim="$root/build/native/bin/phonesim"
phonerun="$root/tests/harness/phonerun.py"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
flash=$(printf 'Z:%s' "$work/clean.bin" | tr / '\\')
# The faulty phone starts over 3 s after the host falls silent, so the next
# faulted run finds it announcing again without waiting long. phonerun.py
# starts each phone, runs what follows beside it and stops it.
python3 "$phonerun" --link "$ports/com3" --log "$work/clean.log" -- \
    "$phonesim" --quiet --link "$ports/com3" --flash "$work/clean.bin" --create-flash -- \
    python3 "$phonerun" --link "$ports/com4" --log "$work/faulty.log" -- \
    "$phonesim" --quiet --link "$ports/com4" --flash "$work/faulty.bin" --create-flash --idle-reset 3 \
    --fault "error=AT##E" -- \
    xvfb-run -a -s '-screen 0 1280x1024x24' "$root/build/$tree/wine/run" \
    "$root/build/$tree/bin/flasher_soak.exe" 3 4 "$flash" "$runs"
