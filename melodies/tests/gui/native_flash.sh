#!/bin/sh
# A folder set up by melodies.exe under Wine, flashed natively: melodies.exe,
# driven with real input under Xvfb, puts one melody on slot 5 and another on
# slot 2, renames slot 2 in its Rename dialog, sets the line speed in its
# Settings window, and closes. The native `melodies` reads that folder
# (status) and flashes a copy of it into a simulated phone through --port;
# melodies.exe's own Flash! of the same folder into another phone must leave
# that phone's flash byte for byte the same.
#
# native_flash.sh <windows bin> <wine dir> <native bin> <firmware dir> <port n>
set -u
abs() { (cd "$1" && pwd); }
win=$(abs "$1") wine_dir=$(abs "$2") native=$(abs "$3") fw=$(abs "$4") port=$5
tag=native-flash harness=$(abs "$(dirname "$0")/../../../tests/harness")
. "$harness/drive.sh"
need_tools xdotool Xvfb
[ -x "$native/melodies" ] || { echo "$tag: $native/melodies is missing" >&2; exit 1; }
work=$(mktemp -d /tmp/melodies-native-flash.XXXXXX)
probe_exe="$win/probe.exe"
trap stop_all EXIT

# The program folder, as an owner unpacks it.
folder="$work/program"
mkdir -p "$folder/mel"
cp "$win/melodies.exe" "$win/flasher.dll" "$folder/"
for f in mtdb ntdb 64db; do cp "$fw/$f.bin" "$folder/"; done
ls -S "$fw/demo/"*.mmf | tail -n 2 >"$work/tunes"
{ read -r second; read -r first; } <"$work/tunes"
cp "$first" "$folder/mel/Tune_One.mmf"
cp "$second" "$folder/mel/Tune_Two.mmf"
saved=$work
work=$folder
write_test_cfg "$port" "$(windows_path "$folder/mel/")"
work=$saved

# melodies.exe sets the folder up.
start_xvfb 60
(cd "$folder" && exec "$wine_dir/run" "$folder/melodies.exe") >"$work/melodies.log" 2>&1 &
app=$!
within 60 xdotool search --name 'SGH-C100 TW v1.8 by Orrindal' || fail "the main window did not appear"
sleep 2
drag_file Tune_One.mmf 4
drag_file Tune_Two.mmf 1
set -- $(probe row 1)
xdotool mousemove "$1" $(($2 + 1)) sleep 0.3 click 3 sleep 1 key Down sleep 0.3 key Return sleep 1
xdotool key ctrl+a type "Wine named"
xdotool key Return
sleep 1
[ "$(probe row-text 1)" = "Wine named" ] || fail "row 2 reads \"$(probe row-text 1)\" after the rename"
probe command 201
within 20 probe control Tsetform 460800 || fail "the Settings window did not open"
click_at $(probe control Tsetform 460800)
click_at $(probe control Tsetform Close)
sleep 1
close_app 30
grep -q '^COMSPD=1' "$folder/cfg.ini" || fail "cfg.ini does not keep the speed 460800: $(cat "$folder/cfg.ini")"
cp -r "$folder" "$work/native"

# The native program reads it...
status=$("$native/melodies" --dir "$work/native" status 2>&1) || fail "melodies status failed: $status"
echo "$status"
for want in "C100XEDB2" "460800" "2. Wine named" "5. Tune One"; do
    case $status in *"$want"*) ;; *) fail "melodies status does not say \"$want\"" ;; esac
done

# ... and flashes it into one phone,
cp "$fw/dump-C100XEDB2.bin" "$work/native-flash.bin"
start_phone "$native/phonesim" "$work/phone.link" "$work/native-flash.bin" "$work/native-report.txt" \
    "$work/native-phone.log" || fail "the native side's phone did not start"
out=$("$native/melodies" --dir "$work/native" flash --port "$work/phone.link" --yes 2>&1)
rc=$?
echo "$out"
[ $rc -eq 0 ] || fail "melodies flash ended with $rc"
stop_phone

# melodies.exe flashes the same folder into another.
start_stock_phone "$native/phonesim" "$fw" "$port"
(cd "$folder" && exec "$wine_dir/run" "$folder/melodies.exe") >>"$work/melodies.log" 2>&1 &
app=$!
within 60 app_idle || fail "the main window did not come back"
click_at $(probe flash)
sleep 2
# A question on the way (as `--yes` answered for the native side) is
# answered Yes.
n=0
until app_idle; do
    if question=$(probe question) && [ -n "$question" ]; then
        echo "$tag: melodies.exe asks: $question"
        probe reply 6
    elif question=$(probe box) && [ -n "$question" ]; then
        echo "$tag: melodies.exe asks: $question"
        probe answer 6
    fi
    n=$((n + 1)); [ $n -gt 180 ] && fail "flashing did not end within 3 minutes"
    sleep 1
done
close_app 30
stop_phone

check_slot5 "Tune One" "$folder/mel/Tune_One.mmf"
cmp "$work/flash.bin" "$work/native-flash.bin" ||
    fail "the phone flashed natively differs from the phone melodies.exe flashed"
echo "$tag: the native flash of melodies.exe's folder equals melodies.exe's own, byte for byte"
rm -rf "$work"
