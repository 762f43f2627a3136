#!/bin/sh
# Real-input smoke run of the melody manager under Xvfb, driven from outside
# with xdotool: start it beside a simulated phone, drag a melody from the
# file list onto the fifth row, press "Flash!", close it; the phone's report
# must show the new name and the melody in slot 5.
#
# smoke.sh <windows bin> <wine dir> <native bin> <firmware dir> <port n>
set -u
abs() { (cd "$1" && pwd); }
win=$(abs "$1") wine_dir=$(abs "$2") native=$(abs "$3") fw=$(abs "$4") port=$5
for tool in xdotool Xvfb; do
    command -v $tool >/dev/null || { echo "smoke: $tool is missing" >&2; exit 1; }
done
work=$(mktemp -d /tmp/melodies-smoke.XXXXXX)
sim="" xvfb="" app=""
finish() {
    [ -n "$app" ] && kill "$app" 2>/dev/null
    [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
}
fail() {
    echo "smoke: $*" >&2
    if [ -n "$xvfb" ] && command -v import >/dev/null; then
        import -window root "$work/screen.png" 2>/dev/null && echo "smoke: the screen is in $work/screen.png" >&2
    fi
    finish
    echo "---- phone log"; cat "$work/phonesim.log" 2>/dev/null
    echo "---- report"; cat "$work/report.txt" 2>/dev/null
    exit 1
}
trap finish EXIT

cp "$win/melodies.exe" "$win/flasher.dll" "$work/"
for f in mtdb ntdb 64db; do cp "$fw/$f.bin" "$work/"; done
mkdir "$work/mel"
# The smallest demo melody (a long one would stop at the 84-second notice).
tune=$(ls -S "$fw/demo/"*.mmf | tail -n 1)
[ -f "$tune" ] || fail "no demo melody in $fw/demo"
cp "$tune" "$work/mel/Smoke_Tune.mmf"
bytes=$(stat -c %s "$work/mel/Smoke_Tune.mmf")
winpath=$(printf 'Z:%s' "$work/mel/" | tr / '\\')
# SIMPHONE=1: this folder drives the simulated phone, so its stand-in sector
# images may be flashed.
printf '[CONFIG]\r\nwarn=1\r\nSIMPHONE=1\r\nautoplay=0\r\nFW=1\r\nCOM=%d\r\ndir=%s\r\n[FORM]\r\nmax=0\r\nwidth=900\r\nheight=650\r\n' \
    $((port - 1)) "$winpath" >"$work/cfg.ini"
cp "$fw/dump-C100XEDB2.bin" "$work/flash.bin"

link="$wine_dir/ports/com$port"
rm -f "$link"
"$native/phonesim" --link "$link" --flash "$work/flash.bin" --report "$work/report.txt" >"$work/phonesim.log" 2>&1 &
sim=$!
n=0
while [ ! -e "$link" ]; do n=$((n + 1)); [ $n -gt 100 ] && fail "the phone did not start"; sleep 0.1; done

d=60
while [ -e "/tmp/.X$d-lock" ]; do d=$((d + 1)); done
Xvfb ":$d" -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=":$d"
sleep 1
(cd "$work" && exec "$wine_dir/run" "$work/melodies.exe") >"$work/melodies.log" 2>&1 &
app=$!
probe() { "$wine_dir/run" "$win/probe.exe" "$@" 2>/dev/null | tr -d '\r'; }

n=0
until xdotool search --name 'SGH-C100 TW v1.8 by Orrindal' >/dev/null 2>&1; do
    n=$((n + 1)); [ $n -gt 60 ] && fail "the main window did not appear"; sleep 1
done
sleep 2
from=$(probe lvitem Smoke_Tune.mmf) || fail "the demo melody is not in the file list"
to=$(probe row 4) || fail "no fifth row"
set -- $from; fx=$1 fy=$2
set -- $to; tx=$1 ty=$2
echo "smoke: dragging from ($fx,$fy) to ($tx,$ty)"
# Select first; press again after the double-click time so the press starts a drag.
xdotool mousemove "$fx" "$fy" sleep 0.3 click 1 sleep 1 mousedown 1 sleep 0.2
for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $((fx + (tx - fx) * step / 8)) $((fy + (ty - fy) * step / 8)) sleep 0.15
done
xdotool mousemove "$tx" $((ty + 1)) sleep 0.3 mouseup 1
sleep 1
name=$(probe row-text 4)
[ "$name" = "Smoke Tune" ] || fail "row 5 reads \"$name\" after the drop, not \"Smoke Tune\""

set -- $(probe flash); xdotool mousemove "$1" "$2" sleep 0.3 click 1
n=0
sleep 2
until [ "$(probe idle)" = 1 ]; do
    n=$((n + 1)); [ $n -gt 120 ] && fail "flashing did not end within 2 minutes"; sleep 1
done
probe close
n=0
while kill -0 "$app" 2>/dev/null; do n=$((n + 1)); [ $n -gt 30 ] && fail "melodies.exe did not end"; sleep 1; done
app=""
kill "$sim"; wait "$sim" 2>/dev/null; sim=""

report="$work/report.txt"
grep -qE '^ +5  0x[0-9A-F]+  "Smoke Tune"' "$report" || fail "the phone's name table does not show Smoke Tune for slot 5"
grep -qE "^ +5  0x[0-9A-F]+ +$bytes  " "$report" || fail "slot 5 of the phone does not hold the $bytes-byte melody"
grep -q 'every slot starts with MMMD' "$report" || fail "some slot does not start a SMAF file"
# The melody's bytes where the phone's slot table points.
addr=$(grep -E "^ +5  0x[0-9A-F]+ +$bytes  " "$report" | awk '{print $2}')
dd if="$work/flash.bin" bs=1 skip=$((addr - 0x1000000)) count="$bytes" 2>/dev/null |
    cmp -s - "$work/mel/Smoke_Tune.mmf" || fail "the bytes at $addr are not the melody"
echo "smoke: the phone shows Smoke Tune in slot 5 ($bytes bytes)"
rm -rf "$work"
