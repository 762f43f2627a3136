#!/bin/sh
# Builds the release package dist/c100-melody-suite-<version>-win32.zip: the
# shipped 32-bit programs (build/win32) with the licence and the owner's
# guide, in one folder of the package's name. Nothing made for the
# simulated phone goes in (no sector images, patch files, dumps or loader
# files: an owner makes theirs from their own phone, see the guide).
#
#   scripts/package.sh [--no-build] [--bin DIR] [--out DIR]
#
# --no-build  package what build/win32 holds (default: build it first)
# --bin DIR   the folder of the 32-bit programs (default build/win32/bin)
# --out DIR   where the zip goes (default dist/)
# Prints the path of the zip.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=1
bin="$root/build/win32/bin"
out="$root/dist"
while [ $# -gt 0 ]; do
    case $1 in
        --no-build) build=0 ;;
        --bin) bin=$2; shift ;;
        --out) out=$2; shift ;;
        *) echo "package: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done

# The programs of the package (tests/package/check-package.sh expects the
# same); a program that joins the suite is one more name here.
programs="melodies.exe flasher.dll download.exe ma3syn.dll flashread.exe mmfconv.exe"

if [ $build = 1 ]; then
    "$root/scripts/setup.sh"
    "$root/scripts/build.sh" >/dev/null
fi
for p in $programs; do
    if [ ! -f "$bin/$p" ]; then
        echo "package: $bin/$p is missing; build first (scripts/build.sh)" >&2
        exit 1
    fi
done

version=$(tr -d ' \r\n' <"$root/VERSION")
name="c100-melody-suite-$version-win32"
mkdir -p "$out"
zip="$(cd "$out" && pwd)/$name.zip"
# Text files with Windows line ends; every entry dated the same, so the
# same programs give the same zip.
python3 - "$zip" "$name" "$bin" "$root" $programs <<'EOF'
import os, sys, zipfile

zip_path, name, bin_dir, root, programs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
stamp = (2026, 1, 1, 0, 0, 0)

def text(path):
    with open(path, "rb") as f:
        return f.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")

entries = [(p, open(f"{bin_dir}/{p}", "rb").read()) for p in programs]
entries += [("LICENSE.txt", text(f"{root}/LICENSE")), ("GUIDE.txt", text(f"{root}/docs/owners-guide.txt"))]
tmp = zip_path + ".part"
with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
    for entry, data in entries:
        info = zipfile.ZipInfo(f"{name}/{entry}", stamp)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.external_attr = 0o644 << 16
        z.writestr(info, data)
os.replace(tmp, zip_path)
EOF
echo "$zip"
