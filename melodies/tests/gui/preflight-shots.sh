#!/bin/sh
# Screenshots of the checks before "Flash!" as the owner meets them: the
# melody manager under Xvfb beside a simulated C100XEDB2 phone, driven from
# outside with xdotool, one program folder a case:
#   1  the wrong firmware chosen (C100XEDA2): the phone check refuses
#   2  a melody overwritten with a line of text after the drop
#   4  "Not update names" checked and a name longer since the last flash
#      (a real flash first, then the rename): the question
#   5  a melody file deleted while the program runs: the question
#   6  "Not update names" checked in a folder that did not flash the names
#      the phone holds (those of case 4): the phone check refuses
# Each picture is the whole screen, taken when the manager's message is up,
# as <out>/preflight-<case>.png with the message's text beside it (.txt);
# questions are answered No.
#
# preflight-shots.sh <windows bin> <wine dir> <native bin> <firmware dir> <port n> <out dir>
set -u
abs() { (cd "$1" && pwd); }
win=$(abs "$1") wine_dir=$(abs "$2") native=$(abs "$3") fw=$(abs "$4") port=$5 out=$6
tag=preflight-shots harness=$(abs "$(dirname "$0")/../../../tests/harness")
. "$harness/drive.sh"
need_tools xdotool Xvfb import
top=$(mktemp -d /tmp/preflight-shots.XXXXXX)
work=$top
probe_exe="$win/probe.exe"
trap stop_all EXIT
mkdir -p "$out"

cp "$fw/dump-C100XEDB2.bin" "$top/flash.bin"
start_phone "$native/phonesim" "$port" "$top/flash.bin" "$top/report.txt" "$top/phonesim.log" ||
    fail "the phone did not start"
start_xvfb 70

# case_folder <n> <firmware index>: a program folder with the programs, the
# stand-in sector images, the demo melodies in mel/, cfg.ini; sets work.
case_folder() {
    work="$top/case$1"
    mkdir -p "$work/mel"
    cp "$win/melodies.exe" "$win/flasher.dll" "$work/"
    for f in mtda ntda mtdb ntdb 64da 64db; do cp "$fw/$f.bin" "$work/"; done
    cp "$fw/demo/"*.mmf "$work/mel/"
    write_test_cfg "$port" "$(windows_path "$work/mel/")"
    sed -i "s/^FW=1/FW=$2/" "$work/cfg.ini"
    # The question before Java's blocks is not what these shots are of.
    set_cfg JAVAASK 0
}
mel_path() { windows_path "$work/mel/$1"; }
mel_size() { stat -c %s "$work/mel/$1"; }
# mel_ini <key=value>...: mel.ini's section MEL.
mel_ini() {
    { printf '[MEL]\r\n'; for kv in "$@"; do printf '%s\r\n' "$kv"; done; } >"$work/mel.ini"
}
set_cfg() {  # set_cfg KEY VALUE, in [CONFIG]
    sed -i "/^$1=/d; s/^\[CONFIG\]\r\?\$/&\n$1=$2\r/" "$work/cfg.ini"
}
start_manager() {
    start_app
    within 60 xdotool search --name 'SGH-C100 TW v1.8 by Orrindal' || fail "the main window did not appear"
    sleep 2
}
# shoot <case> <button id>: waits for the manager's message box, takes the
# screen and the box's text, presses the button (1 OK, 7 No). A message
# that follows it (how the flasher's run ended) is kept too.
# (probe's status is that of its pipe: the text itself says whether a box is up.)
box_text() { t=$(probe box); [ -n "$t" ] && printf '%s\n' "$t"; }
shoot() {
    within 90 box_text || fail "no message for case $1"
    sleep 1
    n=1 name="preflight-$1"
    while box_text >"$out/$name.txt"; do
        import -window root "$out/$name.png" || fail "no screenshot for case $1"
        echo "$out/$name.png"
        probe answer "$2"
        sleep 2
        n=$((n + 1)) name="preflight-$1-$n"
        [ $n -gt 3 ] && fail "the messages of case $1 do not end"
    done
    rm -f "$out/$name.txt"
}
flash_click() { click_at $(probe flash); }
quit_manager() {
    within 120 app_idle || fail "the manager did not become idle"
    close_app 30
}

# 1: C100XEDA2 chosen, the phone runs C100XEDB2.
case_folder 1 0
mel_ini "1=$(mel_path Fur_Elise.mmf)" "size1=$(mel_size Fur_Elise.mmf)" "name1=Fur Elise"
start_manager
flash_click
shoot 1 1
quit_manager

# 2: the melody on slot 12 overwritten with text after it was put there.
case_folder 2 1
mel_ini "12=$(mel_path Greensleeves.mmf)" "size12=$(mel_size Greensleeves.mmf)"
start_manager
printf 'This file was overwritten by mistake.\r\n' >"$work/mel/Greensleeves.mmf"
flash_click
shoot 2 1
quit_manager

# 4: names flashed once; then slot 1's name grows and "Not update names" is
# checked, so slot 2's name would move.
case_folder 4 1
mel_ini "54=$(mel_path 'Twinkle Twinkle.mmf')" "size54=$(mel_size 'Twinkle Twinkle.mmf')" "name1=Garbage" \
    "name2=Test64k"
start_manager
flash_click
sleep 2
quit_manager
[ -f "$work/ntdb.last" ] || fail "the first flash of case 4 did not record the name table"
sed -i 's/^name1=Garbage/name1=Rubbish!!/' "$work/mel.ini"
set_cfg NUPMEL 1
start_manager
flash_click
shoot 4 7
quit_manager

# 5: the melody on slot 5 deleted while the program runs.
case_folder 5 1
mel_ini "5=$(mel_path 'Ode to Joy.mmf')" "size5=$(mel_size 'Ode to Joy.mmf')" "name5=Ode to Joy" \
    "54=$(mel_path Fur_Elise.mmf)" "size54=$(mel_size Fur_Elise.mmf)"
start_manager
rm "$work/mel/Ode to Joy.mmf"
flash_click
shoot 5 7
quit_manager

# 6: a fresh folder, "Not update names" checked; the phone keeps the names
# case 4 flashed.
case_folder 6 1
mel_ini "54=$(mel_path Greensleeves.mmf)" "size54=$(mel_size Greensleeves.mmf)"
set_cfg NUPMEL 1
start_manager
flash_click
shoot 6 1
quit_manager

stop_phone
rm -rf "$top"
