#!/bin/sh
# flash-e2e.sh [--table] <phonesim> <firmware folder> <link> [phonesim options...] -- <test command...>
#
# Puts a stock C100XEDB2 phone on <link> (a Wine COM port), runs the test
# program against it, stops the phone and checks its own view of what it now
# holds: both name tables alike, every slot a SMAF file, no command refused.
# Without --table also the custom names and melodies that the one "Flash!"
# of workspace_flash_test writes; with --table (the pre-flight cases, many
# runs on one phone) only what holds after any of them.
set -u
table=0
[ "${1:-}" = "--table" ] && { table=1; shift; }
phonesim=$1 firmware=$2 link=$3
shift 3
extra=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do extra="$extra $1"; shift; done
[ $# -gt 0 ] && shift
here=$(cd "$(dirname "$0")" && pwd)
work="$link.e2e"
rm -rf "$work"
mkdir -p "$work"
cp "$firmware/dump-C100XEDB2.bin" "$work/phone.bin" || exit 1
export WORKSPACE_TEST_FLASH="$work/phone.bin" WORKSPACE_TEST_FIRMWARE="$firmware"
# shellcheck disable=SC2086
python3 "$here/../../../tests/harness/phonerun.py" --link "$link" -- \
    "$phonesim" --link "$link" --flash "$work/phone.bin" --report "$work/report.txt" --transcript "$work/transcript.txt" \
    $extra -- "$@"
rc=$?
[ $rc -ne 0 ] && exit $rc
fail=0
check() {
    if ! grep -q -- "$1" "$work/report.txt"; then
        echo "flash-e2e: the phone's report lacks: $1" >&2
        fail=1
    fi
}
check "Firmware: C100XEDB2"
check "second name table (0x13FF520) agrees"
check "every slot starts with MMMD"
check " 0 ERROR replies"
if [ $table -eq 0 ]; then
    check '^ *1  0x17[0-9A-F]*  "Fur Elise"$'
    check '^ *2  0x17[0-9A-F]*  "E\\x15\\xFE{"$'
    check '^ *38  0x17[0-9A-F]*  "Last named"$'
    check "^ *3  0x13F7724  "
    check "^ *54  0x17[0-9A-F]*  *[0-9]*  Alarm$"
    check "^ *96  0x17[0-9A-F]*  *[0-9]*  Cool\[123\]$"
fi
if [ $fail -ne 0 ]; then
    echo "---- report ($work/report.txt)" >&2
    cat "$work/report.txt" >&2
    exit 1
fi
exit 0
