"""What the end-to-end scripts share that run a tool against the simulated
phone: the phone on its pseudo-terminal, a tool run whose output is gathered
as it comes, and the loop that runs named scenarios, prints one line each,
writes a JUnit report and ends with "N passed, N failed".
"""
import argparse
import os
import signal
import subprocess
import threading
import time
import xml.sax.saxutils as xs


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def console_text(raw):
    return raw.decode("latin-1").replace("\r\n", "\n")


def port_env(port, link):
    """The environment in which the native tools find COM<port> at link."""
    env = dict(os.environ)
    env["DOWNLOAD_COM%d" % port] = link
    return env


class Phone:
    """phonesim on a pseudo-terminal published at link, on a flash file."""

    def __init__(self, phonesim, link, flash, transcript, log):
        self.phonesim, self.link, self.flash = phonesim, link, flash
        self.transcript, self.log = transcript, log
        self.proc = None

    def start(self, *extra):
        self.stop()
        if os.path.lexists(self.link):
            os.unlink(self.link)
        cmd = [self.phonesim, "--link", self.link, "--flash", self.flash,
               "--transcript", self.transcript] + list(extra)
        with open(self.log, "ab") as log:
            self.proc = subprocess.Popen(cmd, stdout=log, stderr=subprocess.STDOUT)
        for _ in range(100):
            if os.path.lexists(self.link):
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.1)
        raise Failure("phonesim did not publish its link:\n" + self.log_tail(2000))

    def stop(self, sig=signal.SIGTERM):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None

    def pull_cable(self):
        """The far end vanishes without a word."""
        self.proc.kill()
        self.proc.wait()
        self.proc = None

    def log_text(self):
        if not os.path.exists(self.log):
            return ""
        with open(self.log, errors="replace") as f:
            return f.read()

    def log_tail(self, size):
        return self.log_text()[-size:]


class Background:
    """A tool running in the background, its output gathered as it comes."""

    def __init__(self, cmd, cwd, env, stdin=subprocess.DEVNULL):
        self.proc = subprocess.Popen(cmd, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, env=env)
        self.chunks = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for chunk in iter(lambda: self.proc.stdout.read1(4096), b""):
            self.chunks.append(chunk)

    def output(self):
        return console_text(b"".join(self.chunks))

    def finish(self, timeout, hung=None):
        """Its exit code once it ends within timeout seconds; else it is killed
        and Failure(hung) raised (or TimeoutExpired when hung is None)."""
        try:
            rc = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            if hung is None:
                raise
            raise Failure(hung)
        self.reader.join(5)
        return rc


def scenario_arguments(port, name):
    """The command line every end-to-end script takes: the tool's command,
    phonesim, the link, the COM port, which scenarios, the report."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", nargs="+", required=True)
    ap.add_argument("--phonesim", required=True)
    ap.add_argument("--link", required=True)
    ap.add_argument("--port", type=int, default=port)
    ap.add_argument("--only", help="scenarios to run, a,b,...")
    ap.add_argument("--junit")
    ap.add_argument("--name", default=name)
    return ap


def parse_scenario_arguments(ap, scenarios):
    """The arguments with the paths made absolute, and the names of the
    scenarios to run (all unless --only)."""
    a = ap.parse_args()
    a.tool = [os.path.abspath(t) if os.path.exists(t) else t for t in a.tool]
    a.phonesim = os.path.abspath(a.phonesim)
    a.link = os.path.abspath(a.link)
    names = a.only.split(",") if a.only else list(scenarios)
    unknown = [n for n in names if n not in scenarios]
    if unknown:
        ap.error("no scenario %s (there are: %s)" % (", ".join(unknown), ", ".join(scenarios)))
    return a, names


def run_scenarios(suite, cases, junit=None):
    """cases: (name, make_env, scenario) each; make_env() gives an
    environment with phone (a Phone) and cleanup(); scenario(env) runs the
    case and may return a note to print. Returns the exit code."""
    results = []
    for name, make_env, scenario in cases:
        e = make_env()
        started = time.time()
        status, detail, note = "ok", "", None
        try:
            try:
                note = scenario(e)
            except Skip as s:
                status, detail = "skipped", str(s)
            except (Failure, subprocess.TimeoutExpired) as x:
                status, detail = "failed", str(x)
            except Exception as x:  # a broken scenario is a failure too
                status, detail = "failed", "%s: %s" % (type(x).__name__, x)
            if status == "failed":
                log = e.phone.log_tail(1500)
                detail += "\n---- phonesim log (end)\n" + log if log else ""
        finally:
            e.cleanup()
        took = time.time() - started
        results.append((name, status, detail, took))
        if status == "ok":
            print("[  OK  ] %s (%.1f s)%s" % (name, took, " " + note if isinstance(note, str) else ""), flush=True)
        elif status == "skipped":
            print("[ SKIP ] %s: %s" % (name, detail), flush=True)
        else:
            print("[FAILED] %s\n%s" % (name, detail), flush=True)
    failed = sum(1 for r in results if r[1] == "failed")
    skipped = sum(1 for r in results if r[1] == "skipped")
    if junit:
        with open(junit, "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n')
            f.write('<testsuite name="%s" tests="%d" failures="%d" skipped="%d">\n'
                    % (suite, len(results), failed, skipped))
            for name, status, detail, took in results:
                f.write('  <testcase classname="%s" name="%s" time="%.1f"' % (suite, name, took))
                if status == "failed":
                    f.write('>\n    <failure message=%s/>\n  </testcase>\n' % xs.quoteattr(detail[:4000]))
                elif status == "skipped":
                    f.write('>\n    <skipped message=%s/>\n  </testcase>\n' % xs.quoteattr(detail))
                else:
                    f.write('/>\n')
            f.write("</testsuite>\n")
    print("%d passed, %d failed" % (len(results) - failed - skipped, failed))
    return 1 if failed else 0
