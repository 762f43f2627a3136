#!/usr/bin/python3
"""Every openmsx MIDI song converted and rendered by our engine, against an
independent renderer (fluidsynth with a General MIDI sound font).

For each song: its first EXCERPT seconds without the drum channel, converted
by mmfconv and rendered by mmf2wav; the same excerpt rendered by fluidsynth,
and its notes as plain sine tones. The measure: frames of ~93 ms folded into
twelve log-compressed, normalised pitch classes (chroma), compared by cosine
after the best lag. Our score must be within MARGIN of what the sine tones
score against fluidsynth; the same song shifted a semitone must score far
lower (the measure's own check). Then a few songs with their drums, the first
120 s: chroma and onset correlation (spectral flux, 10 ms hop, best lag
within 100 ms) at least MIN_CHROMA and MIN_ONSET, energy above 5 kHz
within MAX_HIGH_DB of the reference's (the mix and the drums alone), no
clipped sample. Prints every score.

usage: midi_chroma.py MMFCONV MMF2WAV MIDI_DIR SOUNDFONT
"""
import os
import struct
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 22050
EXCERPT = 30.0
FRAME = 2048          # 93 ms at 22050 Hz
MAX_LAG = 10          # frames either way
MARGIN = 0.12
SHIFT_GAP = 0.15      # the shifted song scores at least this much lower


def varlen(data, pos):
    v = 0
    for _ in range(4):
        b = data[pos]
        pos += 1
        v = (v << 7) | (b & 0x7F)
        if not b & 0x80:
            return v, pos
    raise ValueError("bad variable-length number")


def put_varlen(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.insert(0, 0x80 | (v & 0x7F))
        v >>= 7
    return bytes(out)


def read_midi(data):
    """Tracks as lists of (tick, raw event bytes), and the division."""
    fmt, ntracks, division = struct.unpack(">HHH", data[8:14])
    pos = 8 + struct.unpack(">I", data[4:8])[0]
    tracks = []
    while pos + 8 <= len(data) and len(tracks) < ntracks:
        cid, size = data[pos:pos + 4], struct.unpack(">I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        pos += 8 + size
        if cid != b"MTrk":
            continue
        events, p, tick, running = [], 0, 0, 0
        while p < len(body):
            delta, p = varlen(body, p)
            tick += delta
            st = body[p]
            if st < 0x80:
                st = running
            else:
                p += 1
            if st < 0xF0:
                running = st
                n = 1 if st & 0xF0 in (0xC0, 0xD0) else 2
                events.append((tick, bytes([st]) + body[p:p + n]))
                p += n
            elif st in (0xF0, 0xF7):
                n, q = varlen(body, p)
                events.append((tick, bytes([st]) + body[p:q + n]))
                p = q + n
            else:
                kind = body[p]
                n, q = varlen(body, p + 1)
                if kind == 0x2F:
                    break
                events.append((tick, bytes([st]) + body[p:q + n]))
                p = q + n
        tracks.append(events)
    return division, tracks


def tempo_map(division, tracks):
    changes = sorted((t, int.from_bytes(e[3:6], "big")) for tr in tracks for t, e in tr
                     if e[0] == 0xFF and e[1] == 0x51)
    segs = [(0, 0.0, 500000.0)]
    for t, us in changes:
        t0, s0, us0 = segs[-1]
        segs.append((t, s0 + (t - t0) * us0 / division / 1e6, float(us)))

    def seconds(tick):
        seg = segs[0]
        for s in segs:
            if s[0] <= tick:
                seg = s
        return seg[1] + (tick - seg[0]) * seg[2] / division / 1e6
    return seconds


def excerpt(data, length=None, keep=lambda ch: ch != 9):
    """The first length seconds (EXCERPT when None) of the channels kept, as
    MIDI bytes, and their notes (start s, end s, key, velocity)."""
    length = EXCERPT if length is None else length
    division, tracks = read_midi(data)
    seconds = tempo_map(division, tracks)
    cut = 0  # the first tick at or after the excerpt's end
    step = 1 << 30
    while step:
        if seconds(cut + step) < length:
            cut += step
        step >>= 1
    cut += 1
    out = b""
    notes, open_ = [], {}
    for tr in tracks:
        body, prev = b"", 0
        mine = set()
        for t, e in tr:
            if seconds(t) >= length:
                break
            if e[0] < 0xF0 and not keep(e[0] & 0x0F):
                continue
            body += put_varlen(t - prev) + e
            prev = t
            kind, ch = e[0] & 0xF0, e[0] & 0x0F
            if kind in (0x80, 0x90):
                k = (ch, e[1])
                if k in open_:
                    s, v = open_.pop(k)
                    notes.append((s, seconds(t), e[1], v))
                    mine.discard(k)
                if kind == 0x90 and e[2] > 0:
                    open_[k] = (seconds(t), e[2])
                    mine.add(k)
        # Notes still sounding end at the cut (a renderer would hold them).
        for ch, key in sorted(mine):
            body += put_varlen(cut - prev) + bytes([0x80 | ch, key, 0])
            prev = cut
        body += put_varlen(max(0, cut - prev)) + b"\xFF\x2F\x00"
        out += b"MTrk" + struct.pack(">I", len(body)) + body
    for (ch, key), (s, v) in open_.items():
        notes.append((s, length, key, v))
    head = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), division)
    return head + out, notes


def channels_used(data):
    """The channels that play notes."""
    _, tracks = read_midi(data)
    return sorted({e[0] & 0x0F for tr in tracks for _, e in tr if e[0] & 0xF0 == 0x90 and e[2] > 0})


def read_wav(path):
    with wave.open(path, "rb") as w:
        n, ch, width = w.getnframes(), w.getnchannels(), w.getsampwidth()
        assert width == 2, path
        x = np.frombuffer(w.readframes(n), dtype="<i2").astype(np.float64)
        if ch > 1:
            x = x.reshape(-1, ch).mean(axis=1)
        assert w.getframerate() == RATE, path
    return x / 32768.0


def sines(notes, length):
    x = np.zeros(int(length * RATE) + RATE)
    for s, e, key, vel in notes:
        a, b = int(s * RATE), max(int(e * RATE), int(s * RATE) + 1)
        t = np.arange(b - a) / RATE
        env = np.minimum(1.0, np.minimum(t / 0.01, (b - a) / RATE - t + 0.01) / 0.01)
        x[a:b] += vel / 127.0 * np.sin(2 * np.pi * 440.0 * 2 ** ((key - 69) / 12.0) * t) * env
    return x


_bins = np.fft.rfftfreq(FRAME, 1.0 / RATE)
_use = (_bins >= 55) & (_bins <= 5000)
_pc = (np.round(12 * np.log2(_bins[_use] / 440.0)).astype(int) + 69) % 12


def chroma(x):
    n = len(x) // FRAME
    frames = x[:n * FRAME].reshape(n, FRAME) * np.hanning(FRAME)
    power = np.abs(np.fft.rfft(frames, axis=1))[:, _use] ** 2
    c = np.zeros((n, 12))
    for k in range(12):
        c[:, k] = power[:, _pc == k].sum(axis=1)
    energy = c.sum(axis=1)
    c = np.log1p(100.0 * c / (c.max() + 1e-12))
    c /= np.linalg.norm(c, axis=1, keepdims=True) + 1e-12
    return c, energy


def score(ours, ref):
    """Mean cosine over the frames where both sound, at the best lag."""
    (a, ea), (b, eb) = ours, ref
    best = -1.0
    for lag in range(-MAX_LAG, MAX_LAG + 1):
        x, y = (a[lag:], b) if lag >= 0 else (a, b[-lag:])
        xe, ye = (ea[lag:], eb) if lag >= 0 else (ea, eb[-lag:])
        n = min(len(x), len(y))
        sound = (xe[:n] > 1e-4 * xe.max()) & (ye[:n] > 1e-4 * ye.max())
        if sound.sum() < 10:
            continue
        best = max(best, float((x[:n][sound] * y[:n][sound]).sum(axis=1).mean()))
    return best


HOP = 220              # 10 ms at 22050 Hz
ONSET_LAG = 10         # hops either way: 100 ms
HIGH_HZ = 5000.0


def flux(x):
    """Spectral flux: the rise of log magnitude summed over bins, every HOP."""
    n = (len(x) - 1024) // HOP
    if n < 2:
        return np.zeros(1)
    idx = np.arange(1024)[None, :] + HOP * np.arange(n)[:, None]
    mag = np.log1p(1000.0 * np.abs(np.fft.rfft(x[idx] * np.hanning(1024), axis=1)))
    return np.concatenate([[0.0], np.maximum(0.0, np.diff(mag, axis=0)).sum(axis=1)])


def onset_score(x, ref):
    """Correlation of the spectral fluxes at the best lag within ONSET_LAG."""
    a, b = flux(x), flux(ref)
    best = -1.0
    for lag in range(-ONSET_LAG, ONSET_LAG + 1):
        u, v = (a[lag:], b) if lag >= 0 else (a, b[-lag:])
        n = min(len(u), len(v))
        if n < 10 or u[:n].std() == 0 or v[:n].std() == 0:
            continue
        best = max(best, float(np.corrcoef(u[:n], v[:n])[0, 1]))
    return best


def high_share_db(x):
    """Energy above HIGH_HZ as a share of all energy, in dB."""
    spec = np.abs(np.fft.rfft(x)) ** 2
    f = np.fft.rfftfreq(len(x), 1.0 / RATE)
    return 10 * np.log10((spec[f >= HIGH_HZ].sum() + 1e-20) / (spec.sum() + 1e-20))


def clipped(x):
    """Samples at full scale."""
    return int((np.abs(x) >= 32767 / 32768.0).sum())


def render_ours(mmfconv, mmf2wav, mid, tmp, options=()):
    """mid converted by mmfconv (with its options) and played by mmf2wav."""
    mmf, wav = os.path.join(tmp, "ours.mmf"), os.path.join(tmp, "ours.wav")
    subprocess.run([mmfconv, *options, mid, mmf], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([mmf2wav, "--rate", str(RATE), mmf, wav], check=True, stdout=subprocess.DEVNULL)
    return read_wav(wav)


def render_fluid(sf2, mid, tmp):
    wav = os.path.join(tmp, "fs.wav")
    subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.5", "-r", str(RATE), "-F", wav, sf2, mid],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return read_wav(wav)


def same_length(x, ref):
    n = min(len(x), len(ref))
    return x[:n], ref[:n]


# Songs with their drums, the first DRUM_EXCERPT seconds: a few, to keep
# the run short (bench/convert_sound.py scores every song).
DRUM_SONGS = ("careless_perc_redfarn.mid", "keep_on_rolling.mid", "city_blues_redfarn.mid", "5432gone_redfarn.mid")
DRUM_EXCERPT = 120.0
MIN_CHROMA, MIN_ONSET, MAX_HIGH_DB = 0.80, 0.75, 6.0


def drums(mmfconv, mmf2wav, midi_dir, sf2, tmp):
    """Songs with their drums against the reference: chroma, onsets, energy
    above 5 kHz (the mix and the drums alone) and clipped samples. Returns
    the number of songs that fail."""
    failures = 0
    for name in DRUM_SONGS:
        with open(os.path.join(midi_dir, name), "rb") as f:
            data = f.read()
        mid = os.path.join(tmp, "song.mid")
        got = {}
        for part, keep in (("mix", lambda c: True), ("drums", lambda c: c == 9)):
            with open(mid, "wb") as f:
                f.write(excerpt(data, DRUM_EXCERPT, keep)[0])
            got[part] = same_length(render_ours(mmfconv, mmf2wav, mid, tmp), render_fluid(sf2, mid, tmp))
        (x, ref), (dx, dref) = got["mix"], got["drums"]
        c, o = score(chroma(x), chroma(ref)), onset_score(x, ref)
        high, dhigh = high_share_db(x) - high_share_db(ref), high_share_db(dx) - high_share_db(dref)
        clip = clipped(x) + clipped(dx)
        ok = c >= MIN_CHROMA and o >= MIN_ONSET and abs(high) <= MAX_HIGH_DB and abs(dhigh) <= MAX_HIGH_DB and not clip
        failures += not ok
        print("%-32s with drums: chroma %.3f  onset %.3f  >5 kHz %+.1f dB  drums >5 kHz %+.1f dB  clipped %d  %s"
              % (name, c, o, high, dhigh, clip, "ok" if ok else "FAIL"))
        sys.stdout.flush()
    return failures


def main():
    mmfconv, mmf2wav, midi_dir, sf2 = sys.argv[1:5]
    for need in (midi_dir, sf2, "/usr/bin/fluidsynth"):
        if not os.path.exists(need):
            print("%s is missing: run scripts/setup.sh (openttd-openmsx, timgm6mb-soundfont, fluidsynth)" % need)
            return 1
    songs = sorted(f for f in os.listdir(midi_dir) if f.endswith(".mid"))
    if not songs:
        print("no MIDI files in " + midi_dir)
        return 1
    failures = 0
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for name in songs:
            with open(os.path.join(midi_dir, name), "rb") as f:
                midi, notes = excerpt(f.read())
            mid = os.path.join(tmp, "song.mid")
            with open(mid, "wb") as f:
                f.write(midi)
            mmf, ours_wav, fs_wav = (os.path.join(tmp, n) for n in ("song.mmf", "ours.wav", "fs.wav"))
            subprocess.run([mmfconv, mid, mmf], check=True, stdout=subprocess.DEVNULL)
            subprocess.run([mmf2wav, "--rate", str(RATE), mmf, ours_wav], check=True, stdout=subprocess.DEVNULL)
            subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.5", "-r", str(RATE), "-F", fs_wav, sf2, mid],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            ref = chroma(read_wav(fs_wav))
            ours_c = chroma(read_wav(ours_wav))
            sine = score(chroma(sines(notes, EXCERPT)), ref)
            ours = score(ours_c, ref)
            shifted = score((np.roll(ours_c[0], 1, axis=1), ours_c[1]), ref)
            ok = ours >= sine - MARGIN and shifted <= ours - SHIFT_GAP
            failures += not ok
            rows.append((name, ours, sine, shifted, ok))
            print("%-32s ours %.3f  sine %.3f  shifted %.3f  %s" % (name, ours, sine, shifted, "ok" if ok else "FAIL"))
            sys.stdout.flush()
        failures += drums(mmfconv, mmf2wav, midi_dir, sf2, tmp)
    o = np.array([r[1] for r in rows])
    s = np.array([r[2] for r in rows])
    h = np.array([r[3] for r in rows])
    print("mean over %d songs: ours %.3f  sine %.3f  shifted %.3f; worst ours - sine %.3f"
          % (len(rows), o.mean(), s.mean(), h.mean(), (o - s).min()))
    total = len(rows) + len(DRUM_SONGS)
    print("%d of %d songs pass (%d with their drums)" % (total - failures, total, len(DRUM_SONGS)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
