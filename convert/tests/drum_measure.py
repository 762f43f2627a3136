#!/usr/bin/python3
"""Every General MIDI drum key (35..81) struck once, alone, by our converter
and engine and by fluidsynth with a sound font: its level against the
kick (key 36), its length (until it stays 20 dB under its peak), its
spectral centre (power-weighted mean frequency) and its energy against the
kick's (what a mix hears of it: a cymbal as loud as the reference's at its
peak but ringing longer sits louder in the song).

Shared by the drum table test's reference (--table prints the C++ rows of
the reference sound font) and the sound bench.

usage: drum_measure.py MMFCONV MMF2WAV SOUNDFONT [--table]
"""
import os
import struct
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import midi_chroma as mc  # noqa: E402

RATE = mc.RATE
KEYS = range(35, 82)
SPACING = 1.5       # seconds between strikes
NOTE = 0.1          # a strike's length, as drum parts usually write them
VELOCITY = 100
WINDOW = 0.005      # level envelope window
LENGTH_DB = 20.0    # a strike lasts until it stays this far under its peak
# What the drum table test allows: level against the kick within LEVEL_DB,
# length and centre within a factor of RATIO, energy within ENERGY_DB.
LEVEL_DB, RATIO, ENERGY_DB = 5.0, 2.0, 2.5


def within(ours, ref):
    return (abs(ours[0] - ref[0]) <= LEVEL_DB and 1 / RATIO <= ours[1] / ref[1] <= RATIO
            and 1 / RATIO <= ours[2] / ref[2] <= RATIO and abs(ours[3] - ref[3]) <= ENERGY_DB)


def kit_midi():
    """One track at 120 bpm, division 480: each key struck once, SPACING apart."""
    per_s = 960  # ticks a second
    body, prev = b"", 0
    # A last kick, not measured, keeps the song going while the one before rings.
    for i, key in enumerate(list(KEYS) + [35]):
        on = int(round((0.25 + i * SPACING) * per_s))
        off = on + int(NOTE * per_s)
        body += mc.put_varlen(on - prev) + bytes([0x99, key, VELOCITY])
        body += mc.put_varlen(off - on) + bytes([0x89, key, 0])
        prev = off
    body += mc.put_varlen(int(SPACING * per_s)) + b"\xFF\x2F\x00"
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(body)) + body)


def measure_strike(x):
    """(level dBFS, length s, centre Hz, energy dB) of one strike that starts
    near x[0]; the energy is the sum of its squares."""
    w = int(WINDOW * RATE)
    n = len(x) // w
    env = np.sqrt((x[:n * w].reshape(n, w) ** 2).mean(axis=1) + 1e-20)
    db = 20 * np.log10(env)
    peak = int(db.argmax())
    start = int(np.argmax(db > db[peak] - 40))
    above = np.nonzero(db > db[peak] - LENGTH_DB)[0]
    length = (above[-1] + 1 - start) * WINDOW
    # The centre: the power-weighted mean frequency of the strike under a
    # Hann window, zero-padded to a power of two (as the table test does).
    seg = x[start * w:(above[-1] + 1) * w]
    size = 1 << max(9, int(np.ceil(np.log2(max(2, len(seg))))))
    n = np.arange(len(seg))
    spec = np.abs(np.fft.rfft(seg * (0.5 - 0.5 * np.cos(2 * np.pi * n / len(seg))), size)) ** 2
    freqs = np.fft.rfftfreq(size, 1.0 / RATE)
    centre = float((spec * freqs).sum() / (spec.sum() + 1e-20))
    return float(db[peak]), float(length), centre, float(10 * np.log10((x ** 2).sum() + 1e-20))


def measure(x):
    """Per key of a render x: (level dB against key 36, length s, centre Hz,
    energy dB against key 36's)."""
    rows = {}
    for i, key in enumerate(KEYS):
        a = int((0.25 + i * SPACING) * RATE)
        rows[key] = measure_strike(x[a:a + int((SPACING - 0.05) * RATE)])
    kick, kick_energy = rows[36][0], rows[36][3]
    return {k: (lv - kick, ln, c, e - kick_energy) for k, (lv, ln, c, e) in rows.items()}, kick


def main():
    mmfconv, mmf2wav, sf2 = sys.argv[1:4]
    table = "--table" in sys.argv
    with tempfile.TemporaryDirectory() as tmp:
        mid = os.path.join(tmp, "kit.mid")
        with open(mid, "wb") as f:
            f.write(kit_midi())
        ref, ref_kick = measure(mc.render_fluid(sf2, mid, tmp))
        if table:
            for k in KEYS:
                print("    {%d, %.1f, %.3f, %.0f, %.1f}," % ((k,) + ref[k]))
            return 0
        ours, our_kick = measure(mc.render_ours(mmfconv, mmf2wav, mid, tmp))
    print("kick level: ours %.1f dBFS, reference %.1f dBFS" % (our_kick, ref_kick))
    print("key  level dB (ours/ref)   length ms (ours/ref)   centre Hz (ours/ref)   energy dB (ours/ref)")
    for k in KEYS:
        print("%3d  %6.1f %6.1f        %5.0f %5.0f           %6.0f %6.0f         %6.1f %6.1f   %s"
              % (k, ours[k][0], ref[k][0], ours[k][1] * 1000, ref[k][1] * 1000, ours[k][2], ref[k][2],
                 ours[k][3], ref[k][3], "" if within(ours[k], ref[k]) else "out"))
    print("%d of %d keys within the table test's tolerances" % (sum(within(ours[k], ref[k]) for k in KEYS), len(KEYS)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
