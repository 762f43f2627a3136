#!/bin/sh
# Download tool benchmark: flashes a 1 MiB mixed image and a mostly blank
# 64 KiB sector image into the simulated phone with line timing, at 115200
# and 460800 bit/s, and prints the data phase's time against what the line
# (and the simulated flash chip) need, for the Linux build and then for
# download.exe under Wine (COM2 of the Windows tree's prefix). Needs the
# trees built (scripts/build.sh).
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${BIN:-$root/build/native/bin}
tree=${TREE:-$("$root/scripts/wine-tree.sh")}
wine=""
if [ -x "$root/build/$tree/bin/download.exe" ]; then
    wine="--wine-run $root/build/$tree/wine/run --wine-tool $root/build/$tree/bin/download.exe"
    wine="$wine --wine-link $root/build/$tree/wine/ports/com2"
fi
exec python3 -u "$root/bench/download_speed.py" --tool "$bin/download" \
    --phonesim "${PHONESIM:-$bin/phonesim}" --loader "$root/resources/1000k_cs0.s37" $wine "$@"
