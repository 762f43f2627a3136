#!/bin/sh
# Conversion time and peak memory of mmfconv for dense MIDI songs made here:
# 128 notes a second on nine melodic channels and the drums (chords, a bass,
# a top line, a hi-hat on every eighth), 2, 4, 8 and 29 minutes long (the
# last 222,720 notes). Each song is converted twice: as a ring tone (the
# default) and whole (--length over the song, so every note pass sees every
# note). Goal: under 2 s and under 100 MB for the 29-minute song. On a busy
# machine the processor time (cpu s: user and system) is the fairer figure.
#   bench/mmfconv_dense.sh [mmfconv]
# The native tree's mmfconv carries the sanitizers (slower, more memory);
# a release build shows the figures the owner sees:
#   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSUITE_SANITIZE=OFF
#   cmake --build build/release -j2 --target mmfconv
#   bench/mmfconv_dense.sh build/release/bin/mmfconv
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
conv=${1:-$root/build/native/bin/mmfconv}
[ -x "$conv" ] || { echo "bench: $conv is missing; build it (cmake --build build/native --target mmfconv)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (package time)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
/usr/bin/python3 - "$conv" "$out" <<'PY'
import os, re, struct, subprocess, sys
conv, out = sys.argv[1:3]

def varlen(v):
    b = [v & 0x7F]
    v >>= 7
    while v:
        b.insert(0, 0x80 | (v & 0x7F))
        v >>= 7
    return bytes(b)

def song(minutes):
    """128 notes a second at 120 bpm (480 ticks a quarter = 500 ms)."""
    events = []  # (tick, order, bytes)
    quarters = minutes * 120
    order = 0
    def note(tick, length, ch, key, vel):
        nonlocal order
        events.append((tick, order, bytes([0x90 | ch, key, vel]))); order += 1
        events.append((tick + length, order, bytes([0x80 | ch, key, 0]))); order += 1
    for ch in range(9):
        events.append((0, order, bytes([0xC0 | ch, (ch * 11) % 128]))); order += 1
    for q in range(quarters):
        t = q * 480
        root = 48 + (q // 4) % 12
        for i, ch in enumerate(range(1, 9)):            # a chord, sixteenths: 8 x 4 = 32 notes
            for s in range(4):
                note(t + s * 120, 110, ch, root + 3 * i + s % 3, 40 + (i * 9 + s * 5 + q) % 80)
        for s in range(16):                             # a top line: 16 notes
            note(t + s * 30, 28, 0, 72 + (q + s) % 14, 90)
        for s in range(8):                              # drums: 8 hits and 8 hi-hats
            note(t + s * 60, 50, 9, (35, 38, 36, 40)[s % 4], 100)
            note(t + s * 60, 30, 9, 42, 70)
        if q % 8 == 0:
            events.append((t, order, bytes([0xB0, 7, 100]))); order += 1
    events.sort()
    body, last = bytearray(), 0
    for tick, _, data in events:
        body += varlen(tick - last) + data
        last = tick
    body += b"\x00\xff\x2f\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(body)) + bytes(body)

print("%-8s %8s  %-8s %8s %8s %9s  %s" % ("minutes", "notes", "kept as", "seconds", "cpu s", "peak MB", "report"))
for minutes in (2, 4, 8, 29):
    data = song(minutes)
    path = os.path.join(out, "dense%d.mid" % minutes)
    open(path, "wb").write(data)
    notes = minutes * 60 * 128
    for label, extra in (("ring", []), ("whole", ["--length", str(minutes * 60 + 1)])):
        r = subprocess.run(["/usr/bin/time", "-v", conv, path, os.path.join(out, "x.mmf")] + extra,
                           capture_output=True, text=True)
        wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (?:(\d+):)?(\d+):([\d.]+)", r.stderr)
        secs = (int(wall.group(1) or 0) * 3600 + int(wall.group(2)) * 60 + float(wall.group(3))) if wall else -1
        peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", r.stderr)
        mb = int(peak.group(1)) / 1024 if peak else -1
        cpu = sum(float(m) for m in re.findall(r"(?:User|System) time \(seconds\): ([\d.]+)", r.stderr))
        first = (r.stdout.splitlines() or r.stderr.splitlines() or [""])[0]
        print("%-8d %8d  %-8s %8.2f %8.2f %9.1f  %s" % (minutes, notes, label, secs, cpu, mb, first))
print("goal: the 29-minute song (222,720 notes) under 2 s and under 100 MB")
PY
