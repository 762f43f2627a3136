#!/bin/sh
# mmf2wav from the command line: usage errors, a refused file, and a real
# melody rendered into a WAV file of the right size.
set -u
# Arguments: the samples folder, then the renderer's command (with the
# emulator that runs it, in a Windows tree).
samples=$1
shift
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$@" >/dev/null 2>&1; [ $? -eq 2 ] || fail "no arguments should exit 2"
"$@" --rate 5 a b >/dev/null 2>&1; [ $? -eq 2 ] || fail "bad rate should exit 2"
printf 'MMMD\000\000\377\377' >"$dir/bad.mmf"
out=$("$@" "$dir/bad.mmf" "$dir/bad.wav" 2>&1); [ $? -eq 1 ] || fail "bad file should exit 1"
echo "$out" | grep -q "not a playable SMAF file" || fail "message: $out"
[ ! -e "$dir/bad.wav" ] || fail "a refused file must leave no output"
"$@" "$dir/missing.mmf" "$dir/x.wav" 2>/dev/null; [ $? -eq 1 ] || fail "missing file should exit 1"

[ -f "$samples/wave.mmf" ] || { echo "no samples, skipped"; exit 0; }
"$@" --info --rate 8000 "$samples/wave.mmf" "$dir/wave.wav" || fail "render failed"
size=$(wc -c <"$dir/wave.wav")
# 3.216 s at 8000 Hz, 16-bit mono, 44-byte header.
[ "$size" -eq $((44 + 25728 * 2)) ] || fail "wave.wav is $size bytes"
head -c 4 "$dir/wave.wav" | grep -q RIFF || fail "no RIFF header"
echo "mmf2wav command line ok"
