#!/bin/sh
# Installs what the build and the tests need on a Debian 12 machine, once:
# later runs only check. Needs root or sudo for the first run.
set -e
# fonts-wine: Wine's Tahoma, the face of the melody manager's windows;
# fonts-liberation: the faces Wine substitutes for the other common ones.
# clang and libFuzzer's runtime (libclang-rt-dev) build the fuzz targets,
# whose corpora the tests replay; llvm's symbolizer names a finding's lines.
packages="cmake ninja-build g++ make python3 file util-linux procps googletest
g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 wine64 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
xvfb xauth x11-utils xdotool imagemagick socat srecord icoutils sox
fonts-wine fonts-liberation
clang libclang-rt-dev llvm"

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
echo "setup: installing:$missing" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
