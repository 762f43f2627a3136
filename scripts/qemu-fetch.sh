#!/bin/sh
# Puts a qemu-i386 that Wine's 32-bit processes can run under into
# build/qemu/qemu-i386, when the system's is too old (before 8.1), and
# prints one line saying which emulator the 32-bit tier uses.
#
# Wine reserves its address ranges with mmap(MAP_FIXED_NOREPLACE). qemu-i386
# 7.2 (Debian 12's) does not know the flag and treats the address as a hint:
# the reservation lands elsewhere, Wine walks the address space in 64 KiB
# steps under emulation (minutes), and a stray block can cover the page Wine
# needs at 0x7ffe0000 ("failed to map the shared user data: c0000018").
# qemu 8.1 and later honour the flag. Debian 12's backports carry such a
# qemu; its package is unpacked here, for this tree only: the machine's
# package sources and its qemu stay as they are.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
dest=$root/build/qemu
system=/usr/bin/qemu-i386-static

version_of() { "$1" --version 2>/dev/null | sed -n '1s/.*version \([0-9]*\.[0-9]*\).*/\1/p'; }
recent() {  # version >= 8.1
    v=$(version_of "$1")
    [ -n "$v" ] || return 1
    major=${v%%.*}; minor=${v#*.}
    [ "$major" -gt 8 ] || { [ "$major" -eq 8 ] && [ "$minor" -ge 1 ]; }
}

if [ -x "$dest/qemu-i386" ] && recent "$dest/qemu-i386"; then
    echo "qemu: using $dest/qemu-i386 $(version_of "$dest/qemu-i386")"
    exit 0
fi
if [ -x "$system" ] && recent "$system"; then
    echo "qemu: using $system $(version_of "$system")"
    exit 0
fi

# A private apt configuration that knows Debian 12's backports: lists and
# package land under build/qemu, nothing of the machine's apt changes.
work=$dest/apt
rm -rf "$work"
mkdir -p "$work/sources" "$work/lists/partial" "$work/deb"
cat >"$work/sources/backports.sources" <<EOF
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
apt_private() {
    timeout 600 apt-get -q -o Dir::Etc::sourcelist=/dev/null -o Dir::Etc::sourceparts="$work/sources" \
        -o Dir::State::Lists="$work/lists" -o Debug::NoLocking=1 -o APT::Sandbox::User=root "$@"
}
fail() {
    echo "qemu: $1; the 32-bit tier keeps $system $(version_of "$system" || true), under which Wine's 32-bit programs do not start" >&2
    exit 1
}
apt_private update >"$work/update.log" 2>&1 || fail "the backports' package list could not be read (build/qemu/apt/update.log)"
(cd "$work/deb" && apt_private download qemu-user >"$work/download.log" 2>&1) ||
    fail "qemu-user could not be fetched from the backports (build/qemu/apt/download.log)"
deb=$(ls "$work/deb"/qemu-user_*.deb)
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work" ./usr/bin/qemu-i386
mv "$work/usr/bin/qemu-i386" "$dest/qemu-i386"
rm -rf "$work"
recent "$dest/qemu-i386" || fail "the fetched qemu-i386 is $(version_of "$dest/qemu-i386"), not 8.1 or later"
echo "qemu: fetched $dest/qemu-i386 $(version_of "$dest/qemu-i386") from Debian 12's backports"
