#!/bin/sh
# Benchmark of the melody workspace (dump extraction, full image build) in an
# optimised native build without sanitizers: build/bench.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSUITE_SANITIZE=OFF >/dev/null
cmake --build "$root/build/bench" --target melodies_workspace_bench >/dev/null
exec "$root/build/bench/bin/melodies_workspace_bench" "$@"
