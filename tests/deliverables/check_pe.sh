#!/bin/sh
# check_pe.sh <bin folder>: the deliverables are 32-bit PE files and
# flasher.dll exports InitFlash and FlashFile undecorated.
set -u
bin=$1
fail=0
for f in melodies.exe flasher.dll download.exe; do
    if ! file "$bin/$f" | grep -q 'PE32 .*Intel 80386'; then
        echo "not a PE32 (Intel 80386) file: $f: $(file -b "$bin/$f")"
        fail=1
    fi
done
exports=$(i686-w64-mingw32-objdump -p "$bin/flasher.dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p')
for name in InitFlash FlashFile; do
    if ! printf '%s\n' "$exports" | grep -Eq "\] $name\$"; then
        echo "flasher.dll does not export $name undecorated"
        fail=1
    fi
done
exit $fail
