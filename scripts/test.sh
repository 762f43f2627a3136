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

echo "== native tests"
(cd "$root/build/native" && ctest -j "$jobs" --output-on-failure --output-junit ctest-junit.xml)

if [ "$wine_tree" = win64 ]; then
    echo "== shipped 32-bit deliverables (this machine cannot run 32-bit x86 code)"
    (cd "$root/build/win32" && ctest -j "$jobs" --output-on-failure --output-junit ctest-junit.xml)
fi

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

tree_dirs=""
for tree in $trees; do tree_dirs="$tree_dirs $root/build/$tree"; done
python3 "$root/scripts/summarize.py" $tree_dirs
