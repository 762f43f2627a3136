#!/bin/sh
# flashread benchmark: reads both table sectors (32,768 memory reads) and then
# a dump out of the simulated phone with line timing on, and prints the time
# of the reads against the line time of their exchange (the aim: at most
# 1.15), with the host's and the simulated phone's shares of the difference.
# The dump takes about 25 minutes; --sectors-only leaves it out. Builds an
# optimised native tree without sanitizers (build/bench) for the two programs.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "$BIN" ]; then
    cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSUITE_SANITIZE=OFF >/dev/null
    cmake --build "$root/build/bench" --target flashread phonesim firmware_data >/dev/null
    BIN=$root/build/bench/bin
fi
exec python3 "$root/bench/flashread_speed.py" --tool "$BIN/flashread" --phonesim "$BIN/phonesim" \
    --dump "$root/build/native/firmware/out/dump-C100XEDB2.bin" "$@"
