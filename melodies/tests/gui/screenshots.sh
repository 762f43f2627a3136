#!/bin/sh
# Takes screenshots of every window of the melody manager (under Xvfb, from
# the GUI test program) and puts them as PNG files into docs/screenshots.
# Rerun after changing a window: melodies/tests/gui/screenshots.sh
set -e
root=$(cd "$(dirname "$0")/../../.." && pwd)
tree=$("$root/scripts/wine-tree.sh")
cmake --build "$root/build/$tree" --target gui_test >/dev/null
bin="$root/build/$tree/bin"
rm -rf "$bin/screenshots"
(cd "$bin" && xvfb-run -a -s '-screen 0 1280x1024x24' ../wine/run ./gui_test.exe --gtest_filter='Screens.*' >/dev/null)
mkdir -p "$root/docs/screenshots"
for f in "$bin/screenshots/"*.bmp; do
    name=$(basename "$f" .bmp)
    convert "$f" "$root/docs/screenshots/$name.png"
    echo "docs/screenshots/$name.png"
done
