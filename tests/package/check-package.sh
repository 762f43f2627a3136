#!/bin/sh
# check-package.sh <source root> <bin folder> <work folder>: makes the release
# zip from the bin folder's programs, unpacks it and checks that it holds
# exactly the programs, the licence and the guide (so nothing made for the
# simulated phone: no sector image, patch file, dump or loader file), and
# that every program is a 32-bit (PE32, Intel 80386) Windows file.
set -u
root=$1 bin=$2 work=$3
fail() { echo "package: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
zip=$("$root/scripts/package.sh" --no-build --bin "$bin" --out "$work") || fail "package.sh failed"
version=$(tr -d ' \r\n' <"$root/VERSION")
name="c100-melody-suite-$version-win32"
[ "$zip" = "$work/$name.zip" ] || fail "the zip is $zip, not $work/$name.zip"

programs="melodies.exe flasher.dll download.exe ma3syn.dll flashread.exe mmfconv.exe"
expected=$(for f in $programs LICENSE.txt GUIDE.txt; do echo "$name/$f"; done | sort)
python3 - "$zip" "$work/unpacked" <<'PY' || fail "cannot unpack $zip"
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    if z.testzip() is not None:
        sys.exit(1)
    z.extractall(sys.argv[2])
PY
held=$(cd "$work/unpacked" && find . -type f | sed 's|^\./||' | sort)
[ "$held" = "$expected" ] || fail "the zip holds
$held
not
$expected"

for f in $programs; do
    kind=$(file -b "$work/unpacked/$name/$f")
    echo "$kind" | grep -q '^PE32 .*Intel 80386' || fail "$f is not a 32-bit Windows program: $kind"
    cmp -s "$bin/$f" "$work/unpacked/$name/$f" || fail "$f differs from the built one"
done
for f in LICENSE.txt GUIDE.txt; do
    lf=$(tr -d '\r' <"$work/unpacked/$name/$f" | wc -l)
    crlf=$(grep -c "$(printf '\r')\$" "$work/unpacked/$name/$f")
    [ "$lf" -eq "$crlf" ] || fail "$f has lines without CR LF"
done
# The guide covers what an owner must do, in order.
for topic in "Cable and COM port" "flashread sectors" "Flash!" "large-melody patch" \
    "1000k_cs0.s37 into the program folder" "download mtdb.bin:0x16D0000 ntdb.bin:0x13F0000"; do
    grep -qF "$topic" "$work/unpacked/$name/GUIDE.txt" || fail "the guide does not cover: $topic"
done
# The same programs give the same zip.
again=$("$root/scripts/package.sh" --no-build --bin "$bin" --out "$work/again") || fail "package.sh failed again"
cmp -s "$zip" "$again" || fail "two packages of the same programs differ"
echo "package: $(basename "$zip") holds exactly $(echo "$expected" | wc -l) files; every program is PE32 i386"
rm -rf "$work"
