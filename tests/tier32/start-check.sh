#!/bin/sh
# The 32-bit tier's start check: runs the tier's smallest 32-bit program in
# the tree's Wine prefix, within a bound, before any case runs (the cases
# require it, so they count as failed, not skipped, when it fails). On
# failure it prints one line with the reason and where the details are.
#   start-check.sh WINE_DIR PROGRAM SCRIPTS_DIR [SECONDS]
wine_dir=$1 program=$2 scripts=$3 bound=${4:-600}
. "$wine_dir/env"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
mode=$("$scripts/i386.sh" mode)
emulator=$("$scripts/i386.sh" emulator)
[ "$mode" = native ] && how="natively" || how="through $emulator ($mode)"
started=$(date +%s)
# A set-up that failed in this run (scripts/test.sh starts it early) is not
# tried a second time here: its reason is the answer.
if [ -f "$WINEPREFIX.setup-failed" ]; then
    why=$(cat "$WINEPREFIX.setup-failed")
    rc=1
else
    timeout "$bound" "$wine_dir/run" "$program" >"$out" 2>&1
    rc=$?
    why=$(sed -n 's/^wine: //p' "$out" | grep -v '^creating the prefix' | tail -n 1)
fi
took=$(($(date +%s) - started))
if [ $rc -eq 0 ] && grep -q 'a 32-bit program started' "$out"; then
    echo "tier32: a 32-bit program starts $how, in $took s"
    exit 0
fi
# The reason: what the prefix's set-up said, else how the program ended.
if [ -z "$why" ]; then
    if [ $rc -eq 124 ]; then
        why="the program did not end within $bound s"
    else
        why="the program ended with exit code $rc: $(head -n 1 "$out")"
    fi
fi
case $emulator in
    *" 7."* | *" 6."* | *" 5."*) why="$why; $emulator is older than 8.1, under which Wine's 32-bit processes cannot reserve their memory (scripts/qemu-fetch.sh)" ;;
esac
log=$wine_dir/start-check.log
cp "$out" "$log"
echo "tier32: the shipped 32-bit programs cannot start $how: $why (log: $log)"
exit 1
