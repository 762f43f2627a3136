#!/usr/bin/env python3
"""End-to-end runs of the download tool against the simulated phone.

Each scenario starts phonesim on a pseudo-terminal (with the faults the
scenario needs), runs the tool with the flasher's kind of command line,
and checks the exit code, the texts printed and, byte for byte, the
simulated flash afterwards against a model of what erasing and
programming the files must give (nothing else in the flash may change).

  e2e_phonesim.py --tool CMD... --phonesim PATH --loader FILE --link PATH
                  [--port N] [--wine] [--dump FILE] [--only a,b] [--junit FILE]

--tool is the command that runs the tool (native binary, or the Wine runner
followed by download.exe). Natively the tool finds the port through
DOWNLOAD_COM<n>; under Wine, COM<n> is mapped to --link.
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "harness"))
from phonerun import (Background, Failure, Phone, console_text, parse_scenario_arguments,  # noqa: E402
                      port_env, run_scenarios, scenario_arguments)

FLASH_BASE = 0x1000000
FLASH_SIZE = 0x1000000
SECTOR = 0x10000
DASHES = "-" * 79


def rounded(n):
    return (n + SECTOR - 1) // SECTOR * SECTOR


def x25_register(data):
    """The X.25 CRC register after data (reflected 0x1021, starting at 0xFFFF, not inverted)."""
    crc = 0xFFFF
    for b in data:
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if (crc ^ b) & 1 else crc >> 1
            b >>= 1
    return crc


def file_sums(data):
    padded = data + b"\xff" * ((-len(data)) % 4)
    total = sum(struct.unpack("<%dI" % (len(padded) // 4), padded)) & 0xFFFFFFFF
    return total, x25_register(padded)


def with_check_value(body):
    """body + its X.25 check value, low byte first: the CRC residue is 0xF0B8."""
    fcs = x25_register(body) ^ 0xFFFF
    return body + bytes([fcs & 0xFF, fcs >> 8])


class Env:
    def __init__(self, a):
        self.a = a
        self.work = tempfile.mkdtemp(prefix="dl-e2e-")
        shutil.copy(a.loader, os.path.join(self.work, "1000k_cs0.s37"))
        self.flash = os.path.join(self.work, "flash.bin")
        if a.dump and os.path.exists(a.dump):
            shutil.copy(a.dump, self.flash)
        else:
            rnd = random.Random(7)
            with open(self.flash, "wb") as f:
                f.write(bytes(rnd.getrandbits(8) for _ in range(4096)) * (FLASH_SIZE // 4096))
        with open(self.flash, "rb") as f:
            self.model = bytearray(f.read())
        self.phone = Phone(a.phonesim, a.link, self.flash, os.path.join(self.work, "transcript.txt"),
                           os.path.join(self.work, "phonesim.log"))

    # ---- simulated phone
    def start_phone(self, *extra):
        self.phone.start(*extra)

    def stop_phone(self):
        self.phone.stop()

    # ---- the tool
    def start(self, args, stdin=subprocess.DEVNULL):
        return Background(self.a.tool + args, self.work, port_env(self.a.port, self.a.link), stdin)

    def run(self, args, stdin=b"", timeout=None, report=False):
        """Runs the tool; with report, DOWNLOAD_REPORT names report.txt in its
        folder, and (code, output, report text) comes back."""
        timeout = timeout or self.a.tool_timeout
        env = port_env(self.a.port, self.a.link)
        path = os.path.join(self.work, "report.txt")
        if report:
            env["DOWNLOAD_REPORT"] = "report.txt"  # relative: the same under Wine
            if os.path.exists(path):
                os.remove(path)
        p = subprocess.run(self.a.tool + args, cwd=self.work, input=stdin, capture_output=True,
                           timeout=timeout, env=env)
        if not report:
            return p.returncode, console_text(p.stdout)
        text = None
        if os.path.exists(path):
            with open(path, "rb") as f:
                text = f.read().decode("latin-1").replace("\r\n", "\n")
        return p.returncode, console_text(p.stdout), text

    def run_interactive(self, args, answers, timeout=240):
        """Runs the tool and types each answer once its prompt has shown."""
        tool = self.start(args, stdin=subprocess.PIPE)
        proc = tool.proc
        deadline = time.time() + timeout
        seen = 0
        for prompt, text in answers:
            while True:
                at = tool.output().find(prompt, seen)
                if at >= 0:
                    seen = at + len(prompt)
                    break
                if proc.poll() is not None or time.time() > deadline:
                    break
                time.sleep(0.05)
            try:
                proc.stdin.write(text)
                proc.stdin.flush()
            except BrokenPipeError:
                pass
        proc.stdin.close()
        rc = tool.finish(max(1, deadline - time.time()))
        return rc, tool.output()

    def flasher_args(self, *files, extra=()):
        # As the flasher library starts the tool: "/c:0 /f:1000k_cs0.s37 /l /<port>".
        return ["/c:0", "/f:1000k_cs0.s37", "/l", "/%d" % self.a.port] + list(extra) + list(files)

    def write(self, name, data):
        with open(os.path.join(self.work, name), "wb") as f:
            f.write(data)

    def program(self, data, address):
        # The loader erases exactly the range it was given (keeping the rest
        # of the sectors it touches) and programs the file into it.
        off = address - FLASH_BASE
        self.model[off:off + len(data)] = data

    def check_flash(self):
        with open(self.flash, "rb") as f:
            got = f.read()
        if got != bytes(self.model):
            diff = [i for i in range(0, FLASH_SIZE, 4096) if got[i:i + 4096] != self.model[i:i + 4096]]
            first = diff[0]
            for i in range(first, first + 4096):
                if got[i] != self.model[i]:
                    first = i
                    break
            raise Failure("flash differs from the model in %d pages, first at 0x%X (flash address 0x%X)"
                          % (len(diff), first, first + FLASH_BASE))

    def cleanup(self):
        self.stop_phone()
        shutil.rmtree(self.work, ignore_errors=True)


def expect(cond, what, out=""):
    if not cond:
        raise Failure(what + ("\n---- tool output (end)\n" + out[-3000:] if out else ""))


def expect_run(rc, out, code, *texts, absent=()):
    expect(rc == code, "exit code %d, expected %d" % (rc, code), out)
    for t in texts:
        expect(t in out, "missing in the output: %r" % t, out)
    for t in absent:
        expect(t not in out, "unexpected in the output: %r" % t, out)


def success(verify=False):
    word = "FLASH VERIFICATION SUCCESSFUL" if verify else "FLASH DOWNLOAD SUCCESSFUL"
    return "\n" + "~" * 79 + "\n" + word + " : Version: 3.32 (Jun 11 2003)\n" + "~" * 79 + "\n"


def framed(message):
    return "\n" + DASHES + "\n" + message + "\n" + DASHES + "\n"


OVERLAP_Q = "\nData file overlapping in mobile memory with previous file. Continue?[y/n]y\n"
CRC_Q = "\nCRC indicates that data file may be corrupt. Continue anyway [y/n]y\n"

rnd = random.Random(2024)
MIXED_70000 = bytes(rnd.getrandbits(8) for _ in range(70000))
CHECKED_20000 = with_check_value(bytes(rnd.getrandbits(8) for _ in range(19998)))


def sparse_image():
    """Mostly blank, with zero blocks, data blocks and a final single 0xFF."""
    blocks = []
    for i in range(100):
        if i % 10 == 3:
            blocks.append(b"\x00" * 1024)
        elif i % 10 == 7:
            blocks.append(bytes(rnd.getrandbits(8) for _ in range(1024)))
        else:
            blocks.append(b"\xff" * 1024)
    return b"".join(blocks) + b"\x5a" * 1024 + b"\xff"


SPARSE = sparse_image()


# ------------------------------------------------------------------ scenarios
def sc_boot_rom_two_files(e, *phone_args):
    e.start_phone(*phone_args)
    e.write("one.bin", MIXED_70000)
    e.write("two.bin", CHECKED_20000)
    rc, out = e.run(e.flasher_args("one.bin:0x1400000", "two.bin:0x1410000"))
    expect_run(rc, out, 0, "\nOpening COM%d\n" % e.a.port, "Character sent is 7e", "IROM found\n",
               "\nSending flash loader to IROM\n", "First stage load complete (RAM)\n",
               "Size (bytes): 70000\n", "Required CRC: 0xf0b8\n", OVERLAP_Q)
    expect(out.count(success()) == 2, "two success verdicts", out)
    expect(out.count(CRC_Q) == 1, "the CRC question for the first file only", out)
    expect(out.count("Data file overlapping") == 1, "one overlap question", out)
    e.program(MIXED_70000, 0x1400000)
    e.program(CHECKED_20000, 0x1410000)
    e.stop_phone()
    e.check_flash()


def sc_speed_460(e):
    e.start_phone()
    e.write("sparse.bin", SPARSE)
    rc, out = e.run(e.flasher_args("sparse.bin:0x1500000", extra=["/s:460"]))
    expect_run(rc, out, 0, "\nSetting download speed to 460800bps...done\n", success())
    shown = out.split("FLASH download in progress ....\n")[1].split("\nFLASH download complete")[0]
    expect(shown.startswith("---o---.--" * 6), "progress characters %r" % shown[:20], out)
    expect("  63%\n" in shown, "a percentage row after 64 blocks", out)
    expect(shown.endswith("--.-"), "last blocks: data then the single 0xFF byte as a blank marker", out)
    e.program(SPARSE, 0x1500000)
    e.stop_phone()
    e.check_flash()


def sc_verify(e):
    e.start_phone()
    e.write("two.bin", CHECKED_20000)
    rc, out = e.run(e.flasher_args("two.bin:0x1410000"))
    expect_run(rc, out, 0, success())
    e.program(CHECKED_20000, 0x1410000)
    time.sleep(1.5)  # the phone announces again after the end of a session
    rc, out = e.run(e.flasher_args("two.bin:0x1410000", extra=["/v"]))
    expect_run(rc, out, 0, success(verify=True), absent=["Sending erase request", "Initiating FLASH download"])
    # Two words swapped: the same checksum, another CRC.
    swapped = bytearray(CHECKED_20000)
    swapped[0:4], swapped[4:8] = CHECKED_20000[4:8], CHECKED_20000[0:4]
    e.write("swapped.bin", bytes(swapped))
    changed = bytearray(CHECKED_20000)
    changed[100] ^= 0x40
    e.write("changed.bin", bytes(changed))
    time.sleep(1.5)
    rc, out = e.run(e.flasher_args("swapped.bin:0x1410000", "changed.bin:0x1410000", extra=["/v"]))
    # A mismatch ends with its own exit code.
    expect_run(rc, out, 2, "\n" + "!" * 79 + "\nCRC mismatch : Version: 3.32 (Jun 11 2003)\n",
               "\n" + "!" * 79 + "\nChecksum mismatch : Version: 3.32 (Jun 11 2003)\n")
    e.stop_phone()
    e.check_flash()


def sc_image_info(e):
    e.start_phone()
    body = bytearray(bytes(rnd.getrandbits(8) for _ in range(9000)))
    size = 8192
    body[0x40:0x44] = struct.pack("<I", size)
    body[0x44:0x48] = struct.pack("<I", 0x0000CBCB)
    e.write("hdr.bin", bytes(body))
    rc, out = e.run(e.flasher_args("hdr.bin:0x1600000"))
    expect_run(rc, out, 0, success())
    e.program(bytes(body), 0x1600000)
    time.sleep(1.5)
    rc, out = e.run(e.flasher_args("hdr.bin:0x1600000", extra=["/i"]))
    total, crc = file_sums(bytes(body[:size]))
    expect_run(rc, out, 0, "\nSend file size, %dbytes, to mobile\n" % size,
               "FLASH DATA : Version: 3.32 (Jun 11 2003)\nFLASH checksum: 0x%08X\nFLASH CRC:      0x%04X\n"
               % (total, crc), absent=["Opening 'hdr.bin'", "Sending erase request"])
    e.stop_phone()
    e.check_flash()


def sc_resident_loader(e, *phone_args):
    e.start_phone(*phone_args)
    e.write("one.bin", MIXED_70000)
    # Nobody answers the file-name prompt: the run stops with the loader
    # left running in the phone.
    rc, out = e.run(e.flasher_args("missing.bin:0x1700000"))
    expect_run(rc, out, 1, "First stage load complete (RAM)", "\nOpening 'missing.bin' ....Failed\n",
               "\nDownload filename: ", framed("Could not open 'missing.bin'. Terminating the program."))
    # The phone samples the host's bit rate once per loop turn, so a probe
    # sent right after the port changes from 115200 to 38400 would pass as
    # 115200; on a real line it arrives garbled. Let the phone see 38400
    # before the tool starts.
    settle_host_rate(e.a.link, 38400)
    rc, out = e.run(e.flasher_args("one.bin:0x1700000", extra=["/h"]))
    expect_run(rc, out, 0, "Enbedded FLASH download routine found\n", success(),
               absent=["IROM found", "Waiting for ENQ"])
    e.program(MIXED_70000, 0x1700000)
    e.stop_phone()
    e.check_flash()


def settle_host_rate(link, rate):
    fd = os.open(link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        attrs = termios.tcgetattr(fd)
        speed = {38400: termios.B38400, 115200: termios.B115200}[rate]
        attrs[4] = attrs[5] = speed
        termios.tcsetattr(fd, termios.TCSANOW, attrs)
        time.sleep(0.2)
    finally:
        os.close(fd)


def sc_file_prompt(e):
    e.start_phone()
    e.write("real.bin", CHECKED_20000)
    # Names are typed when the prompt shows (keys pressed while the tool waits
    # for the phone's ENQ are read and dropped).
    rc, out = e.run_interactive(e.flasher_args("missing.bin:0x1720000"),
                                [("\nDownload filename: ", b"nope.bin\n"), ("\nDownload filename: ", b"real.bin\n")])
    expect_run(rc, out, 0, "\nDownload filename: Could not open: nope.bin\n\nDownload filename: ",
               "Filename:     missing.bin\n", "Size (bytes): 20000\n", success())
    e.program(CHECKED_20000, 0x1720000)
    e.stop_phone()
    e.check_flash()


def fault_case(faults, code, *texts, args_extra=(), absent=()):
    def sc(e):
        extra = []
        for f in faults:
            extra += ["--fault", f]
        e.start_phone(*extra)
        e.write("one.bin", MIXED_70000)
        started = time.time()
        rc, out = e.run(e.flasher_args("one.bin:0x1400000", extra=list(args_extra)), timeout=180)
        expect_run(rc, out, code, *texts, absent=absent)
        expect("FLASH DOWNLOAD SUCCESSFUL" not in out or code == 0, "no success after a failure", out)
        e.stop_phone()
        if code != 0:
            # The failure may come mid-erase or mid-data; only the rest of the
            # flash must be as it was.
            off = 0x1400000 - FLASH_BASE
            with open(e.flash, "rb") as f:
                got = bytearray(f.read())
            got[off:off + len(MIXED_70000)] = e.model[off:off + len(MIXED_70000)]
            expect(bytes(got) == bytes(e.model), "flash outside the file's range unchanged")
        else:
            e.program(MIXED_70000, 0x1400000)
            e.check_flash()
        return time.time() - started
    return sc


def verdict_lines(text):
    """The verdict lines of a report, for comparing with the console."""
    return [line for line in text.splitlines() if "Version: 3.32" in line]


def sc_worn_cell(e):
    # A cell in the second file's range keeps its byte: the second file
    # differs in the phone, the run still processes every file, the exit
    # code says that a verdict is a mismatch, and the report holds the
    # verdict lines under the names of their files.
    worn = 0x1410000 + 5000
    with open(e.flash, "rb") as f:
        f.seek(worn - FLASH_BASE)
        kept = f.read(1)[0]
    changed = bytearray(CHECKED_20000)
    changed[5000] = kept ^ 0x5A
    e.write("two.bin", bytes(changed))
    e.write("one.bin", MIXED_70000)
    e.start_phone("--fault", "worn=0x%X" % worn)
    rc, out, report = e.run(e.flasher_args("one.bin:0x1400000", "two.bin:0x1410000"), report=True)
    failure = "FLASH DOWNLOAD FAILURE : Checksum mismatch : Version: 3.32 (Jun 11 2003)"
    expect_run(rc, out, 2, success(), failure)
    expect(report is not None, "no report file", out)
    expect(report.startswith("File 1: one.bin at 0x01400000\n"), "report heading: %r" % report[:60], out)
    expect("\nFile 2: two.bin at 0x01410000\n" in report, "second heading in the report:\n" + report, out)
    expect(verdict_lines(report) == verdict_lines(out), "the report's verdicts are the console's:\n" + report, out)
    expect("-" * 20 not in report and "~" * 20 not in report and "!" * 20 not in report, "no rules in the report")
    e.program(MIXED_70000, 0x1400000)
    changed[5000] = kept
    e.program(bytes(changed), 0x1410000)
    e.stop_phone()
    e.check_flash()


def sc_check_then_write(e):
    # /k: the range is compared before the first erase. A match lets the
    # run write its files; a difference stops it with exit code 3 and
    # nothing erased or written.
    off = 0x16D0000 - FLASH_BASE
    sector = bytes(e.model[off:off + SECTOR])
    e.write("mtd.bin", sector)
    e.write("one.bin", MIXED_70000)
    e.start_phone()
    rc, out, report = e.run(e.flasher_args("one.bin:0x1400000", extra=["/k:mtd.bin:0x16D0000"]), report=True)
    expect_run(rc, out, 0, "\nChecking 'mtd.bin' against the flash at 0x016d0000\n", success(verify=True), success())
    expect(out.index("FLASH VERIFICATION SUCCESSFUL") < out.index("Sending erase request"),
           "the check comes before the erase", out)
    expect(report.startswith("Check 1: mtd.bin at 0x016D0000\n"), "report: %r" % report[:80], out)
    expect("FLASH VERIFICATION SUCCESSFUL" in report and "\nFile 1: one.bin at 0x01400000\n" in report,
           "report:\n" + report, out)
    e.program(MIXED_70000, 0x1400000)
    e.stop_phone()
    e.check_flash()

    other = bytearray(sector)
    other[0x1234] ^= 0x01
    e.write("other.bin", bytes(other))
    e.write("new.bin", CHECKED_20000)
    e.start_phone()
    rc, out, report = e.run(e.flasher_args("new.bin:0x1400000", extra=["/k:mtd.bin:0x16D0000", "/k:other.bin:0x16D0000"]),
                            report=True)
    expect_run(rc, out, 3, "\n" + "!" * 79 + "\nChecksum mismatch : Version: 3.32 (Jun 11 2003)\n",
               "\nThe flash differs from the files checked: nothing was written.\n",
               absent=["Sending erase request", "Initiating FLASH download", "Opening 'new.bin'"])
    expect(report.count("\nCheck 2: other.bin at 0x016D0000\n") == 1 and
           "nothing was written" in report and "File 1" not in report, "report:\n" + report, out)
    e.stop_phone()
    e.check_flash()


def sc_report_of_a_stop(e):
    # The phone refuses the erase: the report holds the tool's error with
    # the phone's line, and the file that was begun.
    e.start_phone("--fault", "error=AT##E")
    e.write("one.bin", MIXED_70000)
    rc, out, report = e.run(e.flasher_args("one.bin:0x1400000"), report=True)
    expect_run(rc, out, 1, "ERROR 4:   ERROR fault")
    expect(report == "File 1: one.bin at 0x01400000\nERROR 4:   ERROR fault\n", "report: %r" % report, out)
    e.stop_phone()
    e.check_flash()
    # A /k file that cannot be opened stops the run before the port is
    # opened; a stop that prints its own message leaves its last lines.
    rc, out, report = e.run(e.flasher_args("one.bin:0x1400000", extra=["/k:none.bin:0x16D0000"]), report=True)
    expect_run(rc, out, 1, "Could not open 'none.bin'. Terminating the program.", absent=["Opening COM"])
    expect(report == "Could not open 'none.bin'. Terminating the program.\n", "report: %r" % report, out)
    rc, out, report = e.run(["/c:0", "/f:nowhere.s37", "/l", "/%d" % e.a.port, "one.bin"], report=True)
    expect(rc == 1 and report and report.strip() and report.strip() in out, "report of a stop: %r" % report, out)


def sc_cable_pulled(e):
    big = bytes(rnd.getrandbits(8) for _ in range(300000))
    e.write("big.bin", big)
    e.start_phone("--timing")
    tool = e.start(e.flasher_args("big.bin:0x1400000"))
    # The phone's own log tells when the data phase runs (the tool's output
    # may only show at its end, as under Wine).
    deadline = time.time() + 120
    while time.time() < deadline and "block download" not in e.phone.log_text():
        if tool.proc.poll() is not None:
            break
        time.sleep(0.1)
    time.sleep(2.0)
    e.phone.pull_cable()
    pulled = time.time()
    rc = tool.finish(60, hung="the tool hung after the line went away")
    out = tool.output()
    expect_run(rc, out, 1, "FLASH download in progress", absent=["SUCCESSFUL"])
    expect(time.time() - pulled < 30, "the tool ended %.1f s after the line went away" % (time.time() - pulled), out)
    return " / ".join(out.strip().splitlines()[-2:])


SCENARIOS = {
    "boot_rom_two_files": sc_boot_rom_two_files,
    "speed_460800": sc_speed_460,
    "verify": sc_verify,
    "image_info": sc_image_info,
    "resident_loader": sc_resident_loader,
    "file_prompt": sc_file_prompt,
    "error1_no_answer": fault_case(["silent=0"], 1, framed("ERROR 1: Timeout waiting for mobile to respond"),
                                   args_extra=["/h"]),
    "error2_ram_test": fault_case(["ram-fail"], 1, "RAM test failure\n",
                                  framed("ERROR 2: External RAM test failure")),
    "ram_test_fails_once": fault_case(["ram-fail=1"], 0, "RAM test failure\n", "\nRepeat RAM test\n", success()),
    "error3_silence": fault_case(["silent=9"], 1, framed("ERROR 3: Timeout waiting for response from mobile")),
    "error4_erase_refused": fault_case(["error=AT##E"], 1, "\nSending erase request to mobile\n",
                                       "\n" + DASHES + "\nERROR 4:   ERROR"),
    "ack_timeout": fault_case(["error=S2"], 1, framed("Timeout waiting for s-record ACK from IROM")),
    # Noise without a line end joins the reply's line, which then is no reply.
    "garbage_before_reply": fault_case(["garbage=3"], 1, framed("ERROR 3: Timeout waiting for response from mobile")),
    "cable_pulled": sc_cable_pulled,
    "worn_cell": sc_worn_cell,
    "check_then_write": sc_check_then_write,
    "report_of_a_stop": sc_report_of_a_stop,
    # A USB serial adapter hands the phone's replies over in pieces.
    "boot_rom_split16": lambda e: sc_boot_rom_two_files(e, "--fault", "split=16"),
    "resident_loader_split16": lambda e: sc_resident_loader(e, "--fault", "split=16"),
}


def main():
    ap = scenario_arguments(2, "download_e2e")
    ap.add_argument("--loader", required=True)
    ap.add_argument("--dump")
    # Seconds one run of the tool may take (more where it runs emulated).
    ap.add_argument("--tool-timeout", type=int, default=240)
    a, names = parse_scenario_arguments(ap, SCENARIOS)
    a.loader = os.path.abspath(a.loader)
    return run_scenarios(a.name, [(name, lambda: Env(a), SCENARIOS[name]) for name in names], a.junit)


if __name__ == "__main__":
    sys.exit(main())
