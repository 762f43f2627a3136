#!/usr/bin/env python3
"""phonesim --replay against real hosts (the native download and flashread).

  replay_test.py --phonesim P --download D --flashread F --example TRACE [--record]

- the committed example trace (download writing a small file) replays
  cleanly against the same download command line;
- the same command line with another address is reported at the entry of
  the address command, with what was expected and what came;
- traces recorded now (SERIAL_TRACE) from download and flashread against a
  live phonesim replay cleanly against the same commands, and each tool
  says where its trace is;
- a text that is not a trace is refused with its line.
--record writes the example anew from a live phone.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "harness"))
from phonerun import Failure, Phone  # noqa: E402

DATA = bytes((i * 37 + 11) % 256 for i in range(100))
DOWNLOAD_ARGS = ["small.bin:0x1400000", "/1", "/c:0", "/f:1000k_cs0.s37", "/l"]
failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)


class Work:
    """The scratch folder with the loader and the file to write, the link the
    phones publish, and the hosts run against them."""

    def __init__(self, a):
        self.a = a
        self.dir = tempfile.mkdtemp(prefix="replay-test-")
        shutil.copy(os.path.join(HERE, "replay", "loader.s37"), os.path.join(self.dir, "1000k_cs0.s37"))
        with open(os.path.join(self.dir, "small.bin"), "wb") as f:
            f.write(DATA)
        self.link = os.path.join(self.dir, "com")

    def live_phone(self):
        """A phone on an erased flash that takes any loader, started."""
        phone = Phone(self.a.phonesim, self.link, os.path.join(self.dir, "flash.bin"),
                      log=os.path.join(self.dir, "phone.log"), quiet=True,
                      options=["--create-flash", "--accept-any-loader"])
        phone.start()
        return phone

    def host(self, argv, env_extra=None):
        env = dict(os.environ, DOWNLOAD_COM1=self.link)
        env.pop("SERIAL_TRACE", None)
        env.update(env_extra or {})
        return subprocess.run(argv, cwd=self.dir, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, timeout=120)

    def replay(self, trace, argv):
        """Replays trace against the host argv: (replay exit code, its report, host result)."""
        log = os.path.join(self.dir, "replay.log")
        if os.path.exists(log):
            os.unlink(log)
        phone = Phone(self.a.phonesim, self.link, log=log, quiet=True)
        phone.start("--replay", trace)
        host = self.host(argv)
        try:
            rc = phone.wait(60)
        except Failure:
            rc = None
        return rc, phone.log_text(), host

    def record(self, argv, name):
        phone = self.live_phone()
        trace = os.path.join(self.dir, name)
        host = self.host(argv, {"SERIAL_TRACE": trace})
        phone.stop()
        return host, trace


def main():
    ap = argparse.ArgumentParser()
    for o in ("--phonesim", "--download", "--flashread", "--example"):
        ap.add_argument(o, required=True)
    ap.add_argument("--record", action="store_true")
    a = ap.parse_args()
    w = Work(a)
    download = [a.download] + DOWNLOAD_ARGS

    if a.record:
        host, trace = w.record(download, "example.trace")
        print(host.stdout)
        shutil.copy(trace, a.example)
        return 0

    rc, report, host = w.replay(a.example, download)
    check(rc == 0 and "the host sent what the trace holds" in report and host.returncode == 0,
          "the example trace replays cleanly against download (replay %d, download %d)" % (rc, host.returncode))

    changed = [a.download, "small.bin:0x1410000"] + DOWNLOAD_ARGS[1:]
    rc, report, host = w.replay(a.example, changed)
    check(rc == 1 and "replay differs at entry" in report
          and "|10000" in report and "expected: 30 30 30 30 30" in report,
          "a changed address is reported where it differs:\n" + report)

    host, trace = w.record(download, "download.trace")
    check(host.returncode == 0 and ("Serial trace: " + trace) in host.stdout,
          "download records its trace and says where it is")
    rc, report, _ = w.replay(trace, download)
    check(rc == 0, "a download trace recorded now replays cleanly:\n" + report)

    read = [a.flashread, "read", "0x1400000:0x20", "part.bin", "/1", "/o"]
    host, trace = w.record(read, "flashread.trace")
    check(host.returncode == 0 and ("Serial trace: " + trace) in host.stdout,
          "flashread records its trace and says where it is:\n" + host.stdout[-400:])
    rc, report, host = w.replay(trace, read)
    check(rc == 0 and host.returncode == 0, "a flashread trace recorded now replays cleanly:\n" + report)
    with open(os.path.join(w.dir, "part.bin"), "rb") as f:
        check(f.read() == DATA[:0x20], "flashread read back from the replay what the phone held")

    bad = os.path.join(w.dir, "bad.trace")
    with open(bad, "w") as f:
        f.write("# a trace\n12 > 41 54\n15 < 4X\n")
    p = subprocess.run([a.phonesim, "--link", w.link, "--replay", bad], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True, timeout=30)
    check(p.returncode == 2 and "line 3" in p.stdout, "a broken trace is refused with its line: " + p.stdout)

    shutil.rmtree(w.dir, ignore_errors=True)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
