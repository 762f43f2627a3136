#!/bin/sh
# Conversion time per song of the openmsx set (Debian's openttd-openmsx) with
# the native mmfconv (build/native: sanitizers on, so a release build is
# faster still). Goal: under 1 s a song.
#   bench/mmfconv.sh [mmfconv] [midi folder]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
conv=${1:-$root/build/native/bin/mmfconv}
dir=${2:-/usr/share/games/openttd/baseset/openmsx}
[ -x "$conv" ] || { echo "bench: $conv is missing; build it (cmake --build build/native --target mmfconv)" >&2; exit 1; }
[ -d "$dir" ] || { echo "bench: $dir is missing; run scripts/setup.sh" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
/usr/bin/python3 - "$conv" "$dir" "$out" <<'PY'
import os, subprocess, sys, time
conv, folder, out = sys.argv[1:4]
times = []
for name in sorted(f for f in os.listdir(folder) if f.endswith(".mid")):
    t = time.monotonic()
    r = subprocess.run([conv, os.path.join(folder, name), os.path.join(out, "x.mmf")], capture_output=True, text=True)
    dt = time.monotonic() - t
    times.append(dt)
    first = (r.stdout or r.stderr).splitlines()[0] if (r.stdout or r.stderr) else ""
    print("%-32s %6.3f s  %s" % (name, dt, first))
print("%d songs: mean %.3f s, slowest %.3f s (goal: under 1 s a song)" % (len(times), sum(times) / len(times), max(times)))
PY
