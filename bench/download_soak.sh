#!/bin/sh
# bench/download_soak.sh [runs [--transcripts]]: a hundred (or runs) runs of the Linux
# download tool against the simulated phone (see download_soak.py).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cmake --build "$root/build/native" --target phonesim download >/dev/null
exec python3 "$root/bench/download_soak.py" --tool "$root/build/native/bin/download" \
    --phonesim "$root/build/native/bin/phonesim" --loader "$root/resources/1000k_cs0.s37" --runs "${1:-100}" ${2:+"$2"}
