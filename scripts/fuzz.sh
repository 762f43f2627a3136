#!/bin/bash
# Fuzzes every parser that takes outside bytes, one target after another:
#   scripts/fuzz.sh [seconds] [name...]
# seconds per target (default 60); names pick targets (default all; the list
# is build/native/fuzz/targets.txt: name, seed corpus, findings, max length).
# Each target starts from its committed seed corpus and grows a working
# corpus under build/native/fuzz/work/<name>/. A crash or sanitizer report
# ends that target with the input saved there as crash-*/leak-*/timeout-*;
# copy it into the target's findings folder so the tests replay it for good.
# FUZZ_MERGE=1 afterwards adds the inputs that reach new code to the
# committed seed corpus. FUZZ_JOBS=2 runs two targets at a time.
# It runs at the lowest priority (nice 19): the machine stays usable.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
build="$root/build/native"
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target fuzzers >/dev/null
list="$build/fuzz/targets.txt"
work="$build/fuzz/work"
mkdir -p "$work"
jobs=${FUZZ_JOBS:-1}

run_one() {  # name corpus findings max_len
    name=$1 corpus=$2 findings=$3 max_len=$4
    dir="$work/$name"
    mkdir -p "$dir/corpus"
    cp -n "$corpus"/* "$dir/corpus/" 2>/dev/null || true
    [ -d "$findings" ] && cp -n "$findings"/* "$dir/corpus/" 2>/dev/null || true
    log="$dir/fuzz.log"
    set +e
    (cd "$dir" && nice -n 19 "$build/bin/fuzz/$name" -max_total_time="$seconds" -max_len="$max_len" \
        -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/" "$dir/corpus") >"$log" 2>&1
    status=$?
    set -e
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
    files=$(ls "$dir/corpus" | wc -l)
    if [ "$status" -eq 0 ]; then verdict="no finding"; else verdict="FINDING (exit $status), see $log"; fi
    printf '%-22s %6ss %10s runs  cov %5s  corpus %5s  rss %4s MB  %s\n' \
        "$name" "$seconds" "${execs:-?}" "${cov:-?}" "$files" "${rss:-?}" "$verdict"
    if [ "$status" -eq 0 ] && [ "${FUZZ_MERGE:-0}" = 1 ]; then
        "$build/bin/fuzz/$name" -merge=1 -max_len="$max_len" "$corpus" "$dir/corpus" >"$dir/merge.log" 2>&1
    fi
    return "$status"
}

failed=0
running=0
while read -r name corpus findings max_len; do
    if [ $# -gt 0 ]; then
        case " $* " in *" $name "*) ;; *) continue ;; esac
    fi
    if [ "$jobs" -gt 1 ]; then
        run_one "$name" "$corpus" "$findings" "$max_len" &
        running=$((running + 1))
        if [ "$running" -ge "$jobs" ]; then
            wait -n 2>/dev/null || failed=1
            running=$((running - 1))
        fi
    else
        run_one "$name" "$corpus" "$findings" "$max_len" || failed=1
    fi
done <"$list"
while [ "$running" -gt 0 ]; do
    wait -n 2>/dev/null || failed=1
    running=$((running - 1))
done
exit $failed
