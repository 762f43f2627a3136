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
tag=smoke harness=$(abs "$(dirname "$0")/../../../tests/harness")
. "$harness/drive.sh"
need_tools xdotool Xvfb
work=$(mktemp -d /tmp/melodies-smoke.XXXXXX)
probe_exe="$win/probe.exe"
trap stop_all EXIT

cp "$win/melodies.exe" "$win/flasher.dll" "$work/"
for f in mtdb ntdb 64db; do cp "$fw/$f.bin" "$work/"; done
mkdir "$work/mel"
copy_smallest_demo "$fw" "$work/mel/Smoke_Tune.mmf"
write_test_cfg "$port" "$(windows_path "$work/mel/")"

start_stock_phone "$native/phonesim" "$fw" "$port"
start_xvfb 60
start_app

within 60 xdotool search --name 'SGH-C100 TW v1.8 by Orrindal' || fail "the main window did not appear"
sleep 2
drag_file Smoke_Tune.mmf 4
name=$(probe row-text 4)
[ "$name" = "Smoke Tune" ] || fail "row 5 reads \"$name\" after the drop, not \"Smoke Tune\""

click_at $(probe flash)
answer_java_question 60
sleep 2
within 120 app_idle || fail "flashing did not end within 2 minutes"
close_app 30
stop_phone

check_slot5 "Smoke Tune" "$work/mel/Smoke_Tune.mmf"
echo "smoke: the phone shows Smoke Tune in slot 5 ($bytes bytes)"
rm -rf "$work"
