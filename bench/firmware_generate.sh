#!/bin/sh
# How long the build's firmware generator takes to write all the stand-in
# data (the build reruns it whenever the generator changes).
#   bench/firmware_generate.sh [mkfirmware]   (default: the native tree's)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
mkfirmware=${1:-$root/build/native/bin/mkfirmware}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for run in 1 2 3; do
    start=$(date +%s.%N)
    "$mkfirmware" all "$work/out" "$root/resources/1000k_cs0.s37"
    end=$(date +%s.%N)
    bytes=$(du -sb "$work/out" | cut -f1)
    echo "run $run: $(awk "BEGIN { printf \"%.2f\", $end - $start }") s for $(find "$work/out" -type f | wc -l) files, $bytes bytes"
    rm -rf "$work/out"
done
