#!/bin/sh
# mmfconv from the command line: usage errors, refused files (exit 1, a
# clear message, no output left behind), a MIDI file converted with its
# report, a budget option, and a SMAF file without check value mended.
set -u
# Arguments: the converter's command (with the emulator that runs it, in a
# Windows tree).
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$@" >/dev/null 2>&1; [ $? -eq 2 ] || fail "no arguments should exit 2"
"$@" a b --budget 5 >/dev/null 2>&1; [ $? -eq 2 ] || fail "bad budget should exit 2"
"$@" a b --frobnicate >/dev/null 2>&1; [ $? -eq 2 ] || fail "unknown option should exit 2"

# A MIDI file: format 0, 480 ticks a quarter, C E G as quarters.
printf 'MThd\000\000\000\006\000\000\000\001\001\340' >"$dir/tune.mid"
printf 'MTrk\000\000\000\037\000\220\074\144\203\140\200\074\000\000\220\100\144\203\140\200\100\000\000\220\103\144\203\140\200\103\000\000\377\057\000' >>"$dir/tune.mid"

run_refused() {
    input=$1 message=$2
    shift 2
    out=$("$@" "$input" "$dir/out.mmf" 2>&1); rc=$?
    [ $rc -eq 1 ] || fail "$input: exit $rc, expected 1"
    echo "$out" | grep -q "$message" || fail "$input: message '$out'"
    [ ! -e "$dir/out.mmf" ] || fail "$input: output left behind"
    ls "$dir" | grep -q '\.part$' && fail "$input: temporary file left behind"
    return 0
}
printf 'hello' >"$dir/text.txt"
run_refused "$dir/text.txt" "not a file we convert" "$@"
head -c 30 "$dir/tune.mid" >"$dir/cut.mid"
run_refused "$dir/cut.mid" "truncated" "$@"
printf 'MThd\000\000\000\006\000\000\000\001\001\340MTrk\000\000\000\004\000\377\057\000' >"$dir/empty.mid"
run_refused "$dir/empty.mid" "no notes" "$@"
run_refused "$dir/missing.mid" "cannot open" "$@"
mkdir "$dir/songs"
run_refused "$dir/songs" "is a folder, not a song" "$@"
rmdir "$dir/songs"
# A tempo of 1 microsecond a quarter: every note at the very start.
printf 'MThd\000\000\000\006\000\000\000\001\001\340MTrk\000\000\000\024\000\377\121\003\000\000\001' >"$dir/fast.mid"
printf '\000\220\074\144\203\140\200\074\000\000\377\057\000' >>"$dir/fast.mid"
run_refused "$dir/fast.mid" "the song lasts no time: at its tempo (a quarter note in 1 microsecond)" "$@"
out=$("$@" "$dir/tune.mid" "$dir/out.mmf" --budget 64 2>&1); [ $? -eq 1 ] || fail "over budget should exit 1"
echo "$out" | grep -q "does not fit 64 bytes" || fail "over budget message: $out"
[ ! -e "$dir/out.mmf" ] || fail "over budget: output left behind"

out=$("$@" "$dir/tune.mid" "$dir/tune.mmf") || fail "conversion failed: $out"
echo "$out" | grep -q "kept 1.5 s of 1.5 s" || fail "report: $out"
echo "$out" | grep -q "3 kept, 0 dropped" || fail "report: $out"
head -c 4 "$dir/tune.mmf" | grep -q MMMD || fail "no SMAF output"
# Over the default budget only with a larger one.
out=$("$@" "$dir/tune.mid" "$dir/tune2.mmf" --budget 100000 --title "Tune") || fail "--budget: $out"
echo "$out" | grep -q "100000-byte budget" || fail "budget report: $out"

# Outputs that would lose a file: the song itself (by its name, a hard
# link, a symbolic link) and a folder. Exit 1, the song as it was.
cp "$dir/tune.mid" "$dir/keep.mid"
ln "$dir/tune.mid" "$dir/hard.mid"
ln -s "$dir/tune.mid" "$dir/soft.mid"
for same in "$dir/tune.mid" "$dir/hard.mid" "$dir/soft.mid"; do
    out=$("$@" "$dir/tune.mid" "$same" 2>&1); rc=$?
    [ $rc -eq 1 ] || fail "$same as the output: exit $rc"
    echo "$out" | grep -q "is the song itself: writing the melody there would lose the song" || fail "$same: $out"
    cmp -s "$dir/tune.mid" "$dir/keep.mid" || fail "$same: the song was changed"
done
rm "$dir/hard.mid" "$dir/soft.mid"
mkdir "$dir/folder.mmf"
out=$("$@" "$dir/tune.mid" "$dir/folder.mmf" 2>&1); [ $? -eq 1 ] || fail "a folder as the output should exit 1"
echo "$out" | grep -q "is a folder: give the melody a file name" || fail "folder output: $out"
[ -d "$dir/folder.mmf" ] || fail "the folder is gone"
rmdir "$dir/folder.mmf"
ls "$dir" | grep -q '\.part$' && fail "temporary file left behind"

# The same melody without its check value: written back with one.
size=$(wc -c <"$dir/tune.mmf")
python3 - "$dir/tune.mmf" "$dir/bare.mmf" <<'PY'
import sys
d = open(sys.argv[1], 'rb').read()[:-2]
d = d[:4] + (len(d) - 8).to_bytes(4, 'big') + d[8:]
open(sys.argv[2], 'wb').write(d)
PY
out=$("$@" "$dir/bare.mmf" "$dir/mended.mmf") || fail "mending failed: $out"
echo "$out" | grep -q "written back with one" || fail "mending report: $out"
cmp -s "$dir/mended.mmf" "$dir/tune.mmf" || fail "the mended file differs from the original"
echo "mmfconv command line ok"
