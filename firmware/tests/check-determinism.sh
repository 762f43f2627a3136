#!/bin/sh
# The stand-in firmware data is deterministic: two runs of the generator
# write identical files, and they equal what the build wrote.
#   check-determinism.sh <mkfirmware> <loader file> <build output folder>
set -eu
mkfirmware=$1
loader=$2
built=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$mkfirmware" all "$work/a" "$loader"
"$mkfirmware" all "$work/b" "$loader"
diff -r "$work/a" "$work/b" || { echo "check-determinism: two runs differ" >&2; exit 1; }
diff -r -x '.generated' "$work/a" "$built" ||
    { echo "check-determinism: the build output is stale or differs" >&2; exit 1; }
echo "check-determinism: $(find "$work/a" -type f | wc -l) files, identical in both runs and the build"
