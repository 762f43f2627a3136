#!/usr/bin/env python3
"""Gives one test program a fresh simulated phone for each of its cases.

  phone_director.py --phonesim PATH --stock FILE --work DIR --link PATH
                    [--timeout S] -- <test command ...>

The test program (flasher_dll_test under Wine, whose table of cases runs in
one process) asks for a phone by writing the file <work>/request: one line of
phonesim options (faults), or "end". The director then stops the phone it
runs, gives the next one a fresh copy of the stock flash (<work>/flash.bin,
and <work>/original.bin to compare with), starts it on <link> with those
options and answers with <work>/ready. The test program finds the paths
through FLASHER_TEST_DIRECTOR, FLASHER_TEST_FLASH, FLASHER_TEST_ORIGINAL and
FLASHER_TEST_TRANSCRIPT. The director ends with the test's exit code; every
wait has a bound.
"""
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "harness"))
from phonerun import Phone  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--phonesim", required=True)
    ap.add_argument("--stock", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--link", required=True)
    ap.add_argument("--timeout", type=float, default=600)
    ap.add_argument("command", nargs=argparse.REMAINDER)
    a = ap.parse_args()
    command = a.command[1:] if a.command[:1] == ["--"] else a.command
    os.makedirs(a.work, exist_ok=True)
    request = os.path.join(a.work, "request")
    ready = os.path.join(a.work, "ready")
    flash = os.path.join(a.work, "flash.bin")
    for path in (request, ready):
        if os.path.exists(path):
            os.remove(path)
    env = dict(os.environ)
    env.update(FLASHER_TEST_DIRECTOR=a.work, FLASHER_TEST_FLASH=flash,
               FLASHER_TEST_ORIGINAL=os.path.join(a.work, "original.bin"),
               FLASHER_TEST_TRANSCRIPT=os.path.join(a.work, "transcript.txt"),
               FLASHER_TEST_STOCK=a.stock)
    log = os.path.join(a.work, "phonesim.log")
    phone = Phone(a.phonesim, a.link, flash, env["FLASHER_TEST_TRANSCRIPT"], log)
    test = subprocess.Popen(command, env=env)
    deadline = time.time() + a.timeout
    served = 0
    try:
        while test.poll() is None:
            if time.time() > deadline:
                print("phone_director: the test took longer than %d s" % a.timeout, file=sys.stderr)
                test.kill()
                break
            if not os.path.exists(request):
                time.sleep(0.02)
                continue
            with open(request) as f:
                options = f.read().strip()
            os.remove(request)
            phone.stop()
            if options == "end":
                continue
            shutil.copy(a.stock, flash)
            shutil.copy(a.stock, env["FLASHER_TEST_ORIGINAL"])
            phone.start("--quiet", *shlex.split(options))
            served += 1
            with open(ready + ".part", "w") as f:
                f.write("%d\n" % served)
            os.replace(ready + ".part", ready)
        rc = test.wait()
    finally:
        phone.stop()
        if test.poll() is None:
            test.kill()
    if rc != 0 and os.path.exists(log):
        with open(log, errors="replace") as f:
            print("---- phonesim output (end)\n" + f.read()[-4000:])
    return rc


if __name__ == "__main__":
    sys.exit(main())
