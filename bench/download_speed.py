#!/usr/bin/env python3
"""Download tool benchmark against the simulated phone with line timing.

Flashes a 1 MiB image of mixed data and a 64 KiB sector image that is mostly
0xFF at 115200 and 460800 bit/s, and prints for each the data phase's time
(from the begin-download command to the end of the last block), what the
line and the simulated flash chip need for it (10 bits a byte both ways,
plus programming at 7 us a 32-bit word), the ratio of the two, the effective
bytes/s, and the whole run's time. From the phone's transcript it also takes
the tool's own share: from each reply the phone completed on the line to the
tool's next block arriving at the phone, summed over the blocks, and shows it
against the need (the aim: under 5%); and from the phone's report the
per-block turnaround (from handing the tool a "NEXT" to its first byte of the
block), median and 95th percentile.

With --wine-run and --wine-tool the same runs follow for download.exe under
Wine, through COM2 of the tree's prefix (--wine-link, where that port points).
The phone is started through tests/harness/phonerun.py.

  download_speed.py --tool PATH --phonesim PATH --loader FILE
                    [--wine-run PATH --wine-tool PATH --wine-link PATH]
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "harness"))
from phonerun import Phone  # noqa: E402

FLASH_SIZE = 0x1000000
PROGRAM_US_PER_WORD = 7.0
REPLY_BYTES = 6  # "NEXT" or "OK" and the line end


def images():
    rnd = random.Random(11)
    # Mixed: mostly data, some blank and zero blocks, as a melody image is.
    blocks = []
    for i in range(1024):
        if i % 16 == 5:
            blocks.append(b"\xff" * 1024)
        elif i % 16 == 9:
            blocks.append(b"\x00" * 1024)
        else:
            blocks.append(rnd.randbytes(1024))
    mixed = b"".join(blocks)
    sector = bytearray(b"\xff" * 65536)
    sector[0:2048] = rnd.randbytes(2048)        # a table at the start
    sector[40000:40500] = rnd.randbytes(500)   # and a few names further on
    return [("mixed 1 MiB", mixed, 0x1100000), ("sector 64 KiB", bytes(sector), 0x13F0000)]


def need_seconds(data, rate):
    line = 0
    program_words = 0
    for at in range(0, len(data), 1024):
        block = data[at:at + 1024]
        if block == b"\xff" * len(block):
            line += 14
        elif block == b"\x00" * len(block):
            line += 14
            program_words += (len(block) + 3) // 4
        else:
            line += len(block)
            program_words += (len(block) + 3) // 4
        line += REPLY_BYTES
    line_s = line * 10 / rate
    return line_s, line_s + program_words * PROGRAM_US_PER_WORD / 1e6


def run_one(a, work, tool, name, data, address, speed):
    """tool: (label, command prefix, link path, environment)"""
    label, command, link, env = tool
    flash = os.path.join(work, "flash.bin")
    with open(flash, "wb") as f:
        f.write(b"\xff" * FLASH_SIZE)
    with open(os.path.join(work, "image.bin"), "wb") as f:
        f.write(data)
    transcript = os.path.join(work, "transcript.txt")
    report = os.path.join(work, "report.txt")
    if os.path.exists(report):
        os.unlink(report)
    phone = Phone(a.phonesim, link, flash, transcript, quiet=True, options=["--timing", "--report", report])
    phone.start()
    try:
        args = command + ["/c:0", "/f:1000k_cs0.s37", "/l", "/2"]
        if speed == 460800:
            args.append("/s:460")
        rc, text, total = run_tool(args + ["image.bin:0x%X" % address], work, env)
    finally:
        phone.stop()
    if rc != 0 or b"FLASH DOWNLOAD SUCCESSFUL" not in text:
        print("%-6s %-14s %7d  run failed (exit code %d)" % (label, name, speed, rc))
        return
    print_figures(label, name, speed, data, transcript, report, total)


def run_tool(args, work, env):
    """Runs the tool: (exit code, output, seconds)."""
    started = time.monotonic()
    r = subprocess.run(args, cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=900)
    return r.returncode, r.stdout, time.monotonic() - started


def print_figures(label, name, speed, data, transcript, report, total):
    """The run's line: the data phase against the line and the need, the
    tool's share, its turnaround per block."""
    line_s, need_s = need_seconds(data, speed)
    tool_s = host_turnaround(transcript)
    median, p95 = block_turnaround(report)
    # From the phone's transcript: under Wine the tool's console output
    # arrives only at its end, so its texts cannot time the phase.
    data_s = data_phase(transcript)
    if data_s <= 0:
        print("%-6s %-14s %7d  no data phase in the transcript" % (label, name, speed))
        return
    print("%-6s %-14s %7d %9.2f %9.2f %9.2f %7.3f %7.3f %10.0f %9.2f %8.3f %6.1f%% %8.2f %8.2f" % (
        label, name, speed, data_s, line_s, need_s, data_s / line_s, data_s / need_s, len(data) / data_s, total,
        tool_s, 100 * tool_s / need_s, median, p95))


def block_turnaround(report):
    """Median and 95th percentile (ms) of the phone's "NEXT" -> the tool's block."""
    with open(report, errors="replace") as f:
        for line in f:
            m = re.match(r'Host turnaround, a block after "NEXT": median ([0-9.]+) ms, '
                         r'95th percentile ([0-9.]+) ms', line)
            if m:
                return float(m.group(1)), float(m.group(2))
    return float("nan"), float("nan")


TRANSCRIPT_ENTRY = re.compile(r"^\s*([0-9.]+)\s+(H>P|P>H)\s+(.*)$")


def transcript_entries(transcript):
    """(seconds, "H>P" or "P>H", what) for each line of the phone's transcript."""
    with open(transcript, errors="replace") as f:
        for line in f:
            m = TRANSCRIPT_ENTRY.match(line)
            if m:
                yield float(m.group(1)), m.group(2), m.group(3)


def data_phase(transcript):
    """From the begin-download command to the last block's reply, by the transcript."""
    begin = end = None
    for t, way, what in transcript_entries(transcript):
        if way == "H>P" and what.startswith('"AT##B'):
            begin = t
        elif begin is not None and end is None and way == "P>H" and what.startswith('"OK'):
            end = t
    return (end or begin or 0.0) - (begin or 0.0)


def host_turnaround(transcript):
    """Sum over the data phase of: phone's reply complete -> host's next block in."""
    total = 0.0
    in_data = False
    reply_at = None
    for t, way, what in transcript_entries(transcript):
        if way == "H>P" and what.startswith('"AT##B'):
            in_data = True
            reply_at = None
        elif not in_data:
            continue
        elif way == "P>H":
            reply_at = t if what.startswith('"NEXT') else None
            if what.startswith('"OK'):
                in_data = False
        elif reply_at is not None:
            total += t - reply_at
            reply_at = None
    return total


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--phonesim", required=True)
    ap.add_argument("--loader", required=True)
    ap.add_argument("--wine-run")
    ap.add_argument("--wine-tool")
    ap.add_argument("--wine-link")
    ap.add_argument("--tools", default="linux,wine", help="which of linux,wine to run")
    a = ap.parse_args()
    a.tool = os.path.abspath(a.tool)
    a.phonesim = os.path.abspath(a.phonesim)
    work = tempfile.mkdtemp(prefix="dl-bench-")
    link = os.path.join(work, "com2")
    tools = [("linux", [a.tool], link, dict(os.environ, DOWNLOAD_COM2=link))]
    if a.wine_run and a.wine_tool and a.wine_link:
        tools.append(("wine", [os.path.abspath(a.wine_run), os.path.abspath(a.wine_tool)],
                      os.path.abspath(a.wine_link), dict(os.environ)))
    shutil.copy(a.loader, os.path.join(work, "1000k_cs0.s37"))
    print("data phase: from the begin-download command to the last block's reply, seconds")
    print("line = what the line needs (10 bits a byte, blocks and replies); need = line + flash programming")
    print("tool s = the tool's own turnaround in the data phase, and its share of the need")
    print("median, p95 = the tool's turnaround per block, ms (the phone's NEXT to the block's first byte)")
    print("load average: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    print("%-6s %-14s %7s %9s %9s %9s %7s %7s %10s %9s %8s %7s %8s %8s" % (
        "tool", "image", "bit/s", "data s", "line s", "need s", "/line", "/need", "bytes/s", "run s", "tool s",
        "tool%", "median", "p95"))
    tools = [t for t in tools if t[0] in a.tools.split(",")]
    try:
        for tool in tools:
            for speed in (115200, 460800):
                for name, data, address in images():
                    run_one(a, work, tool, name, data, address, speed)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
