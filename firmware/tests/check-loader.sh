#!/bin/sh
# Checks the flash loader file the flasher carries.
#   check-loader.sh <mkfirmware> <loader file>
# Any loader: srecord's reader, which verifies every record checksum and the
# record count, must load it, and every line ends in CR LF.
# The stand-in (its first record is the ARM "branch to itself" instruction):
# it must equal what the generator writes, have the shape the download tool
# and the flasher expect (951 lines, 73,986 bytes, S0, 948 S2, S5, S8) and
# load exactly 30,328 bytes of FE FF FF EA at 0x400000, starting there.
# A genuine loader put in place by a user gets the first checks only.
set -eu
mkfirmware=$1
file=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-loader: $*" >&2; exit 1; }

srec_info "$file" >"$work/info" 2>&1 || { cat "$work/info"; fail "srec_info rejects $file"; }
srec_cat "$file" -o "$work/program.bin" -binary || fail "srec_cat cannot read $file"
lines=$(wc -l <"$file")
[ "$(grep -c "$(printf '\r')\$" "$file")" -eq "$lines" ] || fail "not every line ends in CR LF"

if ! sed -n 2p "$file" | grep -q '^S224400000\(FEFFFFEA\)\{8\}'; then
    echo "check-loader: $file is not the stand-in; it is a valid S-record file"
    exit 0
fi

"$mkfirmware" loader "$work/fresh.s37"
cmp "$work/fresh.s37" "$file" || fail "$file differs from the generator's output"

[ "$(wc -c <"$file")" -eq 73986 ] || fail "size $(wc -c <"$file"), expected 73986"
[ "$lines" -eq 951 ] || fail "$lines lines, expected 951"
tr -d '\r' <"$file" >"$work/lf.s37"
[ "$(sed -n 1p "$work/lf.s37")" = S00D00002D2D726F6F742E733337C9 ] || fail "wrong S0 record"
[ "$(sed -n 950p "$work/lf.s37")" = S50303B445 ] || fail "wrong S5 record"
[ "$(sed -n 951p "$work/lf.s37")" = S804400000BB ] || fail "wrong S8 record"
[ "$(sed -n '2,948p' "$work/lf.s37" | grep -c '^S224[0-9A-F]\{72\}$')" -eq 947 ] ||
    fail "records 2..948 are not S2 records of 32 data bytes"
sed -n 949p "$work/lf.s37" | grep -q '^S21C[0-9A-F]\{56\}$' || fail "last S2 record is not 24 bytes"

grep -q 'Header: "--root.s37"' "$work/info" || { cat "$work/info"; fail "header text"; }
grep -q 'Execution Start Address: 0*400000$' "$work/info" || { cat "$work/info"; fail "start address"; }
grep -Eq 'Data: +400000 - 407677$' "$work/info" || { cat "$work/info"; fail "data range"; }
srec_cat "$file" -offset -0x400000 -o "$work/program.bin" -binary
[ "$(wc -c <"$work/program.bin")" -eq 30328 ] || fail "program is not 30328 bytes"
# 7582 times FE FF FF EA.
awk 'BEGIN { for (i = 0; i < 7582; i++) printf "\376\377\377\352" }' >"$work/expected.bin"
cmp "$work/program.bin" "$work/expected.bin" || fail "program is not all FE FF FF EA"
echo "check-loader: $file is the stand-in loader"
