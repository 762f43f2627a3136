#!/bin/sh
# Regression run of one fuzz target: every file of its committed corpus and
# findings folders once (no fuzzing). Used by the tests fuzz_<name>.
# fuzz-replay.sh <fuzzer> <folder>...
set -e
fuzzer=$1
shift
list=$(mktemp)
trap 'rm -f "$list"' EXIT
for d in "$@"; do
    [ -d "$d" ] && find "$d" -type f ! -name '.*' ! -name '*.md' >>"$list"
done
count=$(wc -l <"$list")
if [ "$count" -eq 0 ]; then
    echo "no inputs in $*" >&2
    exit 1
fi
# A sanitizer report or crash ends the program with a non-zero code; its
# output names the input.
xargs -d '\n' "$fuzzer" -timeout=20 -rss_limit_mb=2048 <"$list" >"$list.log" 2>&1 || {
    status=$?
    grep -v '^Running: \|^Executed ' "$list.log" | tail -n 60 >&2
    rm -f "$list.log"
    exit $status
}
rm -f "$list.log"
echo "$count inputs of $(basename "$fuzzer") ran clean"
