#!/usr/bin/env python3
"""A hundred runs of the Linux download tool against one simulated phone.

  download_soak.py --tool PATH --phonesim PATH --loader FILE [--runs N]

Every tenth run goes to a second phone that refuses the erase (the tool
must end with exit code 1 and its ERROR 4 message); the others must end
with exit code 0, "FLASH DOWNLOAD SUCCESSFUL" and the file in the flash.
The speed alternates between 115200 and 460800 bit/s. After each run no
process may still hold the phones' pseudo-terminals, the next run must be
able to open the port exclusively, and the phones' descriptors and the
system's pseudo-terminals must not grow: their counts are printed after
the first run and after the last. The phones are started through
tests/harness/phonerun.py.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "harness"))
from phonerun import Phone  # noqa: E402

FLASH_BASE = 0x1000000


def fd_count(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def pty_count():
    return len([n for n in os.listdir("/dev/pts") if n.isdigit()])


def holders(device):
    """Processes other than the phone itself that have `device` open."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            for fd in os.listdir("/proc/%s/fd" % pid):
                if os.readlink("/proc/%s/fd/%s" % (pid, fd)) == device:
                    found.append(int(pid))
                    break
        except OSError:
            pass
    return found


def start_phone(phonesim, work, name, options, transcript):
    """A quiet phone on an erased flash, published at work/name, started."""
    phone = Phone(phonesim, os.path.join(work, name), os.path.join(work, name + ".bin"),
                  transcript=os.path.join(work, name + ".txt") if transcript else None,
                  quiet=True, options=["--create-flash"] + options)
    phone.start()
    return phone


def run_tool(a, work, run, phone):
    """One run of the tool into phone: (its result, seconds, the data written
    and where)."""
    data = random.Random(run).randbytes(3000 + run * 37)
    address = 0x1400000 + (run % 16) * 0x10000
    with open(os.path.join(work, "image.bin"), "wb") as f:
        f.write(data)
    args = ["image.bin:0x%X" % address, "/c:0", "/f:1000k_cs0.s37", "/l", "/1"]
    if run % 2 == 0:
        args.append("/s:460")
    env = dict(os.environ, DOWNLOAD_COM1=phone.link)
    t0 = time.time()
    r = subprocess.run([a.tool] + args, cwd=work, env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=120)
    return r, time.time() - t0, data, address


def problems_of(r, out, faulted, phone, data, address):
    """What is wrong with a run: its exit code and verdict, the flash, the
    phone's pseudo-terminal still held."""
    problems = []
    if faulted:
        if r.returncode != 1:
            problems.append("exit code %d, not 1" % r.returncode)
        if "ERROR 4:" not in out:
            problems.append("no ERROR 4 message")
    else:
        if r.returncode != 0:
            problems.append("exit code %d, not 0" % r.returncode)
        if "FLASH DOWNLOAD SUCCESSFUL" not in out:
            problems.append("no success verdict")
        with open(phone.flash, "rb") as f:
            f.seek(address - FLASH_BASE)
            if f.read(len(data)) != data:
                problems.append("the flash does not hold the file")
    others = [p for p in holders(os.path.realpath(phone.link)) if p != phone.pid]
    if others:
        problems.append("pseudo-terminal still held by %s" % others)
    return problems


def soak(a, work, clean, faulty):
    """The runs; (wrong runs, whether the phones' descriptors grew)."""
    first = figures = None
    wrong = 0
    started = time.time()
    print("load: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    for run in range(1, a.runs + 1):
        faulted = run % 10 == 0
        phone = faulty if faulted else clean
        r, took, data, address = run_tool(a, work, run, phone)
        out = r.stdout.decode("latin-1")
        problems = problems_of(r, out, faulted, phone, data, address)
        figures = (fd_count(clean.pid), fd_count(faulty.pid), pty_count())
        if first is None:
            first = figures
        if problems:
            wrong += 1
            tail = [l for l in out.splitlines() if l.strip() and not l.startswith("-")][-3:]
            problems.append("tool said: " + " / ".join(tail))
        if problems or run == 1 or run % 10 == 0:
            print("run %3d  %s  %6s bit/s  exit %d  %5.2f s  %s" % (
                run, "fault" if faulted else "clean", "460800" if run % 2 == 0 else "115200",
                r.returncode, took, "; ".join(problems) or "right"))
        if run == 1 or run == a.runs:
            print("after run %3d: clean phone %d descriptors, faulty phone %d descriptors, "
                  "%d pseudo-terminals in the system" % ((run,) + figures))
        sys.stdout.flush()
    grew = figures[0] > first[0] or figures[1] > first[1]
    print("%d runs in %.0f s: %d wrong; phones' descriptors %s" % (
        a.runs, time.time() - started, wrong, "GREW" if grew else "flat"))
    return wrong, grew


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--phonesim", required=True)
    ap.add_argument("--loader", required=True)
    ap.add_argument("--runs", type=int, default=100)
    ap.add_argument("--transcripts", action="store_true", help="keep the phones' traffic (kept after a wrong run)")
    a = ap.parse_args()

    work = tempfile.mkdtemp(prefix="dl-soak-")
    shutil.copy(a.loader, os.path.join(work, "1000k_cs0.s37"))
    phones = []
    wrong = 0
    try:
        phones.append(start_phone(a.phonesim, work, "clean", [], a.transcripts))
        # The faulty phone starts over 3 s after the host falls silent in a
        # session, as the tool leaves it after the refused erase.
        phones.append(start_phone(a.phonesim, work, "faulty", ["--fault", "error=AT##E", "--idle-reset", "3"],
                                  a.transcripts))
        wrong, grew = soak(a, work, *phones)
        if wrong and a.transcripts:
            print("the phones' transcripts are kept in %s" % work)
        return 1 if wrong or grew else 0
    finally:
        for phone in phones:
            phone.stop()
        if not (wrong and a.transcripts):
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
