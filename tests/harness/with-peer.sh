#!/bin/sh
# with-peer.sh <link> <peer command ...> -- <test command ...>
#
# Starts a native serial peer (a simulated phone, say) that publishes its
# pseudo-terminal at <link>, waits up to 10 s for the link, runs the test
# command, stops the peer and returns the test's exit code.
set -u
link=$1; shift
peer=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    peer="$peer '$(printf %s "$1" | sed "s/'/'\\\\''/g")'"
    shift
done
[ $# -gt 0 ] && shift
rm -f "$link"
log="$link.log"
# The peer's output goes to a file (printed when the test fails), so that
# nothing but the test holds the caller's output open.
eval "exec $peer" >"$log" 2>&1 &
pid=$!
i=0
while [ ! -e "$link" ]; do
    i=$((i + 1))
    if [ $i -gt 100 ] || ! kill -0 $pid 2>/dev/null; then
        echo "with-peer: the peer did not publish $link" >&2
        kill $pid 2>/dev/null
        cat "$log"
        exit 1
    fi
    sleep 0.1
done
"$@"
rc=$?
kill $pid 2>/dev/null
wait $pid 2>/dev/null
if [ $rc -ne 0 ] && [ -s "$log" ]; then
    echo "---- peer output ($log)"
    cat "$log"
fi
exit $rc
