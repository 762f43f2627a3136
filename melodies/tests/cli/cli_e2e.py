#!/usr/bin/env python3
"""The command line `melodies` end to end, natively, against one simulated
phone that holds C100XEDB2: the cases of the Wine table of "Flash!" and the
patch (melodies/tests/flash/preflight_e2e_test.cpp), each driven through the
program's commands in a program folder of its own, with the same outcome
and, where something is written, exactly the files handed over at their
addresses and nothing else; then what only the command line has (a folder
as melodies.exe under Wine leaves it, no terminal to ask on, a port in
use), and the folder commands' checks, which need no phone.

cli_e2e.py --melodies BIN --make-melody BIN --phonesim BIN --firmware DIR
           --link PATH [--only a,b] [--junit FILE]
"""
import argparse
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "harness"))
import phonerun  # noqa: E402

FLASH_BASE = 0x1000000
KB = 1024
BUDGET_KB = 1152
JAVA = 128 * KB


def image_room(java):
    blocks = ((BUDGET_KB - java // KB) * KB) // 0x10000
    return blocks * 0x10000 - 1 if blocks else 0


class Bench:
    """A program folder of its own beside the one phone: the stand-in sector
    images and patch files, cfg.ini saying it drives the simulated phone."""

    def __init__(self, ctx, name):
        self.ctx, self.dir = ctx, os.path.join(ctx.work, name)
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        for f in ("mtda.bin", "ntda.bin", "mtdb.bin", "ntdb.bin", "mtdd.bin", "ntdd.bin", "64da.bin", "64db.bin"):
            shutil.copy(os.path.join(ctx.firmware, f), self.dir)
        with open(os.path.join(self.dir, "cfg.ini"), "w", newline="") as f:
            f.write("[CONFIG]\r\nSIMPHONE=1\r\nCOMSPD=1\r\nSAVEMEL=1\r\n")
        self.env = dict(os.environ, WINEPREFIX=os.path.join(self.dir, "no-wine"))
        self.run("settings", "port", ctx.link)

    def path(self, name):
        return os.path.join(self.dir, name)

    def run(self, *args, expect=0, stdin=subprocess.DEVNULL):
        p = subprocess.run([self.ctx.melodies, "--dir", self.dir] + list(args), stdin=stdin,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=self.env, timeout=240)
        out = p.stdout.decode("utf-8", "replace")
        if expect is not None and p.returncode != expect:
            raise phonerun.Failure("melodies %s: exit code %d, not %d:\n%s" % (" ".join(args), p.returncode, expect,
                                                                                out))
        return p.returncode, out

    def demo(self, name):
        shutil.copy(os.path.join(self.ctx.firmware, "demo", name), self.dir)
        return self.path(name)

    def melody(self, name, size, seed):
        subprocess.run([self.ctx.make_melody, self.path(name), str(size), str(seed)], check=True)
        return self.path(name)

    def java(self, size):
        """JavaSize as melodies.exe finds it in the Wine prefix's registry."""
        prefix = os.path.join(self.dir, "wine")
        os.makedirs(prefix, exist_ok=True)
        with open(os.path.join(prefix, "system.reg"), "w") as f:
            f.write('WINE REGISTRY Version 2\n\n[Software\\\\QxSoft\\\\C100] 1700000000\n'
                    '"JavaSize"=dword:%08x\n"MelSize"=dword:00000000\n' % size)
        self.env["WINEPREFIX"] = prefix


def fake_melody(b, name, size):
    """ "MMMD" with the right length, then bytes that are no chunks."""
    x, body = 12345, bytearray()
    for _ in range(size - 8):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        body.append((x >> 16) & 0xFF)
    with open(b.path(name), "wb") as f:
        f.write(b"MMMD" + (size - 8).to_bytes(4, "big") + bytes(body))
    return b.path(name)


def names_flashed(b):
    """Names on slots 1 and 2 and a melody, names flashed: the phone is then
    right, and ntdb.last records its name table."""
    b.run("settings", "firmware", "C100XEDB2")
    b.run("name", "1", "Garbage")
    b.run("name", "2", "Test64k")
    b.demo("Twinkle Twinkle.mmf")
    b.run("set", "54", b.path("Twinkle Twinkle.mmf"))
    before = b.ctx.flash()
    # The first image of the folder asks about Java's blocks.
    _, out = b.run("flash", "--yes")
    b.ctx.expect_files(before, out)
    # Flash! patches copies of the owner's tables in tables/ and flashes those.
    if read(b.path("ntdb.last")) != read(b.path(os.path.join("tables", "ntdb.bin"))):
        raise phonerun.Failure("ntdb.last is not the name table flashed")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def files_of(out):
    """The files a run handed over, from its outcome lines: (path, address)."""
    found = []
    for line in out.splitlines():
        line = line.strip()
        if line[:1].isdigit() and ". " in line and " at 0x" in line and ": " in line:
            rest = line.split(". ", 1)[1]
            path, tail = rest.rsplit(" at 0x", 1)
            found.append((path, int(tail.split(":")[0], 16)))
    return found


def difference(got, want):
    if len(got) != len(want):
        return "sizes %d and %d" % (len(got), len(want))
    diff = [i for i in range(len(got)) if got[i] != want[i]]
    return "%d bytes differ, the first at 0x%X" % (len(diff), FLASH_BASE + diff[0]) if diff else "none"


class Context:
    def __init__(self, a, work):
        self.melodies, self.make_melody, self.firmware = a.melodies, a.make_melody, a.firmware
        self.link, self.work = a.link, work
        self.phone_file = os.path.join(work, "phone.bin")
        shutil.copy(os.path.join(a.firmware, "dump-C100XEDB2.bin"), self.phone_file)
        self.phone = phonerun.Phone(a.phonesim, a.link, flash=self.phone_file, log=a.link + ".log",
                                    options=["--report", os.path.join(work, "report.txt")])

    def flash(self):
        return read(self.phone_file)

    def flash_once(self, want):
        got = b""
        for _ in range(30):
            got = self.flash()
            if got == want:
                break
            time.sleep(0.1)
        return got

    def expect_unchanged(self, before):
        time.sleep(0.2)
        after = self.flash()
        if after != before:
            raise phonerun.Failure("the phone changed: " + difference(after, before))

    def expect_files(self, before, out, count=None):
        files = files_of(out)
        if not files or (count is not None and len(files) != count):
            raise phonerun.Failure("not %s files handed over:\n%s" % (count or "any", out))
        want = bytearray(before)
        for path, address in files:
            data = read(path)
            want[address - FLASH_BASE:address - FLASH_BASE + len(data)] = data
        want = bytes(want)
        got = self.flash_once(want)
        if got != want:
            raise phonerun.Failure("the phone differs from the files handed over: " + difference(got, want))
        return files


def overwrite_with_text(b):
    b.demo("Greensleeves.mmf")
    b.run("set", "12", b.path("Greensleeves.mmf"), "--keep-name")
    with open(b.path("Greensleeves.mmf"), "wb") as f:
        f.write(b"This file was overwritten by mistake.\r\n")


def mmmd_then_garbage(b):
    path = fake_melody(b, "Fake.mmf", 4000)
    _, out = b.run("set", "20", path, expect=2)
    if 'Fake.mmf" is not a SMAF melody (.mmf) that the phone can play' not in out:
        raise phonerun.Failure("the drop's refusal lacks its reason:\n" + out)
    # Put into mel.ini by hand, as melodies.exe under Wine keeps a path.
    with open(b.path("mel.ini"), "a", newline="") as f:
        f.write("[MEL]\r\n20=Z:%s\r\nsize20=4000\r\n" % path.replace("/", "\\"))
    _, out = b.run("list", "Melodies")
    if "20. " not in out or "Fake.mmf" not in out:
        raise phonerun.Failure("the Wine path in mel.ini is not read:\n" + out)


def name_moved(b):
    names_flashed(b)
    b.run("name", "1", "Rubbish!!")  # slot 2's name moves
    b.run("settings", "not-update-names", "on")


def names_in_place(b):
    names_flashed(b)
    b.demo("Ode to Joy.mmf")
    b.run("set", "54", b.path("Ode to Joy.mmf"))
    b.run("settings", "not-update-names", "on")


def names_from_another_folder(b):
    names_flashed(Bench(b.ctx, "other"))
    b.demo("Greensleeves.mmf")
    b.run("set", "54", b.path("Greensleeves.mmf"))
    b.run("settings", "not-update-names", "on")


def vanished_file(b):
    b.demo("Ode to Joy.mmf")
    b.demo("Fur_Elise.mmf")
    b.run("set", "5", b.path("Ode to Joy.mmf"))
    b.run("set", "54", b.path("Fur_Elise.mmf"))
    os.remove(b.path("Ode to Joy.mmf"))


def name_does_not_fit(b):
    b.java(JAVA)
    path = b.melody("Edge_Of_It.mmf", image_room(JAVA) - 3, 3)
    _, out = b.run("set", "1", path, expect=2)  # "Edge Of It" takes 11 bytes
    if 'Edge_Of_It.mmf" does not fit' not in out:
        raise phonerun.Failure("the refusal lacks its reason:\n" + out)
    b.run("set", "60", path)  # no name on this slot: it fits


def melody_grew(b):
    b.java(JAVA)
    b.run("set", "60", b.melody("Growing.mmf", image_room(JAVA) - 1000, 4))
    b.melody("Growing.mmf", image_room(JAVA) + 100, 5)


def wine_folder(b):
    """mel.ini and cfg.ini as melodies.exe under Wine writes them: Z:\\ paths,
    every slot's keys, CR LF, the port as COM6."""
    b.demo("Fur_Elise.mmf")
    b.demo("Ode to Joy.mmf")
    lines = ["[MEL]"]
    for n in range(1, 115):
        path = {1: "Fur_Elise.mmf", 96: "Ode to Joy.mmf"}.get(n)
        lines.append("%d=%s" % (n, "Z:" + b.path(path).replace("/", "\\") if path else ""))
        if path:
            lines.append("size%d=%d" % (n, os.path.getsize(b.path(path))))
        if n <= 38:
            lines.append("name%d=%s" % (n, {1: "Fur Elise", 2: "Last named"}.get(n, "")))
    with open(b.path("mel.ini"), "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")
    with open(b.path("cfg.ini"), "w", newline="") as f:
        f.write("[CONFIG]\r\nFW=1\r\nCOM=5\r\nCOMSPD=1\r\nSAVEMEL=0\r\nRUSFL=0\r\nNUPMEL=0\r\nDX=0\r\n"
                "autoplay=1\r\nTRACE=0\r\nwarn=1\r\nSIMPHONE=1\r\n")
    b.env["DOWNLOAD_COM6"] = "/nonexistent/com6"  # only --port reaches the phone
    _, out = b.run("status")
    for part in ("1. Fur Elise (named; stock name ", "96. Cool[123]: ", "2. Last named"):
        if part not in out:
            raise phonerun.Failure("status lacks %r:\n%s" % (part, out))


def mel_ini_kept_for_wine(b, out, files):
    text = read(b.path("mel.ini")).decode("latin-1")
    if "1=Z:" + b.path("Fur_Elise.mmf").replace("/", "\\") + "\r\n" not in text:
        raise phonerun.Failure("mel.ini does not keep the path as melodies.exe reads it:\n" + text[:400])


A2, B2, D1 = "C100XEDA2", "C100XEDB2", "C100XEDD1"
UNCHANGED, EXACT = "unchanged", "exact"

# id, arrange, firmware, not update names, command (flash/patch + answer),
# exit code, what it says, run starts, the phone, also
CASES = [
    ("WrongFirmwareChosen", lambda b: (b.demo("Fur_Elise.mmf"), b.run("set", "1", b.path("Fur_Elise.mmf"))),
     A2, False, ["flash", "--yes"], 2,
     ["Nothing was written into the phone", "or the phone does not run C100XEDA2"], True, UNCHANGED, None),
    ("WrongFirmwareChosenD1", None, D1, False, ["flash", "--no"], 2,
     ["The phone does not run firmware C100XEDD1, the firmware chosen in Tools > Settings: the version text at 0x"],
     True, UNCHANGED, None),
    ("MelodyOverwrittenWithText", overwrite_with_text, B2, False, ["flash", "--no"], 2,
     ["Nothing was flashed: the melody of slot 12 (Indy)", 'Greensleeves.mmf", changed since it was put there'],
     False, UNCHANGED, None),
    ("MmmdThenGarbage", mmmd_then_garbage, B2, False, ["flash", "--no"], 2,
     ["the melody of slot 20 (", 'Fake.mmf", changed since it was put there: it is no longer a SMAF melody'],
     False, UNCHANGED, None),
    ("NameMovedOwnerSaysNo", name_moved, B2, True, ["flash", "--no"], 3,
     ['"Not update names" is checked', "slot 2 (Harp Concerto): the phone looks for its name at 0x17F0008"],
     False, UNCHANGED, None),
    ("NameMovedOwnerFlashesNames", name_moved, B2, True, ["flash", "--yes"], 0,
     ['slot 2 (Harp Concerto): the phone looks for its name at 0x17F0008, but this image puts "Test64k" at '
      "0x17F000A"], True, EXACT,
     lambda b, out, files: len(files) == 3 and read(b.path("ntdb.last")) == read(b.path(os.path.join("tables", "ntdb.bin")))),
    ("NamesInPlaceNoQuestion", names_in_place, B2, True, ["flash"], 0, [], True, EXACT,
     lambda b, out, files: len(files) == 2 and files[1][0] == b.path("melodies.bin")),
    # Yes to Java's blocks: the phone check inside the run refuses.
    ("NamesFlashedFromAnotherFolder", names_from_another_folder, B2, True, ["flash", "--yes"], 2,
     ["Nothing was written into the phone", '"Not update names" is checked'], True, UNCHANGED, None),
    ("VanishedFileOwnerSaysNo", vanished_file, B2, False, ["flash", "--no"], 3,
     ["These melody files are gone", 'slot 5 (Sound of Spring): "',
      'Ode to Joy.mmf"; the phone still gets the name "Ode to Joy"'], False, UNCHANGED, None),
    ("VanishedFileOwnerGoesOn", vanished_file, B2, False, ["flash", "--yes"], 0, ["slot 5 (Sound of Spring)"],
     True, EXACT, None),
    ("BudgetNameDoesNotFitJavaKept", name_does_not_fit, B2, False, ["flash", "--yes"], 0,
     ["This Flash! erases 16 blocks of 64 KB (1024 KB, 0x1700000..0x17FFFFF) of the memory that the phone shares "
      "with Java", "flashread backup /1 /blocks:16"], True, EXACT,
     lambda b, out, files: files[-1][1] == 0x16E0000 + JAVA),
    ("MelodyGrewPastTheRoom", melody_grew, B2, False, ["flash"], 2,
     ["the melody of slot 60 (Sms4)", "more than the phone has room for"], False, UNCHANGED, None),
    ("PatchWrongFirmware", None, A2, False, ["patch", "--yes"], 2, ["or the phone does not run C100XEDA2"], True,
     UNCHANGED, None),
    ("PatchRightFirmware", None, B2, False, ["patch", "--yes", "--trace"], 0, ["Serial trace: "], True, EXACT,
     lambda b, out, files: files == [(b.path("64db.bin"), 0x1140000)] and traced(out)),
    # The command line's own.
    ("JavaBlocksOwnerSaysNo", lambda b: (b.demo("Fur_Elise.mmf"), b.run("set", "1", b.path("Fur_Elise.mmf"))),
     B2, False, ["flash", "--no"], 3,
     ["erases 1 block of 64 KB (64 KB, 0x17F0000..0x17FFFFF)", "Java applications and their data kept there are lost",
      "Nothing was written: you answered no."], False, UNCHANGED, None),
    ("JavaBlocksNoTerminalNoAnswer", lambda b: (b.demo("Fur_Elise.mmf"), b.run("set", "1", b.path("Fur_Elise.mmf"))),
     B2, False, ["flash"], 3,
     ["shares with Java", "Nothing was written: the question had no answer."], False, UNCHANGED, None),
    ("NoTerminalNoAnswer", vanished_file, B2, False, ["flash"], 3,
     ["No answer: there is no terminal to ask on", "Nothing was written: the question had no answer."], False,
     UNCHANGED, None),
    ("FolderOfMelodiesExeUnderWine", wine_folder, None, None, ["flash", "--yes", "--port", "@link"], 0, ["written and verified"], True, EXACT,
     mel_ini_kept_for_wine),
]


def phone_case(ctx, case):
    cid, arrange, firmware, nup, command, code, says, starts, phone, also = case

    def scenario(_e):
        b = Bench(ctx, cid)
        if arrange:
            arrange(b)
        if firmware:
            b.run("settings", "firmware", firmware)
            b.run("settings", "not-update-names", "on" if nup else "off")
        before = ctx.flash()
        _, out = b.run(*[ctx.link if a == "@link" else a for a in command], expect=code)
        for part in says:
            if part not in out:
                raise phonerun.Failure("lacks: %s\n%s" % (part, out))
        if ("Loader:" in out) != starts:
            raise phonerun.Failure("the run %s:\n%s" % ("did not start" if starts else "started", out))
        files = []
        if phone == UNCHANGED:
            ctx.expect_unchanged(before)
        else:
            files = ctx.expect_files(before, out)
        if also and also(b, out, files) is False:
            raise phonerun.Failure("the case's own check fails:\n" + out)
    return scenario


def traced(out):
    """The run's serial trace is there and holds its traffic."""
    path = out.split("Serial trace: ", 1)[1].splitlines()[0]
    return os.path.exists(path) and "AT##T" in read(path).decode("latin-1")


def tools(ctx):
    """backup through flashread's code, extract, preview."""
    def scenario(_e):
        b = Bench(ctx, "Tools")
        b.run("settings", "firmware", B2)
        dump = ctx.flash()
        # The backup goes into a folder of its own (the reads themselves are
        # flashread_e2e's).
        _, out = b.run("backup")
        if "flashread backup /1 /blocks:1" not in out or "flashread restore" not in out or ":0x16D0000" not in out:
            raise phonerun.Failure("the backup command is not shown:\n" + out[-1500:])
        folders = [d for d in os.listdir(b.dir) if d.startswith("backup-")]
        if len(folders) != 1:
            raise phonerun.Failure("not one backup folder: %s\n%s" % (folders, out[-1500:]))
        backup = os.path.join(b.dir, folders[0])
        if read(os.path.join(backup, "flash-1140000.bin")) != dump[0x140000:0x150000]:
            raise phonerun.Failure("flash-1140000.bin is not the phone's flash:\n" + out[-1500:])
        if read(os.path.join(backup, "flash-17F0000.bin")) != dump[0x7F0000:0x800000]:
            raise phonerun.Failure("flash-17F0000.bin is not the phone's flash:\n" + out[-1500:])
        _, out = b.run("extract", os.path.join(ctx.firmware, "dump-C100XEDD1.bin"), expect=2)
        if "is a dump of firmware C100XEDD1, but the firmware chosen" not in out:
            raise phonerun.Failure("another firmware's dump is not refused:\n" + out)
        b.run("extract", os.path.join(ctx.firmware, "dump-C100XEDB2.bin"))
        if len(os.listdir(b.path("FWMEL"))) != 114:
            raise phonerun.Failure("not 114 stock melodies extracted")
        b.run("preview", "Sound of Spring", b.path("five.wav"))
        wav = read(b.path("five.wav"))
        if wav[:4] != b"RIFF" or wav[8:12] != b"WAVE" or len(wav) < 1000:
            raise phonerun.Failure("the preview is no WAV file")
        b.run("preview", "99999", b.path("x.wav"), expect=2)
    return scenario


def port_in_use(ctx):
    def scenario(_e):
        b = Bench(ctx, "PortInUse")
        before = ctx.flash()
        fd = os.open(ctx.link, os.O_RDWR | os.O_NOCTTY)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            _, out = b.run("patch", "--yes", expect=4)
        finally:
            os.close(fd)
        if "in use by another program" not in out or "untouched" in out:
            raise phonerun.Failure("the busy port is not named:\n" + out)
        ctx.expect_unchanged(before)
        b.run("settings", "port", "/nonexistent/ttyUSB9")
        _, out = b.run("patch", "--yes", expect=4)
        if "cannot open /nonexistent/ttyUSB9" not in out:
            raise phonerun.Failure("the missing port is not named:\n" + out)
    return scenario


def folder_checks(ctx):
    """The folder commands' refusals and what they keep, without the phone."""
    def scenario(_e):
        b = Bench(ctx, "FolderChecks")
        b.demo("Fur_Elise.mmf")
        shutil.copy(b.path("Fur_Elise.mmf"), b.path("F\u00fcr.mmf"))
        checks = [
            (["set", "7", b.path("F\u00fcr.mmf")], 2, "has characters that mel.ini cannot keep"),
            (["set", "115", b.path("Fur_Elise.mmf")], 1, "There is no slot \"115\""),
            (["set", "Nowhere", b.path("Fur_Elise.mmf")], 1, "There is no slot \"Nowhere\""),
            (["name", "60", "Too far"], 2, "Only the slots of the Melodies tab (1 to 38)"),
            (["name", "1", "\u4e2d"], 2, "has characters the phone cannot show"),
            (["settings", "speed", "9600"], 1, "\"9600\" is no value for speed"),
            (["settings", "colour", "red"], 1, "There is no setting \"colour\""),
            (["list", "Games"], 1, "There is no tab \"Games\""),
            (["frobnicate"], 1, "There is no command \"frobnicate\""),
            (["flash", "--sideways"], 1, "Unknown option --sideways"),
            (["set", "Sound of Spring", b.path("Fur_Elise.mmf")], 0, "5. Fur Elise (named; stock name Sound of"),
            (["name", "fur elise", "Фюр Элизе"], 0, "5. Фюр Элизе (named;"),
            (["list", "melodies"], 0, "* 5. Фюр Элизе"),
            (["clear", "5"], 0, "has its stock melody and name again"),
            (["settings", "port", "COM3"], 0, "port      /dev/ttyUSB2"),
            (["settings", "firmware", "d"], 0, "firmware  C100XEDD1"),
            (["--help"], 0, "Exit codes:"),
        ]
        for args, code, part in checks:
            _, out = b.run(*args, expect=code)
            if part not in out:
                raise phonerun.Failure("melodies %s lacks %r:\n%s" % (" ".join(args), part, out))
        cfg = read(b.path("cfg.ini")).decode("latin-1")
        if "FW=2\r\n" not in cfg or "COM=2\r\n" not in cfg or "SIMPHONE=1\r\n" not in cfg:
            raise phonerun.Failure("cfg.ini is not as melodies.exe reads it:\n" + cfg)
    return scenario


def main():
    ap = argparse.ArgumentParser()
    for opt in ("--melodies", "--make-melody", "--phonesim", "--firmware", "--link"):
        ap.add_argument(opt, required=True)
    ap.add_argument("--only")
    ap.add_argument("--junit")
    a = ap.parse_args()
    for name in ("melodies", "make_melody", "phonesim", "firmware", "link"):
        setattr(a, name, os.path.abspath(getattr(a, name)))
    work = tempfile.mkdtemp(prefix="cli-e2e-")
    ctx = Context(a, work)

    class Env:
        phone = ctx.phone

        @staticmethod
        def cleanup():
            pass

    named = [(c[0], phone_case(ctx, c)) for c in CASES]
    named += [("PortInUse", port_in_use(ctx)), ("Tools", tools(ctx)), ("FolderChecks", folder_checks(ctx))]
    if a.only:
        named = [n for n in named if n[0] in a.only.split(",")]
    try:
        ctx.phone.start()
        code = phonerun.run_scenarios("melodies_cli_e2e", [(n, lambda: Env, s) for n, s in named], a.junit)
    finally:
        ctx.phone.stop()
    if code == 0:
        shutil.rmtree(work, ignore_errors=True)
    else:
        print("kept: " + work)
    return code


if __name__ == "__main__":
    sys.exit(main())
