#!/usr/bin/python3
"""How converted songs sound: every openmsx song's first 120 s with its
drums, rendered by our converter and engine and by fluidsynth with two
peer banks (an FM bank and a large sampled bank), each scored against
fluidsynth with the TimGM6mb reference: chroma, onset correlation (spectral
flux, 10 ms hop, best lag within 100 ms), energy above 5 kHz against the
reference's (dB), clipped samples; the drums alone above 5 kHz too. With
--balance, each channel alone against the mix, ours and the reference's
(the worst channel's difference in dB).

usage: bench/convert_sound.py [--balance] [--songs N] [BUILD_BIN]
  needs fluidsynth, timgm6mb-soundfont, opl3-soundfont, fluid-soundfont-gm,
  openttd-openmsx, python3-numpy (apt-get install them). fluidsynth's renders
  are kept in $CONVERT_SOUND_CACHE (default /tmp/convert_sound_cache).
"""
import hashlib
import os
import shutil
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "convert", "tests"))
import midi_chroma as mc  # noqa: E402

SF2 = "/usr/share/sounds/sf2/"
REF, FM, SAMPLED = SF2 + "TimGM6mb.sf2", SF2 + "OPL-3_FM_128M.sf2", SF2 + "FluidR3_GM.sf2"
MIDI_DIR = "/usr/share/games/openttd/baseset/openmsx"
LENGTH = 120.0
# fluidsynth's renders, kept between runs: only ours changes.
CACHE = os.environ.get("CONVERT_SOUND_CACHE", "/tmp/convert_sound_cache")


def cached_fluid(sf2, tmp):
    def render(mid):
        with open(mid, "rb") as f:
            key = hashlib.sha1(f.read() + sf2.encode()).hexdigest()
        path = os.path.join(CACHE, key + ".wav")
        if not os.path.exists(path):
            os.makedirs(CACHE, exist_ok=True)
            mc.render_fluid(sf2, mid, tmp)
            shutil.move(os.path.join(tmp, "fs.wav"), path)
        return mc.read_wav(path)
    return render


def energy_db(x):
    """A render's energy: the sum of its squares, so that renders of
    different lengths (ours ends with the last note, fluidsynth's with the
    MIDI file) compare."""
    return 10 * np.log10((x ** 2).sum() + 1e-20)


def scores(x, ref):
    x, ref = mc.same_length(x, ref)
    return (mc.score(mc.chroma(x), mc.chroma(ref)), mc.onset_score(x, ref),
            mc.high_share_db(x) - mc.high_share_db(ref), mc.clipped(x))


def balance(data, render_ours, render_ref, mix_ours, mix_ref, tmp):
    """The channel whose level against the mix differs most from the
    reference's, and that difference in dB (channels 30 dB under the
    reference's mix are left out)."""
    worst = (None, 0.0)
    for ch in mc.channels_used(data):
        mid = os.path.join(tmp, "solo.mid")
        with open(mid, "wb") as f:
            f.write(mc.excerpt(data, LENGTH, lambda c, ch=ch: c == ch)[0])
        r = energy_db(render_ref(mid)) - mix_ref
        if r < -30:
            continue
        d = energy_db(render_ours(mid)) - mix_ours - r
        if abs(d) > abs(worst[1]):
            worst = (ch + 1, d)
    return worst


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    with_balance = "--balance" in sys.argv
    limit = int(sys.argv[sys.argv.index("--songs") + 1]) if "--songs" in sys.argv else None
    if limit is not None:
        args = [a for a in args if a != str(limit)]
    bin_dir = args[0] if args else os.path.join(HERE, "..", "build", "native", "bin")
    mmfconv, mmf2wav = os.path.join(bin_dir, "mmfconv"), os.path.join(bin_dir, "mmf2wav")
    for need in (REF, FM, SAMPLED, MIDI_DIR, mmfconv, mmf2wav):
        if not os.path.exists(need):
            print("missing: " + need)
            return 1
    songs = sorted(f for f in os.listdir(MIDI_DIR) if f.endswith(".mid"))[:limit]
    print("%-26s | %-27s | %-20s | %-20s | %-17s%s" % (
        "song (first 120 s)", "ours chr/ons/clip/>5k", "FM chr/ons/>5k", "sampled chr/ons/>5k",
        "drums >5k o/F/S", " | balance ch dB" if with_balance else ""))
    totals = []
    with tempfile.TemporaryDirectory() as tmp:
        ours = lambda mid: mc.render_ours(mmfconv, mmf2wav, mid, tmp)  # noqa: E731
        fluid = lambda sf2: cached_fluid(sf2, tmp)  # noqa: E731
        for name in songs:
            with open(os.path.join(MIDI_DIR, name), "rb") as f:
                data = f.read()
            mid, drums = os.path.join(tmp, "song.mid"), os.path.join(tmp, "drums.mid")
            with open(mid, "wb") as f:
                f.write(mc.excerpt(data, LENGTH, lambda c: True)[0])
            ref = fluid(REF)(mid)
            o, fm, sa = (scores(r(mid), ref) for r in (ours, fluid(FM), fluid(SAMPLED)))
            has_drums = 9 in mc.channels_used(data)
            dr = ["   -"] * 3
            if has_drums:
                with open(drums, "wb") as f:
                    f.write(mc.excerpt(data, LENGTH, lambda c: c == 9)[0])
                dref = mc.high_share_db(fluid(REF)(drums))
                dr = ["%+4.1f" % (mc.high_share_db(r(drums)) - dref) for r in (ours, fluid(FM), fluid(SAMPLED))]
            bal = ""
            if with_balance:
                ch, d = balance(data, lambda m: ours(m), fluid(REF), energy_db(ours(mid)), energy_db(ref), tmp)
                bal = " | ch %s %+5.1f" % (ch, d)
            print("%-26s | %.3f %.3f %6d %+5.1f | %.3f %.3f %+5.1f | %.3f %.3f %+5.1f | %s %s %s%s" % (
                name[:26], o[0], o[1], o[3], o[2], fm[0], fm[1], fm[2], sa[0], sa[1], sa[2], *dr, bal))
            sys.stdout.flush()
            totals.append((o, fm, sa, has_drums and float(dr[0])))
    o = np.array([t[0] for t in totals])
    fm = np.array([t[1] for t in totals])
    sa = np.array([t[2] for t in totals])
    print("mean: ours chroma %.3f onset %.3f >5k %+.1f | FM %.3f %.3f %+.1f | sampled %.3f %.3f %+.1f" % (
        *o[:, :3].mean(axis=0), *fm[:, :3].mean(axis=0), *sa[:, :3].mean(axis=0)))
    print("songs: %d; ours chroma >= FM's on %d, onset >= FM's on %d; clipped in %d (%d samples)" % (
        len(o), (o[:, 0] >= fm[:, 0]).sum(), (o[:, 1] >= fm[:, 1]).sum(), (o[:, 3] > 0).sum(), o[:, 3].sum()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
