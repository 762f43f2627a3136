#!/bin/sh
# How this machine runs 32-bit x86 (i386) programs, such as Wine's 32-bit
# loader that starts the shipped 32-bit Windows programs:
#
#   i386.sh native    exit 0 when they run natively (and no emulator has
#                     been registered for them, nor emulation asked for)
#   i386.sh mode      prints one word:
#                       native    - the processor runs them;
#                       private   - qemu-i386 can be registered in a
#                                   private user and mount namespace, which
#                                   `run` does (Linux 6.7 and later); nothing
#                                   changes for the rest of the machine;
#                       emulated  - qemu-i386 is registered for the whole
#                                   machine (binfmt_misc);
#                       none      - they cannot run here
#   i386.sh run CMD…  runs CMD where 32-bit programs start (in the private
#                     namespace when the mode is "private"); exit code 77
#                     when they cannot run here
#   i386.sh emulator  prints the emulator `run` registers and its version
#   i386.sh register  registers qemu-i386 for the whole machine (root only;
#                     mounts binfmt_misc when it is not mounted): the way
#                     for kernels without private binfmt_misc namespaces
#
# SUITE_I386=emulate makes a machine that runs 32-bit code natively go
# through the emulator all the same (mode "private"): binfmt_misc entries
# are consulted before the kernel's own ELF loader, so the emulated path can
# be tried anywhere.
#
# The emulator: SUITE_QEMU_I386 when set, else build/qemu/qemu-i386 (a
# qemu-i386 of 8.1 or later that scripts/setup.sh fetches when the system's
# is older), else the system's qemu-i386-static. Wine reserves its address
# ranges with MAP_FIXED_NOREPLACE; older qemu-i386 passes that flag on as a
# mere hint, and Wine's 32-bit processes then hang or fail (tests/README.md, "The
# 32-bit tier").
#
# The i386 ELF header that binfmt_misc matches, and the "F" flag, which
# opens the emulator once at registration so that it serves every mount
# namespace and chroot.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
loader=/usr/lib/wine/wine
if [ -n "${SUITE_QEMU_I386:-}" ]; then
    qemu=$SUITE_QEMU_I386
elif [ -x "$root/build/qemu/qemu-i386" ]; then
    qemu=$root/build/qemu/qemu-i386
else
    qemu=/usr/bin/qemu-i386-static
fi
binfmt=/proc/sys/fs/binfmt_misc
rule=':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$qemu"':F'

# An enabled binfmt_misc entry that hands i386 programs to qemu.
registered() {
    [ -d "$binfmt" ] || return 1
    for entry in "$binfmt"/*; do
        case ${entry##*/} in register | status) continue ;; esac
        [ -f "$entry" ] || continue
        if grep -qx enabled "$entry" 2>/dev/null && grep -q '^interpreter .*qemu-i386' "$entry" 2>/dev/null; then
            return 0
        fi
    done
    return 1
}

loader_starts() { "$loader" --version >/dev/null 2>&1; }

forced() { [ "${SUITE_I386:-}" = emulate ]; }

# Runs "$@" in a new user and mount namespace with its own binfmt_misc,
# where qemu-i386 is registered.
in_private() {
    unshare --user --map-root-user --mount sh -c '
        mount -t binfmt_misc binfmt_misc "$1" 2>/dev/null || exit 97
        printf "%s" "$2" >"$1/register" 2>/dev/null || exit 98
        shift 2
        exec "$@"' sh "$binfmt" "$rule" "$@"
}

private_works() {
    [ -x "$qemu" ] && command -v unshare >/dev/null && in_private "$loader" --version >/dev/null 2>&1
}

mode() {
    if ! forced && loader_starts && ! registered; then
        echo native
    elif private_works; then
        echo private
    elif ! forced && loader_starts; then
        echo emulated
    else
        echo none
    fi
}

case ${1:-} in
    native)
        ! forced && loader_starts && ! registered ;;
    mode)
        mode ;;
    run)
        shift
        case $(mode) in
            native | emulated) exec "$@" ;;
            private) in_private "$@" ;;
            *) echo "i386: this machine cannot run 32-bit x86 programs" >&2; exit 77 ;;
        esac ;;
    emulator)
        if [ -x "$qemu" ]; then
            echo "$qemu $("$qemu" --version | sed -n '1s/.*version \([0-9.]*\).*/\1/p')"
        else
            echo "$qemu (missing)"
        fi ;;
    register)
        [ -x "$qemu" ] || { echo "i386: $qemu is missing (package qemu-user-static)" >&2; exit 1; }
        registered && exit 0
        if [ ! -e "$binfmt/register" ]; then
            mount -t binfmt_misc binfmt_misc "$binfmt"
        fi
        printf '%s' "$rule" >"$binfmt/register" ;;
    *)
        echo "usage: i386.sh native | mode | run CMD... | emulator | register" >&2
        exit 2 ;;
esac
