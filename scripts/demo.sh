#!/bin/sh
# demo.sh <wine tree>: the melody manager against the simulated phone.
#
# Puts melodies.exe, flasher.dll, the SMAF engine (when built), the stand-in
# sector images and patch files and a folder of demo melodies into
# build/demo (whose cfg.ini says that it drives the simulated phone), starts the simulated phone with a copy of the stand-in
# C100XEDB2 dump on COM1 of the tree's Wine prefix, runs melodies.exe and,
# when it ends, stops the phone and says where its report is.
#
# Environment: DISPLAY (where the window appears; without one a private
# Xvfb is started and its number printed), DEMO_DIR (default build/demo),
# DEMO_KEEP_PHONE=1 (keep the phone's flash from the last run).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
tree=${1:-$("$root/scripts/wine-tree.sh")}
native="$root/build/native/bin"
win="$root/build/$tree/bin"
fw="$root/build/native/firmware/out"
wine_dir="$root/build/$tree/wine"
demo=${DEMO_DIR:-$root/build/demo}
phone="$demo/phone"
tag=demo work=$demo harness="$root/tests/harness"
. "$harness/drive.sh"

for f in "$win/melodies.exe" "$win/flasher.dll" "$native/phonesim" "$fw/dump-C100XEDB2.bin" "$fw/mtdb.bin"; do
    if [ ! -e "$f" ]; then
        echo "demo: $f is missing; build first (scripts/build.sh)" >&2
        exit 1
    fi
done

# The program folder: programs, firmware files beside them, demo melodies.
mkdir -p "$demo/melodies" "$phone"
cp "$win/melodies.exe" "$win/flasher.dll" "$demo/"
[ -f "$win/ma3syn.dll" ] && cp "$win/ma3syn.dll" "$demo/"
for f in mtda mtdb mtdd ntda ntdb ntdd 64da 64db 64dd; do
    cp "$fw/$f.bin" "$demo/"
done
if [ -d "$fw/demo" ]; then
    cp "$fw/demo/"*.mmf "$demo/melodies/" 2>/dev/null || true
fi

# First settings, once: the file browser opens on the demo melodies, the
# phone's firmware and COM1 are chosen. The warning still greets the user
# until "Don't show" is ticked.
if [ ! -f "$demo/cfg.ini" ]; then
    printf '[CONFIG]\r\ndir=%s\\\r\nFW=1\r\nCOM=0\r\nCOMSPD=0\r\n[FORM]\r\nwidth=900\r\nheight=650\r\nmax=0\r\n' \
        "$(windows_path "$demo/melodies")" >"$demo/cfg.ini"
fi
# This folder drives the simulated phone: the melody manager flashes the
# stand-in sector images and patch files beside it only with this setting.
if ! grep -q '^SIMPHONE=1' "$demo/cfg.ini"; then
    if grep -q '^\[CONFIG\]' "$demo/cfg.ini"; then
        sed -i '/^SIMPHONE=/d; s/^\[CONFIG\]\r\?$/&\nSIMPHONE=1\r/' "$demo/cfg.ini"
    else
        printf '[CONFIG]\r\nSIMPHONE=1\r\n' >>"$demo/cfg.ini"
    fi
fi

# The phone: a stock C100XEDB2 (kept from the last run on request).
if [ "${DEMO_KEEP_PHONE:-0}" != 1 ] || [ ! -f "$phone/flash.bin" ]; then
    cp "$fw/dump-C100XEDB2.bin" "$phone/flash.bin"
fi
"$wine_dir/setup"
trap stop_all EXIT INT TERM
if ! start_phone "$native/phonesim" 1 "$phone/flash.bin" "$phone/report.txt" "$phone/phonesim.log" \
    --transcript "$phone/traffic.txt"; then
    echo "demo: the simulated phone did not start:" >&2
    cat "$phone/phonesim.log" >&2
    exit 1
fi

if [ -z "${DISPLAY:-}" ]; then
    start_xvfb 42
    echo "demo: no display; the melody manager runs on a private Xvfb at DISPLAY=$DISPLAY"
    echo "      (watch it with: x11vnc -display $DISPLAY, or screenshots: import -display $DISPLAY -window root shot.png)"
    echo "      Ctrl+C ends the demo."
fi

echo "demo: the simulated phone (C100XEDB2) is on COM1; melodies are in $demo/melodies"
echo "demo: drag melodies from the file list onto slots, press \"Flash!\", then close the window."
set +e
(cd "$demo" && "$wine_dir/run" "$demo/melodies.exe")
rc=$?
set -e
stop_all
trap - EXIT INT TERM
echo "demo: melodies.exe ended (exit code $rc); the phone is off."
echo "demo: the phone's report: $phone/report.txt"
echo "      its traffic: $phone/traffic.txt, its flash: $phone/flash.bin"
exit $rc
