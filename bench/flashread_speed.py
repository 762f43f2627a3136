#!/usr/bin/env python3
"""flashread against the simulated phone with line timing (phonesim --timing).

For each job (both table sectors; a dump) it prints the time flashread's reads
took, the line time of their exchange at the boot ROM's 38400 bit/s (10 bits
a byte, both directions: every memory read command and its value line), and
their ratio. The line time is computed here from the words read, not taken
from the tool; the tool's own figure is shown beside it. The phone is
started through tests/harness/phonerun.py.

  flashread_speed.py --tool PATH --phonesim PATH --dump FILE [--sectors-only]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "harness"))
from phonerun import Phone  # noqa: E402

RATE = 38400
BASE = 0x1000000
B2_VERSION = BASE + 3734110
D1_VERSION = BASE + 3734918
B2_REGION = 0x141AB9E
REGION = 578578
SECTORS = [(0x16D0000, 0x10000), (0x13F0000, 0x10000)]


def words(spans):
    out = []
    for address, size in spans:
        out += range(address & ~3, (address + size + 3) & ~3, 4)
    return out


def exchange_seconds(addresses):
    # "AT16=" address ",01,32" CR, answered "0x" 8 digits CR LF.
    total = sum(len("AT16=%X,01,32\r" % a) + len("0x12345678\r\n") for a in addresses)
    return total * 10 / RATE


def shares(transcript):
    """From the phone's transcript: per memory read, the host's turnaround (its
    reply on the line to the next command arriving) and the simulated phone's
    lateness (the command's arrival to its reply on the line, less the line
    time of both)."""
    pattern = re.compile(r'\s*([\d.]+)\s+(H>P|P>H)\s+"(AT16=[0-9A-F]+,01,32\\r|0x[0-9A-F]{8}\\r\\n)"')
    events = []
    with open(transcript, errors="replace") as f:
        for line in f:
            m = pattern.match(line)
            if m:
                events.append((float(m.group(1)), m.group(2), len(m.group(3).replace("\\r", "r").replace("\\n", "n"))))
    host, phone = [], []
    for i in range(len(events) - 2):
        (t0, d0, n0), (t1, d1, n1), (t2, d2, _) = events[i:i + 3]
        if (d0, d1, d2) == ("H>P", "P>H", "H>P"):
            phone.append(t1 - t0 - (n0 + n1) * 10 / RATE)
            host.append(t2 - t1)
    if not host:
        return
    def q(x, p):
        return sorted(x)[min(len(x) - 1, int(len(x) * p))] * 1000
    print("    per read: host turnaround median %.2f ms, p95 %.2f ms, mean %.2f ms; "
          "phone lateness median %.2f ms, mean %.2f ms (line time %.2f ms)"
          % (q(host, .5), q(host, .95), sum(host) / len(host) * 1000, q(phone, .5),
             sum(phone) / len(phone) * 1000, 31 * 10 / RATE * 1000))


def run(a, job, args, addresses):
    """Reads with flashread from a phone on a copy of the dump; prints the
    job's line and, from the transcript, the shares per read."""
    work = tempfile.mkdtemp(prefix="flashread-bench-")
    flash = os.path.join(work, "flash.bin")
    shutil.copy(a.dump, flash)
    transcript = os.path.join(work, "transcript.txt")
    phone = Phone(a.phonesim, os.path.join(work, "com"), flash, transcript, quiet=True, options=["--timing"])
    try:
        phone.start()
        env = dict(os.environ, DOWNLOAD_COM1=phone.link)
        load = os.getloadavg()[0]
        p = subprocess.run([a.tool] + args + ["/1"], cwd=work, env=env, capture_output=True, timeout=7200)
        phone.stop()
        print_job(job, p, addresses, load, transcript)
    finally:
        phone.stop()
        shutil.rmtree(work, ignore_errors=True)


def print_job(job, p, addresses, load, transcript):
    """The job's line from flashread's result, then the shares per read."""
    out = p.stdout.decode("latin-1")
    m = re.search(r"Read (\d+) bytes \((\d+) words\) in ([\d.]+) s; their exchange takes ([\d.]+) s", out)
    if p.returncode != 0 or not m:
        print("%-16s failed (exit %d):\n%s" % (job, p.returncode, out[-2000:]))
        return
    took = float(m.group(3))
    line = exchange_seconds(addresses)
    again = re.search(r"(\d+) time\(s\) a reply was not a value", out)
    print("%-16s %8s words  reads %7.1f s  line %7.1f s (tool: %s s)  ratio %.3f  load %.1f%s"
          % (job, m.group(2), took, line, m.group(4), took / line, load,
             "  asked again: " + again.group(1) if again else ""))
    shares(transcript)
    if int(m.group(2)) != len(addresses):
        print("    note: the tool read %s words, the plan has %d" % (m.group(2), len(addresses)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--phonesim", required=True)
    ap.add_argument("--dump", required=True)
    ap.add_argument("--sectors-only", action="store_true")
    a = ap.parse_args()
    print("flashread against phonesim --timing, boot ROM at %d bit/s; aim: ratio at most 1.15" % RATE)
    version = words([(B2_VERSION, 9)])
    run(a, "both sectors", ["sectors"], version + words(SECTORS))
    if not a.sectors_only:
        run(a, "dump", ["dump", "phone.bin"],
            words([(B2_VERSION, 9), (D1_VERSION, 9), (B2_REGION, REGION)] + SECTORS))


if __name__ == "__main__":
    main()
