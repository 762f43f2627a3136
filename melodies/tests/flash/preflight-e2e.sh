#!/bin/sh
# preflight-e2e.sh <phonesim> <firmware folder> <link> -- <test command...>
#
# Puts a stock C100XEDB2 phone on <link> (a Wine COM port) for the whole
# table of pre-flight cases, runs the test program against it, stops the
# phone and checks its own view of what it now holds: both name tables
# alike, every slot a SMAF file, no command refused.
set -u
phonesim=$1 firmware=$2 link=$3
shift 3
[ $# -gt 0 ] && [ "$1" = "--" ] && shift
here=$(cd "$(dirname "$0")" && pwd)
work="$link.preflight"
rm -rf "$work"
mkdir -p "$work"
cp "$firmware/dump-C100XEDB2.bin" "$work/phone.bin" || exit 1
export WORKSPACE_TEST_FLASH="$work/phone.bin" WORKSPACE_TEST_FIRMWARE="$firmware"
"$here/../../../tests/harness/with-peer.sh" "$link" "$phonesim" --link "$link" --flash "$work/phone.bin" \
    --report "$work/report.txt" --transcript "$work/transcript.txt" -- "$@"
rc=$?
[ $rc -ne 0 ] && exit $rc
fail=0
check() {
    if ! grep -q -- "$1" "$work/report.txt"; then
        echo "preflight-e2e: the phone's report lacks: $1" >&2
        fail=1
    fi
}
check "Firmware: C100XEDB2"
check "second name table (0x13FF520) agrees"
check "every slot starts with MMMD"
check " 0 ERROR replies"
if [ $fail -ne 0 ]; then
    echo "---- report ($work/report.txt)" >&2
    cat "$work/report.txt" >&2
    exit 1
fi
exit 0
