#!/bin/sh
# Times whole flashing sessions against the simulated phone: the simulator's
# own speed, and with line and flash timing at 115200 and 460800 bit/s.
# Usage: bench/phonesim.sh [KiB of data, default 1152]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cmake --build "$root/build/native" --target phonesim phonesim_bench >/dev/null
exec "$root/build/native/bin/phonesim_bench" "$root/build/native/bin/phonesim" "${1:-1152}"
