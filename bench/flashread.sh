#!/bin/sh
# flashread benchmark: reads both table sectors (32,768 memory reads) and then
# a dump out of the simulated phone with line timing on, and prints the time
# of the reads against the line time of their exchange (the aim: at most
# 1.15). The dump takes about 25 minutes; --sectors-only leaves it out.
# Needs the native tree built (scripts/build.sh).
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${BIN:-$root/build/native/bin}
exec python3 "$root/bench/flashread_speed.py" --tool "$bin/flashread" \
    --phonesim "${PHONESIM:-$bin/phonesim}" --dump "$root/build/native/firmware/out/dump-C100XEDB2.bin" "$@"
