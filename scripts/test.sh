#!/bin/sh
# Runs every test: installs what is missing, builds the trees, runs the
# native tests and the Windows tests (under Wine, on a private Xvfb display),
# and ends with one line "N passed, N failed" over all trees.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
set +e
jobs=${JOBS:-2}
wine_tree=$("$root/scripts/wine-tree.sh")
trees="native win32"
[ "$wine_tree" = win64 ] && trees="$trees win64"
for tree in $trees; do
    rm -f "$root/build/$tree/test-results/"*.xml "$root/build/$tree/ctest-junit.xml"
done

# The 32-bit tier of an emulating machine runs in a Wine prefix of its own,
# whose creation goes through the emulator too: it starts now, beside the
# native tests.
i386_mode=native
if [ "$wine_tree" = win64 ]; then
    i386_mode=$("$root/scripts/i386.sh" mode)
    if [ "$i386_mode" != none ] && [ "${TIER32:-1}" != 0 ]; then
        "$root/scripts/i386.sh" run "$root/build/win32/wine/setup" >"$root/build/win32/wine-setup.log" 2>&1 &
        tier_setup=$!
    fi
fi

# The native tests run one at a time beside the Windows tests (those wait
# on Wine and on line time more than they compute); their output follows
# the Windows tests'.
native_log="$root/build/native/ctest.log"
(cd "$root/build/native" && ctest -j 1 --output-on-failure --output-junit ctest-junit.xml) >"$native_log" 2>&1 &
native_tests=$!

echo "== Windows tests under Wine ($wine_tree)"
"$root/build/$wine_tree/wine/setup"
. "$root/build/$wine_tree/wine/env"
# One Wine server for the whole run instead of one per test program.
suite_start_server 60
# One at a time: the programs share one Wine desktop, one program folder
# (cfg.ini, mel.ini beside melodies.exe) and the Wine registry, and several
# find their windows by caption.
(cd "$root/build/$wine_tree" &&
    xvfb-run -a -s '-screen 0 1280x1024x24' \
        ctest -j 1 --output-on-failure --output-junit ctest-junit.xml)
"$WINESERVER" -k >/dev/null 2>&1

wait "$native_tests"
echo "== native tests"
cat "$native_log"

if [ "$wine_tree" = win64 ]; then
    # The shipped 32-bit files: their checks and the 32-bit tier, one
    # program at a time in the tree's own prefix and Wine server.
    if [ "$i386_mode" = none ] || [ "${TIER32:-1}" = 0 ]; then
        echo "== shipped 32-bit deliverables; the 32-bit tier is SKIPPED: $([ "$i386_mode" = none ] &&
            echo "this machine cannot run 32-bit x86 programs" || echo "TIER32=0")"
        (cd "$root/build/win32" && ctest -j "$jobs" -LE tier32 --output-on-failure --output-junit ctest-junit.xml)
    else
        echo "== shipped 32-bit deliverables and the 32-bit tier (32-bit code through qemu-i386: slow)"
        # A set-up that failed says why in its last line; the tier's start
        # check (the first case) then fails with the reason, and the cases
        # that need it count as failed.
        wait "$tier_setup" || echo "== the 32-bit tier's prefix set-up failed: $(tail -n 1 "$root/build/win32/wine-setup.log")"
        tier_start=$(date +%s)
        # A bound for the whole tier (TIER32_MINUTES, default 20): cases
        # still running then are stopped and count as failed.
        stop=$(date -d "+${TIER32_MINUTES:-20} min" +%H:%M:%S)
        "$root/scripts/i386.sh" run sh -c '
            . "$1/wine/env"
            "$WINESERVER" -p 60 >/dev/null 2>&1
            cd "$1" && xvfb-run -a -s "-screen 0 1280x1024x24" \
                ctest -j 1 --stop-time "$2" --output-on-failure --output-junit ctest-junit.xml
            rc=$?
            "$WINESERVER" -k >/dev/null 2>&1
            exit $rc' sh "$root/build/win32" "$stop"
        echo "== the 32-bit tier took $(($(date +%s) - tier_start)) s"
    fi
fi

tree_dirs=""
for tree in $trees; do tree_dirs="$tree_dirs $root/build/$tree"; done
python3 "$root/scripts/summarize.py" $tree_dirs
