#!/bin/sh
# with-phone.sh <stock flash image> <work folder> <link> <phonesim> [phonesim options ...] -- <test command ...>
#
# Gives a simulated phone a fresh copy of a stock flash image (and keeps a
# second copy to compare with), starts it on <link> and runs the test with
# FLASHER_TEST_FLASH and FLASHER_TEST_ORIGINAL naming the two files and
# FLASHER_TEST_TRANSCRIPT the phone's record of the traffic. The phone is
# started, and stopped after the test, by tests/harness/phonerun.py (its
# output in <link>.log, printed when the test fails).
set -eu
stock=$1; work=$2; link=$3; phonesim=$4
shift 4
mkdir -p "$work"
cp "$stock" "$work/flash.bin"
cp "$stock" "$work/original.bin"
rm -f "$work/report.txt" "$work/transcript.txt"
FLASHER_TEST_FLASH="$work/flash.bin"
FLASHER_TEST_ORIGINAL="$work/original.bin"
FLASHER_TEST_TRANSCRIPT="$work/transcript.txt"
export FLASHER_TEST_FLASH FLASHER_TEST_ORIGINAL FLASHER_TEST_TRANSCRIPT
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/../../tests/harness/phonerun.py" --link "$link" -- \
    "$phonesim" --link "$link" --flash "$work/flash.bin" --report "$work/report.txt" --transcript "$work/transcript.txt" \
    "$@"
