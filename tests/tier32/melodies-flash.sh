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
tag=tier32 harness=$(abs "$(dirname "$0")/../harness")
. "$harness/drive.sh"
need_tools xdotool Xvfb
[ -f "$helpers/probe.exe" ] || { echo "tier32: no probe.exe in $helpers" >&2; exit 1; }
work=$(mktemp -d /tmp/tier32-melodies.XXXXXX)
probe_exe="$helpers/probe.exe"
# The emulated program outlives the script that started it.
kill_wine_on_fail=1
trap stop_all EXIT
started=$(date +%s)

# The program folder: the shipped programs, the stand-in sector images of
# the simulated phone (so cfg.ini says it drives that phone), a catalogue
# with slot 5 replaced and named.
cp "$win/melodies.exe" "$win/flasher.dll" "$win/ma3syn.dll" "$work/"
for f in mtdb ntdb; do cp "$fw/$f.bin" "$work/"; done
copy_smallest_demo "$fw" "$work/tune.mmf"
printf '[MEL]\r\n5=%s\r\nsize5=%d\r\nname5=Tier Tune\r\n' "$(windows_path "$work/tune.mmf")" \
    "$(stat -c %s "$work/tune.mmf")" >"$work/mel.ini"
write_test_cfg "$port" "$(windows_path "$work/")"

start_stock_phone "$native/phonesim" "$fw" "$port"
start_xvfb 70
start_app

within 600 xdotool search --name 'SGH-C100' || fail "the main window did not appear"
echo "tier32: melodies.exe is up after $(($(date +%s) - started)) s"
within 60 app_idle || fail "the main window is not ready"
# The emulated program may still be settling its layout (it maximises
# itself after start-up) when the button is found, and then the click
# misses. "Flash!" writes melodies.bin before anything reaches the phone:
# until that file or the progress window shows that the click was taken,
# the button is found anew and clicked again. A click that was taken is
# never repeated.
taken=0
for attempt in 1 2 3; do
    at=$(probe flash) || fail "no \"Flash!\" button"
    click_at $at
    if within 60 sh -c '[ -f "$1" ] || xdotool search --name "Orrindal Flashing"' sh "$work/melodies.bin"; then
        taken=1
        break
    fi
    echo "tier32: the click on \"Flash!\" was not taken (attempt $attempt); clicking again"
done
[ "$taken" = 1 ] || fail "\"Flash!\" did not start after 3 clicks"
answer_java_question 600
# The progress window comes and goes; then the main window is usable again.
within 600 xdotool search --name 'Orrindal Flashing' || fail "no progress window after \"Flash!\""
within 600 sh -c '! xdotool search --name "Orrindal Flashing"' || fail "flashing did not end within 600 s"
within 120 app_idle || fail "the main window did not come back"
close_app 300
stop_phone

check_slot5 "Tier Tune" "$work/tune.mmf"
echo "tier32: the phone shows Tier Tune in slot 5 ($bytes bytes), $(($(date +%s) - started)) s in all"
rm -rf "$work"
