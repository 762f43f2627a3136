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
echo "mmfconv with recordings ok"
