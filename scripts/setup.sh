#!/bin/sh
# Installs what the build and the tests need on a Debian 12 machine, once:
# later runs only check. Needs root or sudo for the first run.
#
# Then it sets up the 32-bit tier of the tests, which runs the shipped 32-bit
# programs themselves (scripts/i386.sh): natively where the processor runs
# 32-bit x86 code; elsewhere through qemu-i386 (package qemu-user-static),
# registered in a private namespace where the kernel allows that, else for
# the whole machine (root only). It prints one line saying which, or that
# the tier is skipped. Emulated, it makes sure the emulator is one that
# Wine's 32-bit processes start under (scripts/qemu-fetch.sh).
set -e
here=$(cd "$(dirname "$0")" && pwd)
# fonts-wine: Wine's Tahoma, the face of the melody manager's windows;
# fonts-liberation: the faces Wine substitutes for the other common ones.
# clang and libFuzzer's runtime (libclang-rt-dev) build the fuzz targets,
# whose corpora the tests replay; llvm's symbolizer names a finding's lines.
# clang-tidy checks names and function sizes (scripts/tidy.sh).
# ccache keeps compiled objects between builds and between clones.
packages="cmake ninja-build g++ make python3 file util-linux procps googletest
g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 wine64 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
xvfb xauth x11-utils xdotool imagemagick socat srecord icoutils sox
fonts-wine fonts-liberation
clang libclang-rt-dev llvm clang-tidy ccache"
# The converter's audio half: libmpg123 decodes MP3 natively; ffmpeg is the
# independent decoder its tests check our ADPCM files against.
packages="$packages libmpg123-dev ffmpeg"

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
updated=0
install() {
    echo "setup: installing:$*" >&2
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $sudo dpkg --add-architecture i386
    fi
    if [ $updated = 0 ]; then
        $sudo apt-get update -qq
        updated=1
    fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

# The converter's MIDI tests: real MIDI files made by others (openmsx), an
# independent renderer with a General MIDI sound font, numpy for the chroma
# measure.
packages="$packages fluidsynth timgm6mb-soundfont openttd-openmsx python3-numpy"

missing=""
for p in $packages; do
    installed "$p" || missing="$missing $p"
done
# shellcheck disable=SC2086
[ -z "$missing" ] || install $missing

mode=$("$here/i386.sh" mode)
if [ "$mode" = none ] && ! installed qemu-user-static; then
    install qemu-user-static || true
    mode=$("$here/i386.sh" mode)
fi
# Emulated, the tier needs a qemu-i386 that Wine's 32-bit processes start
# under (scripts/qemu-fetch.sh says why); a failure here is reported again,
# with its reason, by the tier's start check.
if [ "$mode" != native ] && [ -x /usr/bin/qemu-i386-static ]; then
    "$here/qemu-fetch.sh" >&2 || true
    mode=$("$here/i386.sh" mode)
fi
if [ "$mode" = none ] && [ "$(id -u)" -eq 0 ] && [ -x /usr/bin/qemu-i386-static ]; then
    "$here/i386.sh" register 2>/dev/null || true
    mode=$("$here/i386.sh" mode)
fi
emulator=$("$here/i386.sh" emulator)
case $mode in
    native) echo "setup: 32-bit tier: the shipped 32-bit programs run natively" >&2 ;;
    private) echo "setup: 32-bit tier: the shipped 32-bit programs run under $emulator (private binfmt_misc namespace; slow)" >&2 ;;
    emulated) echo "setup: 32-bit tier: the shipped 32-bit programs run under the machine's registered qemu-i386 (slow)" >&2 ;;
    *) echo "setup: 32-bit tier SKIPPED: this machine cannot run 32-bit x86 programs (no native support, no qemu-i386 registration possible)" >&2 ;;
esac
