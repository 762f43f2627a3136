#!/bin/sh
# Download tool benchmark: flashes a 1 MiB mixed image and a mostly blank
# 64 KiB sector image into the simulated phone with line timing, at 115200
# and 460800 bit/s, and prints the data phase's time against what the line
# (and the simulated flash chip) need. Needs the native tree built
# (scripts/build.sh).
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${BIN:-$root/build/native/bin}
exec python3 "$root/bench/download_speed.py" --tool "$bin/download" \
    --phonesim "${PHONESIM:-$bin/phonesim}" --loader "$root/resources/1000k_cs0.s37" "$@"
