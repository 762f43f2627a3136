#!/bin/sh
# Render speed of our SMAF sound engine as a multiple of real time, for the
# sample melodies (or the .mmf files given). Aim: 200 x real time or more.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
[ -d "$root/build/native" ] || cmake -S "$root" -B "$root/build/native" -G Ninja >/dev/null
cmake --build "$root/build/native" --target ma3_render_bench >/dev/null
[ $# -eq 0 ] && set -- "$root/tests/samples/smaf/"*.mmf
exec "$root/build/native/bin/ma3_render_bench" "$@"
