#!/bin/sh
# Starts the melody manager under Wine against the simulated phone: installs
# what is missing, builds, starts the simulated phone on COM1 of the
# project's Wine prefix and runs melodies.exe from a demo folder (build/demo)
# with the stand-in firmware files and demo melodies beside it. When the
# program ends the phone is stopped and the path of its report printed.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
wine_tree=$("$root/scripts/wine-tree.sh")
native="$root/build/native/bin"
win="$root/build/$wine_tree/bin"

missing=""
[ -x "$native/phonesim" ] || missing="$missing\n  the simulated phone (phonesim)"
[ -x "$native/mkfirmware" ] || missing="$missing\n  the stand-in firmware generator (mkfirmware)"
[ -f "$root/build/native/firmware/out/mtdb.bin" ] || missing="$missing\n  the stand-in firmware data"
[ -f "$win/melodies.exe" ] || missing="$missing\n  melodies.exe"
if [ -n "$missing" ]; then
    printf "run: cannot start the demo; not built yet:$missing\n" >&2
    exit 1
fi
exec "$root/scripts/demo.sh" "$wine_tree"
