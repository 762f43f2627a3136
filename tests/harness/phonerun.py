"""What the scripts share that run a program beside the simulated phone: the
phone (or another serial peer) on its pseudo-terminal, a tool run whose
output is gathered as it comes, and the loop that runs named scenarios,
prints one line each, writes a JUnit report and ends with "N passed, N
failed".

As a program it is the one way the shell scripts and CMake start a peer:

  phonerun.py --link L [--log F] [--bound S] -- PEER... -- COMMAND...
      starts PEER (a program that publishes a pseudo-terminal at L:
      phonesim --link L ..., ptypeer L), waits up to S seconds (10) for L,
      runs COMMAND, stops the peer and ends with COMMAND's exit code. The
      peer's output goes to F (default L.log), printed when COMMAND fails.

  phonerun.py --link L [--log F] [--bound S] -- PEER...
      starts PEER the same way, writes "ready" to its output once L is
      there and keeps the peer until the peer ends or this program is
      stopped (SIGTERM, SIGINT, SIGHUP); then stops the peer and ends with
      its exit code. For a shell script that drives the phone across steps
      (tests/harness/drive.sh); it reads the peer's output from F.

A peer that does not publish L in time is stopped and the exit code is 1,
with the reason on stderr (and, beside a COMMAND, the peer's output).
"""
import argparse
import os
import signal
import subprocess
import sys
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


LINK_BOUND = 10.0  # seconds a peer has to publish its link


class Peer:
    """A native program that publishes a pseudo-terminal at link (a serial
    peer: phonesim, ptypeer); its output is appended to log, or dropped
    when log is None."""

    def __init__(self, command, link, log=None, bound=LINK_BOUND):
        self.argv, self.link, self.log, self.bound = list(command), link, log, bound
        self.proc = None

    def command(self, *extra):
        """The peer's command line, extra at its end."""
        return self.argv + list(extra)

    @property
    def pid(self):
        return self.proc.pid

    def start(self, *extra):
        """Starts the peer (stopping the one running) and returns once its
        link is there; when it is not within the bound, or the peer has
        ended, the peer is stopped and Failure raised."""
        self.stop()
        if os.path.lexists(self.link):
            os.unlink(self.link)
        self.proc = self._spawn(self.command(*extra))
        if not self._published():
            ended = self.proc.poll()
            self.stop()
            why = "ended (exit code %d)" % ended if ended is not None else "ran %g s" % self.bound
            raise Failure("%s %s without publishing %s%s" % (
                os.path.basename(self.argv[0]), why, self.link, self._log_for_failure()))

    def _spawn(self, cmd):
        if self.log is None:
            return subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        with open(self.log, "ab") as log:
            return subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)

    def _published(self):
        """Whether the link appears within the bound while the peer runs."""
        deadline = time.monotonic() + self.bound
        while not os.path.lexists(self.link):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True

    def _log_for_failure(self):
        return ":\n" + self.log_tail(2000) if self.log else " (its output was not kept)"

    def stop(self, sig=signal.SIGTERM):
        """Stops the peer with sig (SIGKILL after 20 s); its exit code, or
        None when none runs."""
        if self.proc is None:
            return None
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        rc, self.proc = self.proc.returncode, None
        return rc

    def wait(self, timeout):
        """The exit code of a peer that ends by itself (a replay) within
        timeout seconds; else it is killed and Failure raised."""
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.stop(signal.SIGKILL)
            raise Failure("%s did not end within %g s" % (os.path.basename(self.argv[0]), timeout))
        rc, self.proc = self.proc.returncode, None
        return rc

    def pull_cable(self):
        """The far end vanishes without a word."""
        self.proc.kill()
        self.proc.wait()
        self.proc = None

    def log_text(self):
        if not self.log or not os.path.exists(self.log):
            return ""
        with open(self.log, errors="replace") as f:
            return f.read()

    def log_tail(self, size):
        return self.log_text()[-size:]


class Phone(Peer):
    """phonesim on a pseudo-terminal published at link: on a flash file
    (none for a replay), recording its transcript when one is named, with
    --quiet when quiet, options at every start and start()'s extra for that
    start only."""

    def __init__(self, phonesim, link, flash=None, transcript=None, log=None, options=(), quiet=False,
                 bound=LINK_BOUND):
        super().__init__([phonesim], link, log, bound)
        self.flash, self.transcript = flash, transcript
        self.options, self.quiet = list(options), quiet

    def command(self, *extra):
        cmd = self.argv + ["--link", self.link]
        if self.flash:
            cmd += ["--flash", self.flash]
        if self.transcript:
            cmd += ["--transcript", self.transcript]
        if self.quiet:
            cmd.append("--quiet")
        return cmd + self.options + list(extra)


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


class Stopped(Exception):
    """This program was asked to stop (SIGTERM, SIGINT, SIGHUP)."""

    def __init__(self, sig):
        super().__init__("signal %d" % sig)
        self.sig = sig


def _raise_stopped(sig, _frame):
    # Once: stopping the peer and the command has its own bounds.
    for other in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(other, signal.SIG_IGN)
    raise Stopped(sig)


def exit_code(returncode):
    """A child's exit code as a shell gives it: 128 + N for signal N (1 for
    none)."""
    if returncode is None:
        return 1
    return 128 - returncode if returncode < 0 else returncode


def split_command_line(argv):
    """(the options before the first "--", the peer's command, the command
    after the second "--" or None); exits with a usage error when the peer's
    command or --link is missing."""
    ap = argparse.ArgumentParser(
        prog="phonerun.py",
        usage="%(prog)s --link L [--log F] [--bound S] -- PEER... [-- COMMAND...]",
        description="Starts a serial peer that publishes a pseudo-terminal at L; runs COMMAND beside it, "
                    "or keeps the peer until stopped.")
    ap.add_argument("--link", required=True, help="where the peer publishes its pseudo-terminal")
    ap.add_argument("--log", help="the peer's output (default: L.log)")
    ap.add_argument("--bound", type=float, default=LINK_BOUND, help="seconds to wait for the link (10)")
    first = argv.index("--") if "--" in argv else len(argv)
    a = ap.parse_args(argv[:first])
    rest = argv[first + 1:]
    second = rest.index("--") if "--" in rest else len(rest)
    peer, command = rest[:second], (rest[second + 1:] if second < len(rest) else None)
    if not peer or command == []:
        ap.error("a peer command after --, and a command after a second -- when one is given")
    return a, peer, command


def print_log(log, out):
    """The peer's output, when there is any, under a line naming its file."""
    if os.path.exists(log) and os.path.getsize(log) > 0:
        with open(log, errors="replace") as f:
            out.write("---- peer output (%s)\n%s" % (log, f.read()))
        out.flush()


def start_peer(peer, show_log):
    """Starts the peer; False when it does not publish its link in time,
    with the reason on stderr (and its output when show_log)."""
    try:
        peer.start()
        return True
    except Failure as f:
        print("phonerun: " + str(f).split("\n")[0].rstrip(":"), file=sys.stderr, flush=True)
        if show_log:
            print_log(peer.log, sys.stderr)
        return False


def run_beside(peer, command):
    """Runs command beside the started peer; its exit code. The peer's
    output is printed when it fails."""
    test = subprocess.Popen(command)
    try:
        rc = exit_code(test.wait())
    except Stopped as s:
        test.send_signal(s.sig)
        try:
            test.wait(20)
        except subprocess.TimeoutExpired:
            test.kill()
            test.wait()
        rc = 128 + s.sig
    peer.stop()
    if rc != 0:
        print_log(peer.log, sys.stdout)
    return rc


def hold(peer):
    """Says "ready" and keeps the started peer until it ends or this
    program is stopped; the peer's exit code."""
    sys.stdout.write("ready\n")
    sys.stdout.flush()
    # Nothing more goes there: the reader (a pipe, say) may be gone.
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, sys.stdout.fileno())
    os.close(devnull)
    try:
        peer.proc.wait()
    except Stopped:
        pass
    return exit_code(peer.stop())


def main(argv):
    a, command, test = split_command_line(argv)
    log = a.log or a.link + ".log"
    if os.path.exists(log):
        os.unlink(log)
    peer = Peer(command, a.link, log, a.bound)
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, _raise_stopped)
    try:
        if not start_peer(peer, show_log=test is not None):
            return 1
        return run_beside(peer, test) if test is not None else hold(peer)
    except Stopped as s:
        return 128 + s.sig
    finally:
        peer.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
