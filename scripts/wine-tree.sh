#!/bin/sh
# Prints the Windows build tree whose programs this machine can run under
# Wine: win32 where 32-bit x86 code runs (wine32), else win64 (wine64).
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
    echo win32
else
    echo win64
fi
