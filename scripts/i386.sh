#!/bin/sh
# How this machine runs 32-bit x86 (i386) programs, such as Wine's 32-bit
# loader that starts the shipped 32-bit Windows programs:
#
#   i386.sh native    exit 0 when they run natively (and no emulator has
#                     been registered for them)
#   i386.sh mode      prints one word:
#                       native    - the processor runs them;
#                       emulated  - qemu-i386 is registered for the whole
#                                   machine (binfmt_misc);
#                       private   - qemu-i386 can be registered in a
#                                   private user and mount namespace, which
#                                   `run` does (Linux 6.7 and later); nothing
#                                   changes for the rest of the machine;
#                       none      - they cannot run here
#   i386.sh run CMD…  runs CMD where 32-bit programs start (in the private
#                     namespace when the mode is "private"); exit code 77
#                     when they cannot run here
#   i386.sh register  registers qemu-i386 for the whole machine (root only;
#                     mounts binfmt_misc when it is not mounted): the way
#                     for kernels without private binfmt_misc namespaces
#
# The i386 ELF header that binfmt_misc matches, and the "F" flag, which
# opens the emulator once at registration so that it serves every mount
# namespace and chroot.
set -eu
loader=/usr/lib/wine/wine
qemu=/usr/bin/qemu-i386-static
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

# Runs "$@" in a new user and mount namespace with its own binfmt_misc,
# where qemu-i386 is registered.
in_private() {
    unshare --user --map-root-user --mount sh -c '
        mount -t binfmt_misc binfmt_misc "$1" 2>/dev/null || exit 97
        printf "%s" "$2" >"$1/register" 2>/dev/null || exit 98
        shift 2
        exec "$@"' sh "$binfmt" "$rule" "$@"
}

mode() {
    if loader_starts; then
        if registered; then echo emulated; else echo native; fi
    elif [ -x "$qemu" ] && command -v unshare >/dev/null && in_private "$loader" --version >/dev/null 2>&1; then
        echo private
    else
        echo none
    fi
}

case ${1:-} in
    native)
        loader_starts && ! registered ;;
    mode)
        mode ;;
    run)
        shift
        case $(mode) in
            native | emulated) exec "$@" ;;
            private) in_private "$@" ;;
            *) echo "i386: this machine cannot run 32-bit x86 programs" >&2; exit 77 ;;
        esac ;;
    register)
        [ -x "$qemu" ] || { echo "i386: $qemu is missing (package qemu-user-static)" >&2; exit 1; }
        registered && exit 0
        if [ ! -e "$binfmt/register" ]; then
            mount -t binfmt_misc binfmt_misc "$binfmt"
        fi
        printf '%s' "$rule" >"$binfmt/register" ;;
    *)
        echo "usage: i386.sh native | mode | run CMD... | register" >&2
        exit 2 ;;
esac
