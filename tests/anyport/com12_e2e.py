#!/usr/bin/env python3
"""COM12, a port number a USB serial adapter gets, end to end under Wine.

  com12_e2e.py --wine DIR --bin DIR --phonesim PATH --firmware DIR --link PATH

download.exe /12 writes a sector, flashread.exe /12 reads it back, and
flasher.dll (built-in, 460800 bit/s) flashes three files, each with
SERIAL_TRACE on; then phonesim --replay plays the flasher's trace back to
the same run, which must send the same bytes; last, in download-tool mode
the tool records the trace where the flasher says. The phone (on --link,
COM12 of the tree's prefix) is started through phonerun.py. One line a
check, "ok" or "FAIL"; the logs' ends after a failure.
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from phonerun import Failure, Phone  # noqa: E402

RUN_TIMEOUT = 180  # seconds for one program run under Wine
failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)


def text(path):
    if not os.path.exists(path):
        return ""
    with open(path, errors="replace") as f:
        return f.read()


def data(path, size=-1):
    if not os.path.exists(path):
        return b""
    with open(path, "rb") as f:
        return f.read(size)


def winpath(path):
    """A Unix path as Wine's drive Z: names it."""
    return "Z:" + path.replace("/", "\\")


class Work:
    """The scratch folder, the programs in it, and the phone on COM12."""

    def __init__(self, a):
        self.a = a
        self.dir = tempfile.mkdtemp(prefix="com12-e2e-")
        self.flash = self.path("phone.bin")
        shutil.copy(os.path.join(a.firmware, "dump-C100XEDB2.bin"), self.flash)
        for name in ("1000k_cs0.s37", "mtdb.bin"):
            shutil.copy(os.path.join(a.firmware, name), self.dir)
        for name in ("download.exe", "flashread.exe"):
            shutil.copy(os.path.join(a.bin, name), self.dir)
        self.phone = Phone(a.phonesim, a.link, self.flash, log=self.path("phone.log"), quiet=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def wine(self, log, args, trace=None):
        """Runs args under Wine in the folder, output into log, SERIAL_TRACE
        set to trace; the exit code (None when it hung and was killed)."""
        env = dict(os.environ)
        env.pop("SERIAL_TRACE", None)
        if trace:
            env["SERIAL_TRACE"] = trace
        with open(self.path(log), "wb") as out:
            try:
                return subprocess.run([os.path.join(self.a.wine, "run")] + args, cwd=self.dir, env=env,
                                      stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                      timeout=RUN_TIMEOUT).returncode
            except subprocess.TimeoutExpired:
                return None

    def bench(self, log, args, trace):
        """flasher_bench.exe (flasher.dll's three-file run) on COM12."""
        return self.wine(log, [os.path.join(self.a.bin, "flasher_bench.exe"), "12"] + args, trace)


def download_and_read_back(w):
    """download.exe /12 writes the slot table sector; flashread.exe /12
    reads its start back from the same phone."""
    w.phone.start()
    rc = w.wine("download.log", ["download.exe", "mtdb.bin:0x16D0000", "/c:0", "/f:1000k_cs0.s37", "/l", "/12"],
                trace="1")
    log = text(w.path("download.log"))
    check(rc == 0, "download.exe /12 ends with exit code 0 (%s)" % rc)
    check("Opening COM12" in log, "download.exe opened COM12")
    check("FLASH DOWNLOAD SUCCESSFUL" in log, "download.exe wrote the sector")
    check("Serial trace: download-trace-" in log, "download.exe says where its trace is")
    traces = "".join(text(t) for t in glob.glob(w.path("download-trace-*.txt")))
    check("port COM12 opened" in traces and "=   115200" in traces,
          "the download trace holds the port and the speeds")
    # The phone announces again a second after the end of the session.
    rc = w.wine("flashread.log", ["flashread.exe", "read", "0x16D0000:0x100", "part.bin", "/12"], trace="1")
    check(rc == 0, "flashread.exe /12 ends with exit code 0 (%s)" % rc)
    check(data(w.path("part.bin")) == data(w.path("mtdb.bin"), 256), "flashread.exe read back what download.exe wrote")
    check("Serial trace: flashread-trace-" in text(w.path("flashread.log")), "flashread.exe says where its trace is")
    w.phone.stop()


def flasher_built_in(w):
    """flasher.dll flashes three files on COM12 in built-in mode, recording
    its trace into a folder; the trace's path, or None."""
    os.mkdir(w.path("traces"))
    w.phone.start()
    rc = w.bench("flasher.log", ["1"], winpath(w.path("traces")) + "\\")
    w.phone.stop()
    log = text(w.path("flasher.log"))
    check(rc == 0 and "total" in log, "flasher.dll flashes three files on COM12 (%s)" % rc)
    found = sorted(glob.glob(w.path("traces/flasher-trace-*.txt")))
    check(bool(found), "flasher.dll recorded its trace into the folder the variable names")
    check(any("outcome 0, trace " in line and "flasher-trace-" in line for line in log.splitlines()),
          "the run's outcome says where the trace is")
    if not found:
        return None
    trace = text(found[0])
    check("port COM12 opened" in trace and "=   460800" in trace and "41 54 23 23 54 0D 0A" in trace,
          "the flasher's trace holds the port, the fast speed and the end of the run")
    return found[0]


def replay(w, trace):
    """phonesim --replay plays the built-in run's trace back to the same
    run, which must send exactly the bytes it holds."""
    phone = Phone(w.a.phonesim, w.a.link, log=w.path("replay.log"), quiet=True)
    phone.start("--replay", trace)
    w.bench("flasher2.log", ["1"], None)
    try:
        rc = phone.wait(60)
    except Failure as f:
        rc = str(f)
    report = text(w.path("replay.log"))
    ok = rc == 0 and "the host sent what the trace holds" in report
    check(ok, "the flasher's trace replays cleanly against the same run (%s)" % rc)
    if not ok:
        print(report)


def flasher_tool_mode(w):
    """In download-tool mode the tool records the trace, at the path the
    flasher hands it (its own folder is removed after the run)."""
    os.mkdir(w.path("tooltraces"))
    w.phone.start()
    rc = w.bench("tool.log", ["0", "tool"], winpath(w.path("tooltraces")) + "\\")
    w.phone.stop()
    found = sorted(glob.glob(w.path("tooltraces/flasher-trace-*.txt")))
    trace = text(found[0]) if found else ""
    check(rc == 0 and "serial trace of download" in trace and "port COM12 opened" in trace,
          "in download-tool mode the tool records the trace where the flasher says (%s)" % rc)


def show_logs(w):
    for name in ("download.log", "flashread.log", "flasher.log", "tool.log", "phone.log"):
        print("---- " + name)
        print("\n".join(text(w.path(name)).splitlines()[-30:]))


def main():
    ap = argparse.ArgumentParser()
    for o in ("--wine", "--bin", "--phonesim", "--firmware", "--link"):
        ap.add_argument(o, required=True)
    a = ap.parse_args()
    subprocess.run([os.path.join(a.wine, "setup")], check=True)
    w = Work(a)
    try:
        download_and_read_back(w)
        trace = flasher_built_in(w)
        if trace:
            replay(w, trace)
        flasher_tool_mode(w)
    except Failure as f:
        check(False, str(f))
    finally:
        w.phone.stop()
    if failures:
        show_logs(w)
    shutil.rmtree(w.dir, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
