#!/bin/sh
# mmfconv with recordings: a WAV and an MP3 become SMAF files the renderer
# plays, --rate picks the track's rate, and bad WAV files end with exit
# code 1, their reason, and no output file.
# Arguments: the MP3 fixture, the renderer, then mmfconv's command (with the
# emulator that runs it, in a Windows tree).
set -u
mp3=$1
mmf2wav=$2
shift 2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A 3 s stereo WAV: 16-bit, 22050 Hz, a tone on each side.
python3 - "$dir/tone.wav" <<'PY' || fail "cannot write the WAV file"
import math, struct, sys
rate, frames = 22050, 3 * 22050
data = b"".join(struct.pack("<hh", int(12000 * math.sin(2 * math.pi * 440 * i / rate)),
                            int(8000 * math.sin(2 * math.pi * 660 * i / rate))) for i in range(frames))
fmt = struct.pack("<HHIIHH", 1, 2, rate, rate * 4, 4, 16)
body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
open(sys.argv[1], "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY

out=$("$@" "$dir/tone.wav" "$dir/tone.mmf" 2>&1) || fail "WAV conversion failed: $out"
echo "$out" | grep -q "kept 3.0 s of 3.0 s" || fail "WAV report: $out"
echo "$out" | grep -q "22050 Hz" || fail "WAV rate: $out"
"$mmf2wav" --info "$dir/tone.mmf" "$dir/tone.out.wav" | grep -q "1 audio track" || fail "tone.mmf does not play"

out=$("$@" "$dir/tone.wav" "$dir/low.mmf" --rate 4000 --start 1 --length 1.5 2>&1) || fail "--rate 4000 failed: $out"
echo "$out" | grep -q "kept 1.5 s of 3.0 s" || fail "--start/--length report: $out"
# The wave type byte of the audio track: ADPCM (1 << 4), rate code 0 (4000 Hz).
[ "$(od -An -tx1 -j "$(($(grep -abo ATR "$dir/low.mmf" | cut -d: -f1) + 10))" -N1 "$dir/low.mmf" | tr -d ' ')" = 10 ] ||
    fail "low.mmf is not 4000 Hz ADPCM"

out=$("$@" "$mp3" "$dir/tone3.mmf" 2>&1) || fail "MP3 conversion failed: $out"
echo "$out" | grep -q "MP3" || fail "MP3 report: $out"
"$mmf2wav" "$dir/tone3.mmf" "$dir/tone3.wav" || fail "tone3.mmf does not play"

head -c 5000 "$dir/tone.wav" >"$dir/cut.wav"
out=$("$@" "$dir/cut.wav" "$dir/cut.mmf" 2>&1); [ $? -eq 1 ] || fail "a truncated WAV should exit 1"
echo "$out" | grep -q "truncated WAV file" || fail "truncated message: $out"
[ ! -e "$dir/cut.mmf" ] || fail "a refused file must leave no output"
# Format tag 2 (an ADPCM WAV).
{ head -c 20 "$dir/tone.wav"; printf '\002'; tail -c +22 "$dir/tone.wav"; } >"$dir/adpcm.wav"
out=$("$@" "$dir/adpcm.wav" "$dir/adpcm.mmf" 2>&1); [ $? -eq 1 ] || fail "a compressed WAV should exit 1"
echo "$out" | grep -q "not a PCM WAV file" || fail "compressed message: $out"
[ ! -e "$dir/adpcm.mmf" ] || fail "a refused file must leave no output"
# What the report warns of: samples that are no numbers (silenced), a
# very quiet source (raised), an MP3 file cut inside a frame.
python3 - "$dir/nan.wav" "$dir/quiet.wav" <<'PY' || fail "cannot write the WAV files"
import math, struct, sys
def wav(path, fmt_tag, bits, samples, pack):
    rate = 8000
    data = b"".join(struct.pack(pack, s) for s in samples)
    fmt = struct.pack("<HHIIHH", fmt_tag, 1, rate, rate * bits // 8, bits // 8, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    open(path, "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
tone = [0.5 * math.sin(2 * math.pi * 440 * i / 8000) for i in range(8000)]
tone[100], tone[200], tone[300] = float("nan"), float("inf"), float("-inf")
wav(sys.argv[1], 3, 32, tone, "<f")
wav(sys.argv[2], 1, 16, [int(100 * math.sin(2 * math.pi * 440 * i / 8000)) for i in range(8000)], "<h")
PY
out=$("$@" "$dir/nan.wav" "$dir/nan.mmf" 2>&1) || fail "NaN WAV failed: $out"
echo "$out" | grep -q "warning: 3 samples were not numbers (NaN or infinite) or far beyond full scale: silenced" ||
    fail "NaN report: $out"
out=$("$@" "$dir/quiet.wav" "$dir/quiet.mmf" 2>&1) || fail "quiet WAV failed: $out"
echo "$out" | grep -q "warning: the source is very quiet (its peak is 0.003[01] of full scale): raised by +49.[89] dB" ||
    fail "quiet report: $out"
size=$(wc -c <"$mp3")
head -c $((size - 100)) "$mp3" >"$dir/cut.mp3"
out=$("$@" "$dir/cut.mp3" "$dir/cut3.mmf" 2>&1) || fail "cut MP3 failed: $out"
echo "$out" | grep -q "warning: the MP3 file ends inside a frame" || fail "cut MP3 report: $out"
out=$("$@" "$mp3" "$dir/whole3.mmf" 2>&1) || fail "MP3 failed: $out"
echo "$out" | grep -q "ends inside a frame" && fail "a whole MP3 reported as cut: $out"
echo "mmfconv with recordings ok"
