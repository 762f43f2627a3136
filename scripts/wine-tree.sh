#!/bin/sh
# Prints the Windows build tree whose programs the Windows tests run under
# Wine: win32 where the processor runs 32-bit x86 code itself (wine32), else
# win64 (wine64). A 32-bit loader that starts only through an emulator
# (qemu-i386) does not count: that is for the small 32-bit tier of the shipped
# programs (scripts/test.sh), far too slow for the main tests.
if "$(dirname "$0")/i386.sh" native; then
    echo win32
else
    echo win64
fi
