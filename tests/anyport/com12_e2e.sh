#!/bin/sh
# com12_e2e.sh <wine dir> <bin dir> <phonesim> <firmware dir> <link of COM12>
#
# COM12, a port number a USB serial adapter gets, end to end under Wine:
# download.exe /12 writes a sector, flashread.exe /12 reads it back, and
# flasher.dll (built-in, 460800 bit/s) flashes three files, each with
# SERIAL_TRACE on; then phonesim --replay plays the flasher's trace back to
# the same run, which must send the same bytes.
set -u
wine=$1 bin=$2 phonesim=$3 firmware=$4 link=$5
"$wine/setup"
work=$(mktemp -d)
phone=""
cleanup() {
    [ -n "$phone" ] && kill "$phone" 2>/dev/null && wait "$phone" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail=0
check() {  # check <what> <command...>
    what=$1; shift
    if "$@"; then echo "ok    $what"; else echo "FAIL  $what"; fail=1; fi
}
start_phone() {  # start_phone <phonesim options...>
    rm -f "$link"
    "$phonesim" --link "$link" "$@" >"$work/phone.log" 2>&1 &
    phone=$!
    i=0
    while [ ! -e "$link" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
}
stop_phone() {
    kill "$phone" 2>/dev/null
    wait "$phone" 2>/dev/null
    phone=""
}
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

cp "$firmware/dump-C100XEDB2.bin" "$work/phone.bin"
cp "$firmware/1000k_cs0.s37" "$firmware/mtdb.bin" "$work/"
cp "$bin/download.exe" "$bin/flashread.exe" "$work/"
start_phone --flash "$work/phone.bin" --quiet

cd "$work" || exit 1
SERIAL_TRACE=1 "$wine/run" download.exe mtdb.bin:0x16D0000 /c:0 /f:1000k_cs0.s37 /l /12 >download.log 2>&1
rc=$?
check "download.exe /12 ends with exit code 0 ($rc)" [ $rc -eq 0 ]
check "download.exe opened COM12" grep -q "Opening COM12" download.log
check "download.exe wrote the sector" grep -q "FLASH DOWNLOAD SUCCESSFUL" download.log
check "download.exe says where its trace is" grep -q "Serial trace: download-trace-" download.log
check "the download trace holds the port and the speeds" \
    sh -c 'grep -q "port COM12 opened" download-trace-*.txt && grep -q "=   115200" download-trace-*.txt'

# The phone announces again a second after the end of the session.
SERIAL_TRACE=1 "$wine/run" flashread.exe read 0x16D0000:0x100 part.bin /12 >flashread.log 2>&1
rc=$?
check "flashread.exe /12 ends with exit code 0 ($rc)" [ $rc -eq 0 ]
check "flashread.exe read back what download.exe wrote" sh -c 'head -c 256 mtdb.bin | cmp -s - part.bin'
check "flashread.exe says where its trace is" grep -q "Serial trace: flashread-trace-" flashread.log
stop_phone

mkdir traces
start_phone --flash "$work/phone.bin" --quiet
SERIAL_TRACE=$(winpath "$work/traces")\\ "$wine/run" "$bin/flasher_bench.exe" 12 1 >flasher.log 2>&1
rc=$?
stop_phone
check "flasher.dll flashes three files on COM12 ($rc)" sh -c "[ $rc -eq 0 ] && grep -q 'total' flasher.log"
trace=$(ls traces/flasher-trace-*.txt 2>/dev/null | head -n 1)
check "flasher.dll recorded its trace into the folder the variable names" [ -n "$trace" ]
check "the run's outcome says where the trace is" \
    sh -c "grep -q 'outcome 0, trace .*flasher-trace-' flasher.log"
if [ -n "$trace" ]; then
    check "the flasher's trace holds the port, the fast speed and the end of the run" \
        sh -c "grep -q 'port COM12 opened' '$trace' && grep -q '=   460800' '$trace' && grep -q '41 54 23 23 54 0D 0A' '$trace'"
    rm -f "$link"
    "$phonesim" --link "$link" --replay "$trace" --quiet >replay.log 2>&1 &
    phone=$!
    i=0
    while [ ! -e "$link" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    "$wine/run" "$bin/flasher_bench.exe" 12 1 >flasher2.log 2>&1
    wait "$phone"
    rc=$?
    phone=""
    check "the flasher's trace replays cleanly against the same run ($rc)" \
        sh -c "[ $rc -eq 0 ] && grep -q 'the host sent what the trace holds' replay.log"
    [ $rc -eq 0 ] || cat replay.log
fi
# Download-tool mode: the tool records the trace, at the path the flasher
# hands it (its own folder is removed after the run).
mkdir tooltraces
start_phone --flash "$work/phone.bin" --quiet
SERIAL_TRACE=$(winpath "$work/tooltraces")\\ "$wine/run" "$bin/flasher_bench.exe" 12 0 tool >tool.log 2>&1
rc=$?
stop_phone
trace=$(ls tooltraces/flasher-trace-*.txt 2>/dev/null | head -n 1)
check "in download-tool mode the tool records the trace where the flasher says ($rc)" \
    sh -c "[ $rc -eq 0 ] && [ -n '$trace' ] && grep -q 'serial trace of download' '$trace' && grep -q 'port COM12 opened' '$trace'"
if [ $fail -ne 0 ]; then
    for f in download.log flashread.log flasher.log tool.log phone.log; do echo "---- $f"; tail -n 30 "$f"; done
fi
exit $fail
