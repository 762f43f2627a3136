#!/usr/bin/python3
"""Every General MIDI program's level in a song, ours against a reference
sound font: a phrase over the program's register (eight notes at velocity
100, short and long in turn, each in a second of its own) converted by
mmfconv and played by mmf2wav, and rendered by fluidsynth. Its energy is
taken against a kick struck at the start, in each render its own, so the
figure says how loud the program sits against the drums and, through them,
against every other program: what a listener hears as a song's balance.

Prints, per program, ours minus the reference in dB (positive: ours is
louder). With --check DB, fails when a program is off by more than DB
(programs the reference plays louder than our loudest carrier are left
out: their level is already full). With --table, prints the carrier levels
(kProgramTl in convert/midi/gmbank.cpp) that would close the differences.

usage: program_levels.py MMFCONV MMF2WAV SOUNDFONT [--check DB] [--table]
"""
import os
import re
import struct
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import midi_chroma as mc  # noqa: E402

SEGMENT = 8.0   # seconds per program
FIRST = 1.0     # the kick's second
TL_STEP = 0.75  # dB per step of carrier attenuation
BANK = os.path.join(HERE, "..", "midi", "gmbank.cpp")


def register(program):
    """The keys a program's phrase plays: bass low, guitars, pianos and the
    harp in the middle, the rest higher."""
    if 32 <= program <= 39:
        return [28, 33, 36, 40, 43, 45, 48, 52]
    if program < 8 or 24 <= program <= 31 or program == 46:
        return [40, 45, 50, 55, 60, 64, 67, 72]
    return [52, 55, 60, 64, 67, 72, 76, 79]


def phrase_midi():
    events = [(0.0, bytes([0x99, 36, 100])), (0.1, bytes([0x89, 36, 0]))]
    for p in range(128):
        start = FIRST + p * SEGMENT
        events.append((start, bytes([0xC0, p])))
        for i, key in enumerate(register(p)):
            on = start + 0.01 + i
            events.append((on, bytes([0x90, key, 100])))
            events.append((on + (0.3 if i % 2 == 0 else 0.8), bytes([0x80, key, 0])))
    events.sort(key=lambda e: (e[0], e[1][0] & 0xF0 != 0xC0))
    # 60 beats a minute at 960 ticks a beat: a tick is 1/960 s.
    track, prev = b"\x00\xff\x51\x03\x0f\x42\x40", 0
    for t, e in events:
        tick = int(round(t * 960))
        track += mc.put_varlen(tick - prev) + e
        prev = tick
    track += mc.put_varlen(960) + b"\xff\x2f\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, 960) + b"MTrk" + struct.pack(">I", len(track)) + track


def levels(x):
    """Each program's phrase energy against the kick's, dB."""
    energy = lambda a, b: 10 * np.log10((x[int(a * mc.RATE):int(b * mc.RATE)] ** 2).sum() + 1e-20)  # noqa: E731
    kick = energy(0.0, FIRST - 0.1)
    return np.array([energy(FIRST + p * SEGMENT, FIRST + (p + 1) * SEGMENT) - kick for p in range(128)])


def bank_levels():
    with open(BANK) as f:
        text = f.read()
    body = text[text.index("kProgramTl[128] = {"):]
    return [int(v) for v in re.findall(r"\d+", body[body.index("{"):body.index("};")])][:128]


def main():
    mmfconv, mmf2wav, sf2 = sys.argv[1:4]
    check = float(sys.argv[sys.argv.index("--check") + 1]) if "--check" in sys.argv else None
    with tempfile.TemporaryDirectory() as tmp:
        mid = os.path.join(tmp, "phrase.mid")
        with open(mid, "wb") as f:
            f.write(phrase_midi())
        ours = mc.render_ours(mmfconv, mmf2wav, mid, tmp, ["--length", str(int(FIRST + 128 * SEGMENT + 10))])
        diff = levels(ours) - levels(mc.render_fluid(sf2, mid, tmp))
    tl = bank_levels()
    for row in range(16):
        print(" ".join("%3d:%+5.1f" % (p, diff[p]) for p in range(row * 8, row * 8 + 8)))
    if "--table" in sys.argv:
        new = [max(0, min(63, tl[p] + round(diff[p] / TL_STEP))) for p in range(128)]
        for row in range(16):
            print("    " + ", ".join("%2d" % v for v in new[row * 8:row * 8 + 8]) + ",")
    if check is None:
        return 0
    # A program at full level that is still too quiet cannot be raised.
    off = [p for p in range(128) if abs(diff[p]) > check and not (tl[p] == 0 and diff[p] < 0)]
    for p in off:
        print("program %d: %+.1f dB against the reference (allowed %.1f)" % (p, diff[p], check))
    print("%d of 128 programs within %.1f dB of the reference's level" % (128 - len(off), check))
    return 1 if off else 0


if __name__ == "__main__":
    sys.exit(main())
