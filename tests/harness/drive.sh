# Sourced by the scripts that run melodies.exe under Wine beside a simulated
# phone: the real-input smoke run, the 32-bit tier's flash run and the demo.
#
# The sourcing script sets
#   harness   this folder (tests/harness)
#   tag       the prefix of its messages
#   work      its scratch folder (logs, the phone's report, a screen shot)
#   wine_dir  the Wine tree's folder (run, env, ports/)
# and, to let fail() stop a Wine server that outlives the script (an
# emulated program does), kill_wine_on_fail=1.
# The processes started here: sim (phonerun.py keeping the phone), xvfb,
# app (melodies.exe).
sim="" xvfb="" app=""

# Exits when one of the named programs is missing.
need_tools() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$tag: $tool is missing" >&2; exit 1; }
    done
}

# Stops whatever is still running; safe under set -e.
stop_all() {
    if [ -n "$app" ]; then kill "$app" 2>/dev/null || true; fi
    if [ -n "$sim" ]; then kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null || true; fi
    if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
}

# Says why, keeps a screen shot, stops everything, shows the logs, exits 1.
fail() {
    echo "$tag: $*" >&2
    if [ -n "$xvfb" ] && command -v import >/dev/null; then
        import -window root "$work/screen.png" 2>/dev/null && echo "$tag: the screen is in $work/screen.png" >&2
    fi
    stop_all
    if [ "${kill_wine_on_fail:-0}" = 1 ]; then
        (. "$wine_dir/env" && "$WINESERVER" -k) >/dev/null 2>&1
    fi
    echo "---- melodies.exe"; cat "$work/melodies.log" 2>/dev/null
    echo "---- phone log"; cat "$work/phonesim.log" 2>/dev/null
    echo "---- report"; cat "$work/report.txt" 2>/dev/null
    exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
within() {
    limit=$1; shift
    n=0
    until "$@" >/dev/null 2>&1; do
        n=$((n + 1)); [ $n -gt "$limit" ] && return 1; sleep 1
    done
}

# Waits up to $2 seconds for process $1 to end.
ended_within() {
    n=0
    while kill -0 "$1" 2>/dev/null; do
        n=$((n + 1)); [ $n -gt "$2" ] && return 1; sleep 1
    done
}

windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

# The settings of a test's program folder: no autoplay, firmware C100XEDB2,
# COM<port>, the file browser on folder $2 (a Windows path), and SIMPHONE=1:
# the folder drives the simulated phone, so its stand-in sector images may
# be flashed.
write_test_cfg() {
    printf '[CONFIG]\r\nwarn=1\r\nSIMPHONE=1\r\nautoplay=0\r\nFW=1\r\nCOM=%d\r\ndir=%s\r\n[FORM]\r\nmax=0\r\nwidth=900\r\nheight=650\r\n' \
        $(($1 - 1)) "$2" >"$work/cfg.ini"
}

# start_phone <phonesim> <port n> <flash image> <report> <log> [more options]:
# the simulated phone on COM<n> of the Wine prefix (or, when <port n> is a
# path, on a pseudo-terminal linked there for a native program), its output
# in <log>,
# kept by phonerun.py until stop_phone. Returns 1 when it has not published
# its link within 10 s or has ended (phonerun says which); phonerun's
# "ready" comes through a named pipe beside the log.
start_phone() {
    case $2 in
    */*) link=$2 ;;
    *) link="$wine_dir/ports/com$2" ;;
    esac
    phonesim=$1 flash=$3 report=$4 log=$5
    shift 5
    ready="$log.ready"
    rm -f "$ready"
    mkfifo "$ready" || return 1
    python3 "$harness/phonerun.py" --link "$link" --log "$log" -- \
        "$phonesim" --link "$link" --flash "$flash" --report "$report" "$@" >"$ready" &
    sim=$!
    state=""
    read -r state <"$ready" || true
    rm -f "$ready"
    [ "$state" = ready ]
}

# start_stock_phone <phonesim> <firmware dir> <port n>: the phone on COM<n>
# with a copy of the stock C100XEDB2 dump ($work/flash.bin), its report and
# log in $work; fails the run when it does not start.
start_stock_phone() {
    cp "$2/dump-C100XEDB2.bin" "$work/flash.bin"
    start_phone "$1" "$3" "$work/flash.bin" "$work/report.txt" "$work/phonesim.log" ||
        fail "the phone did not start"
}

# copy_smallest_demo <firmware dir> <file>: the smallest demo melody there,
# copied (a long one would stop at the 84-second notice).
copy_smallest_demo() {
    tune=$(ls -S "$1/demo/"*.mmf 2>/dev/null | tail -n 1)
    [ -f "$tune" ] || fail "no demo melody in $1/demo"
    cp "$tune" "$2"
}

# Stops the phone; phonerun.py returns once the phone has written its report.
stop_phone() { kill "$sim"; wait "$sim" 2>/dev/null; sim=""; }

# A private Xvfb on the first free display from $1 up; sets DISPLAY.
start_xvfb() {
    d=$1
    while [ -e "/tmp/.X$d-lock" ]; do d=$((d + 1)); done
    Xvfb ":$d" -screen 0 1280x1024x24 >/dev/null 2>&1 &
    xvfb=$!
    export DISPLAY=":$d"
    sleep 1
}

# melodies.exe from the program folder $work, its output in melodies.log.
start_app() {
    (cd "$work" && exec "$wine_dir/run" "$work/melodies.exe") >"$work/melodies.log" 2>&1 &
    app=$!
}

# probe.exe (set probe_exe) answers where a control is or what it shows.
probe() { "$wine_dir/run" "$probe_exe" "$@" 2>/dev/null | tr -d '\r'; }
app_idle() { [ "$(probe idle)" = 1 ]; }
# The first "Flash!" of a folder asks about the blocks it shares with Java:
# the owner answers Yes (probe.exe presses the window's button).
answer_java_question() {
    within "$1" probe question >/dev/null || fail "no question about Java's blocks after \"Flash!\""
    probe reply 6
}
click_at() { xdotool mousemove "$1" "$2" sleep 0.3 click 1; }

# drag_file <name> <row>: drags a file list entry onto a slot row with the
# mouse, as an owner does; the press comes after the double-click time, so
# it starts a drag rather than opening the file.
drag_file() {
    from=$(probe lvitem "$1") || fail "$1 is not in the file list"
    to=$(probe row "$2") || fail "no row $2 in the slot list"
    set -- $from; fx=$1 fy=$2
    set -- $to; tx=$1 ty=$2
    echo "$tag: dragging from ($fx,$fy) to ($tx,$ty)"
    xdotool mousemove "$fx" "$fy" sleep 0.3 click 1 sleep 1 mousedown 1 sleep 0.2
    for step in 1 2 3 4 5 6 7 8; do
        xdotool mousemove $((fx + (tx - fx) * step / 8)) $((fy + (ty - fy) * step / 8)) sleep 0.15
    done
    xdotool mousemove "$tx" $((ty + 1)) sleep 0.3 mouseup 1
    sleep 1
}

# Asks melodies.exe to close and waits up to $1 seconds for it to end.
close_app() {
    probe close
    ended_within "$app" "$1" || fail "melodies.exe did not end"
    app=""
}

# check_slot5 <name> <melody file>: the phone's report (report.txt) shows
# the name and the melody's size on slot 5, and its flash (flash.bin) holds
# the melody's bytes where the slot table points.
check_slot5() {
    name=$1 melody=$2
    bytes=$(stat -c %s "$melody")
    report="$work/report.txt"
    grep -qE "^ +5  0x[0-9A-F]+  \"$name\"" "$report" || fail "the phone's name table does not show $name for slot 5"
    grep -qE "^ +5  0x[0-9A-F]+ +$bytes  " "$report" || fail "slot 5 of the phone does not hold the $bytes-byte melody"
    grep -q 'every slot starts with MMMD' "$report" || fail "some slot does not start a SMAF file"
    addr=$(grep -E "^ +5  0x[0-9A-F]+ +$bytes  " "$report" | awk '{print $2}')
    dd if="$work/flash.bin" bs=1 skip=$((addr - 0x1000000)) count="$bytes" 2>/dev/null |
        cmp -s - "$melody" || fail "the bytes at $addr are not the melody"
}
