#!/bin/sh
# Fuzzes the SMAF parser and synthesizer: engine/fuzz/run.sh [seconds]
# (default 300), seeded with the sample melodies. Any crash or sanitizer
# report stops it with the input saved under build/native/fuzz-smaf/.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-300}
cmake --build "$root/build/native" --target smaf_fuzz >/dev/null
work="$root/build/native/fuzz-smaf"
mkdir -p "$work/corpus"
for f in "$root/tests/samples/smaf/"*.mmf; do
    [ -f "$f" ] && cp "$f" "$work/corpus/" 2>/dev/null || true
done
cd "$work"
exec "$root/build/native/bin/smaf_fuzz" -max_total_time="$seconds" -max_len=65536 \
    -rss_limit_mb=2048 -timeout=20 -print_final_stats=1 corpus
