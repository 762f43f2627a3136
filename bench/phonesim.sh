#!/bin/sh
# Times whole flashing sessions against the simulated phone: the simulator's
# own speed, and with line and flash timing at 115200 and 460800 bit/s. Each
# case gets a fresh phone (an erased flash), started by
# tests/harness/phonerun.py with phonesim_bench beside it.
# Usage: bench/phonesim.sh [KiB of data, default 1152]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cmake --build "$root/build/native" --target phonesim phonesim_bench >/dev/null
bin="$root/build/native/bin"
kib=${1:-1152}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
link="$work/com"

# one <case> <fast 0|1> [phonesim options...]: one session, one row.
one() {
    name=$1 fast=$2
    shift 2
    rm -f "$work/flash.bin"
    python3 "$root/tests/harness/phonerun.py" --link "$link" --log "$work/phone.log" -- \
        "$bin/phonesim" --link "$link" --flash "$work/flash.bin" --create-flash --report "$work/report.txt" \
        --transcript "$work/transcript.txt" --quiet "$@" -- \
        "$bin/phonesim_bench" "$link" "$kib" "$fast" "$name"
}

"$bin/phonesim_bench" --header "$kib"
failed=0
one "no line timing, 460800" 1 || failed=1
one "line timing, 115200" 0 --timing || failed=1
one "line timing, 460800" 1 --timing || failed=1
exit $failed
