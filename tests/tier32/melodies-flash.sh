#!/bin/sh
# The shipped melodies.exe starts beside a simulated phone and "Flash!"
# writes a prepared catalogue (a melody and a name on slot 5) into it; the
# phone's report must then show both. Driven from outside: xdotool clicks
# where probe.exe (a helper that runs natively in the same Wine prefix)
# says the button is.
#
# melodies-flash.sh <program bin> <helper bin> <wine dir> <native bin> <firmware dir> <port n>
set -u
abs() { (cd "$1" && pwd); }
win=$(abs "$1") helpers=$(abs "$2") wine_dir=$(abs "$3") native=$(abs "$4") fw=$(abs "$5") port=$6
for tool in xdotool Xvfb; do
    command -v $tool >/dev/null || { echo "tier32: $tool is missing" >&2; exit 1; }
done
[ -f "$helpers/probe.exe" ] || { echo "tier32: no probe.exe in $helpers" >&2; exit 1; }
work=$(mktemp -d /tmp/tier32-melodies.XXXXXX)
sim="" xvfb="" app=""
finish() {
    [ -n "$app" ] && kill "$app" 2>/dev/null
    [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
}
fail() {
    echo "tier32: $*" >&2
    if [ -n "$xvfb" ] && command -v import >/dev/null; then
        import -window root "$work/screen.png" 2>/dev/null && echo "tier32: the screen is in $work/screen.png" >&2
    fi
    finish
    # The emulated program outlives the script that started it.
    (. "$wine_dir/env" && "$WINESERVER" -k) >/dev/null 2>&1
    echo "---- melodies.exe"; cat "$work/melodies.log" 2>/dev/null
    echo "---- phone log"; cat "$work/phonesim.log" 2>/dev/null
    echo "---- report"; cat "$work/report.txt" 2>/dev/null
    exit 1
}
# Waits up to $1 seconds for the command after it to succeed.
within() {
    limit=$1; shift
    n=0
    until "$@" >/dev/null 2>&1; do
        n=$((n + 1)); [ $n -gt "$limit" ] && return 1; sleep 1
    done
}
trap finish EXIT
started=$(date +%s)

# The program folder: the shipped programs, the stand-in sector images of
# the simulated phone (so cfg.ini says it drives that phone), a catalogue
# with slot 5 replaced and named.
cp "$win/melodies.exe" "$win/flasher.dll" "$win/ma3syn.dll" "$work/"
for f in mtdb ntdb; do cp "$fw/$f.bin" "$work/"; done
tune=$(ls -S "$fw/demo/"*.mmf | tail -n 1)
[ -f "$tune" ] || fail "no demo melody in $fw/demo"
cp "$tune" "$work/tune.mmf"
bytes=$(stat -c %s "$work/tune.mmf")
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
printf '[MEL]\r\n5=%s\r\nsize5=%d\r\nname5=Tier Tune\r\n' "$(winpath "$work/tune.mmf")" "$bytes" >"$work/mel.ini"
printf '[CONFIG]\r\nwarn=1\r\nSIMPHONE=1\r\nautoplay=0\r\nFW=1\r\nCOM=%d\r\ndir=%s\r\n[FORM]\r\nmax=0\r\nwidth=900\r\nheight=650\r\n' \
    $((port - 1)) "$(winpath "$work/")" >"$work/cfg.ini"
cp "$fw/dump-C100XEDB2.bin" "$work/flash.bin"

link="$wine_dir/ports/com$port"
rm -f "$link"
"$native/phonesim" --link "$link" --flash "$work/flash.bin" --report "$work/report.txt" >"$work/phonesim.log" 2>&1 &
sim=$!
within 10 test -e "$link" || fail "the phone did not start"

d=70
while [ -e "/tmp/.X$d-lock" ]; do d=$((d + 1)); done
Xvfb ":$d" -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=":$d"
sleep 1
(cd "$work" && exec "$wine_dir/run" "$work/melodies.exe") >"$work/melodies.log" 2>&1 &
app=$!
probe() { "$wine_dir/run" "$helpers/probe.exe" "$@" 2>/dev/null | tr -d '\r'; }

within 600 xdotool search --name 'SGH-C100' || fail "the main window did not appear"
echo "tier32: melodies.exe is up after $(($(date +%s) - started)) s"
within 60 sh -c "[ \"\$('$wine_dir/run' '$helpers/probe.exe' idle 2>/dev/null | tr -d '\r')\" = 1 ]" ||
    fail "the main window is not ready"
at=$(probe flash) || fail "no \"Flash!\" button"
set -- $at
xdotool mousemove "$1" "$2" sleep 0.3 click 1
# The progress window comes and goes; then the main window is usable again.
within 600 xdotool search --name 'Orrindal Flashing' || fail "no progress window after \"Flash!\""
n=0
while xdotool search --name 'Orrindal Flashing' >/dev/null 2>&1; do
    n=$((n + 1)); [ $n -gt 600 ] && fail "flashing did not end within 600 s"; sleep 1
done
within 120 sh -c "[ \"\$('$wine_dir/run' '$helpers/probe.exe' idle 2>/dev/null | tr -d '\r')\" = 1 ]" ||
    fail "the main window did not come back"
probe close
n=0
while kill -0 "$app" 2>/dev/null; do n=$((n + 1)); [ $n -gt 300 ] && fail "melodies.exe did not end"; sleep 1; done
app=""
kill "$sim"; wait "$sim" 2>/dev/null; sim=""

report="$work/report.txt"
grep -qE '^ +5  0x[0-9A-F]+  "Tier Tune"' "$report" || fail "the phone's name table does not show Tier Tune for slot 5"
grep -qE "^ +5  0x[0-9A-F]+ +$bytes  " "$report" || fail "slot 5 of the phone does not hold the $bytes-byte melody"
grep -q 'every slot starts with MMMD' "$report" || fail "some slot does not start a SMAF file"
addr=$(grep -E "^ +5  0x[0-9A-F]+ +$bytes  " "$report" | awk '{print $2}')
dd if="$work/flash.bin" bs=1 skip=$((addr - 0x1000000)) count="$bytes" 2>/dev/null |
    cmp -s - "$work/tune.mmf" || fail "the bytes at $addr are not the melody"
echo "tier32: the phone shows Tier Tune in slot 5 ($bytes bytes), $(($(date +%s) - started)) s in all"
rm -rf "$work"
