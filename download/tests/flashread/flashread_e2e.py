#!/usr/bin/env python3
"""flashread end to end against the simulated phone.

Each scenario starts phonesim on a copy of a stand-in dump (with the faults
it needs), runs flashread in a fresh folder and checks the exit code, what it
printed, the files it left, and that the phone was only read: its flash file
is unchanged and the boot ROM got no command but "AT" and memory reads.

  flashread_e2e.py --tool CMD... --phonesim PATH --firmware DIR --link PATH
                   [--port N] [--extract PATH] [--download PATH --loader FILE]
                   [--only a,b] [--junit FILE]

--download (the native download tool) and --loader let the way back run: a
backup, what "Flash!" and the patch write, the backup written back.
--tool is the command that runs flashread (the native program, or the Wine
runner followed by flashread.exe). Natively flashread finds the port through
DOWNLOAD_COM<n>; under Wine, COM<n> is mapped to --link.
"""
import filecmp
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "harness"))
from phonerun import (Background, Failure, Phone, Skip, console_text, parse_scenario_arguments,  # noqa: E402
                      port_env, run_scenarios, scenario_arguments)

FLASH_BASE = 0x1000000
SLOT_SECTOR = 0x16D0000
NAME_SECTOR = 0x13F0000
SECTOR = 0x10000
FIRMWARE = {  # version: (files' letter, version offset, melody region start)
    "C100XEDA2": ("a", None, 0x1418CCE),
    "C100XEDB2": ("b", 3734110, 0x141AB9E),
    "C100XEDD1": ("d", 3734918, 0x141AF0E),
}
REGION = 578578
READ_ONLY = re.compile(r"^(AT|AT16=[0-9A-F]{1,8},01,32)$")
GLUED_READS = re.compile(r"^(AT16=[0-9A-F]{1,8},01,32)+$")
ALPHABET = "AT16=0123456789ABCDEF,"


def read_only(command):
    """AT or a memory read, also as the phone hears it when a byte was lost
    on the way: one character missing, or a read whose CR was lost glued to
    the next."""
    if READ_ONLY.match(command) or GLUED_READS.match(command):
        return True
    return any(READ_ONLY.match(command[:i] + c + command[i:]) for i in range(len(command) + 1) for c in ALPHABET)


def check(cond, what, out=""):
    if not cond:
        raise Failure(what + ("\n--- flashread printed:\n" + out[-3000:] if out else ""))


class Env:
    def __init__(self, a, version):
        self.a = a
        self.work = tempfile.mkdtemp(prefix="flashread-e2e-")
        self.run_dir = os.path.join(self.work, "run")
        os.mkdir(self.run_dir)
        self.original = os.path.join(a.firmware, "dump-%s.bin" % version)
        self.flash = os.path.join(self.work, "flash.bin")
        shutil.copy(self.original, self.flash)
        with open(self.original, "rb") as f:
            self.dump = f.read()
        self.transcript = os.path.join(self.work, "transcript.txt")
        self.phone = Phone(a.phonesim, a.link, self.flash, self.transcript, os.path.join(self.work, "phonesim.log"))

    def start_phone(self, *extra):
        self.phone.start(*extra)

    def stop_phone(self):
        self.phone.stop()

    def env(self):
        return port_env(self.a.port, self.a.link)

    def args(self, *words):
        return self.a.tool + list(words) + ["/%d" % self.a.port]

    def run(self, *words, timeout=900):
        p = subprocess.run(self.args(*words), cwd=self.run_dir, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=timeout, env=self.env())
        return p.returncode, console_text(p.stdout + p.stderr)

    def start(self, *words):
        """Runs flashread in the background."""
        return Background(self.args(*words), self.run_dir, self.env())

    def file(self, name):
        with open(os.path.join(self.run_dir, name), "rb") as f:
            return f.read()

    def files(self):
        return sorted(os.listdir(self.run_dir))

    def flash_bytes(self, address, size):
        return self.dump[address - FLASH_BASE:address - FLASH_BASE + size]

    def check_only_read(self):
        """The flash file is as it was, and the boot ROM heard only AT and memory reads."""
        self.stop_phone()
        with open(self.flash, "rb") as f:
            check(f.read() == self.dump, "the phone's flash changed")
        commands = re.findall(r'boot ROM command "([^"]*)"', open(self.transcript, errors="replace").read())
        check(commands, "the transcript shows no boot ROM command")
        bad = [c for c in commands if not read_only(c)]
        check(not bad, "commands other than AT and memory reads went to the phone: %r" % bad[:5])
        if "loader upload" in open(self.transcript, errors="replace").read():
            raise Failure("the phone left its boot ROM")

    def wait_in_log(self, text, proc, limit=120):
        deadline = time.time() + limit
        while time.time() < deadline:
            if text in open(self.transcript, errors="replace").read():
                return
            if proc.poll() is not None:
                raise Failure("flashread ended before '%s'" % text)
            time.sleep(0.1)
        raise Failure("'%s' never showed in the phone's transcript" % text)

    def cleanup(self):
        self.stop_phone()
        shutil.rmtree(self.work, ignore_errors=True)


def sectors_case(version, extra=(), fault=()):
    def sc(e):
        letter = FIRMWARE[version][0]
        e.start_phone(*fault)
        rc, out = e.run("sectors", *extra)
        check(rc == 0, "exit code %d" % rc, out)
        check(e.files() == ["mtd%s.bin" % letter, "ntd%s.bin" % letter], "files left: %r" % e.files(), out)
        check(e.file("mtd%s.bin" % letter) == e.flash_bytes(SLOT_SECTOR, SECTOR), "mtd%s.bin differs" % letter)
        check(e.file("ntd%s.bin" % letter) == e.flash_bytes(NAME_SECTOR, SECTOR), "ntd%s.bin differs" % letter)
        # The firmware's own stand-in sector images are the same bytes.
        for name in ("mtd%s.bin" % letter, "ntd%s.bin" % letter):
            check(filecmp.cmp(os.path.join(e.run_dir, name), os.path.join(e.a.firmware, name), shallow=False),
                  name + " differs from the stand-in sector image")
        check("Firmware %s" % version in out, "firmware not named", out)
        check("100%" in out and "bytes/s" in out and "left" in out, "no progress line", out)
        e.check_only_read()
        return out
    return sc


def sc_unrecognised_needs_fw(e):
    e.start_phone()
    rc, out = e.run("sectors")
    check(rc == 1, "exit code %d" % rc, out)
    check("cannot be recognised from its version text" in out and "/fw:C100XEDA2" in out, "no advice", out)
    check(e.files() == [], "files left: %r" % e.files(), out)
    # A firmware named against the version text is refused too.
    e.start_phone()
    rc, out = e.run("sectors", "/fw:C100XEDD1")
    check(rc == 1 and e.files() == [], "a wrong /fw: was taken (exit %d)" % rc, out)
    e.check_only_read()


def sc_wrong_fw_refused(e):
    e.start_phone()
    rc, out = e.run("sectors", "/fw:C100XEDD1")
    check(rc == 1, "exit code %d" % rc, out)
    check("version text says C100XEDB2, but /fw: names C100XEDD1" in out, "no message", out)
    check(e.files() == [], "files left: %r" % e.files(), out)


def sc_overwrite_only_with_o(e):
    with open(os.path.join(e.run_dir, "mtdb.bin"), "wb") as f:
        f.write(b"my backup")
    e.start_phone()
    rc, out = e.run("sectors")
    check(rc == 1, "exit code %d" % rc, out)
    check("mtdb.bin exists already" in out and "/o" in out, "no message", out)
    check(e.file("mtdb.bin") == b"my backup" and e.files() == ["mtdb.bin"], "the backup was touched", out)
    e.start_phone()
    rc, out = e.run("sectors", "/o")
    check(rc == 0, "exit code %d with /o" % rc, out)
    check(e.file("mtdb.bin") == e.flash_bytes(SLOT_SECTOR, SECTOR), "mtdb.bin not replaced", out)
    check(e.files() == ["mtdb.bin", "ntdb.bin"], "files left: %r" % e.files(), out)
    e.check_only_read()


def sc_read_range(e):
    for address, size in ((FLASH_BASE + 3734110, 9), (SLOT_SECTOR + 1, 0x103), (0x1FFFFFD, 3)):
        e.start_phone()
        name = "r%X.bin" % address
        rc, out = e.run("read", "0x%X:0x%X" % (address, size), name)
        check(rc == 0, "exit code %d" % rc, out)
        check(e.file(name) == e.flash_bytes(address, size), "%s differs" % name, out)
    check(e.file("r138FA5E.bin") == b"C100XEDB2", "version text")
    e.check_only_read()


def sc_dump_extracts_the_same_melodies(e):
    e.start_phone()
    rc, out = e.run("dump", "phone.bin")
    check(rc == 0, "exit code %d" % rc, out)
    check(e.files() == ["phone.bin"], "files left: %r" % e.files(), out)
    data = e.file("phone.bin")
    check(len(data) == 0x1000000, "dump size %d" % len(data))
    version = [v for v, f in FIRMWARE.items() if f[1] and e.dump[f[1]:f[1] + 9] == v.encode()][0]
    spans = [(FLASH_BASE + FIRMWARE[v][1], 9) for v in ("C100XEDB2", "C100XEDD1")]
    spans += [(FIRMWARE[version][2], REGION), (SLOT_SECTOR, SECTOR), (NAME_SECTOR, SECTOR)]
    expected = bytearray(b"\xff" * 0x1000000)
    for address, size in spans:
        expected[address - FLASH_BASE:address - FLASH_BASE + size] = e.flash_bytes(address, size)
    check(data == bytes(expected), "the dump holds other bytes than the spans it reads")
    e.check_only_read()
    if not e.a.extract:
        return
    folders = []
    for dump in (e.original, os.path.join(e.run_dir, "phone.bin")):
        folder = tempfile.mkdtemp(dir=e.work)
        p = subprocess.run([e.a.extract, dump, folder], capture_output=True)
        check(p.returncode == 0, "extraction of %s: %s" % (dump, p.stderr.decode()))
        folders.append(folder)
    names = sorted(os.listdir(folders[0]))
    check(len(names) == 114, "%d melodies from the original dump" % len(names))
    check(sorted(os.listdir(folders[1])) == names, "other melody names from flashread's dump")
    differ = [n for n in names if not filecmp.cmp(os.path.join(folders[0], n), os.path.join(folders[1], n),
                                                  shallow=False)]
    check(not differ, "melodies differ: %r" % differ[:5])


def sc_way_back(e):
    """flashread backup, then what Flash! and the patch write (the image at the
    top of the melody area, both table sectors, the patch sector), then the
    download command lines flashread printed: the flash is the original again,
    byte for byte."""
    if not e.a.download or not e.a.loader:
        raise Skip("no download tool given")
    e.start_phone()
    rc, out = e.run("backup", "/blocks:1")
    check(rc == 0, "exit code %d" % rc, out)
    files = {"mtdb.bin": SLOT_SECTOR, "ntdb.bin": NAME_SECTOR, "flash-17F0000.bin": 0x17F0000,
             "flash-1140000.bin": 0x1140000}
    folders = backup_folders(e)
    check(len(folders) == 1, "files left: %r" % e.files(), out)
    check(sorted(os.listdir(os.path.join(e.run_dir, folders[0]))) == sorted(list(files) + ["backup.txt"]),
          "files of the backup: %r" % os.listdir(os.path.join(e.run_dir, folders[0])), out)
    for name, address in files.items():
        check(e.file(os.path.join(folders[0], name)) == e.flash_bytes(address, SECTOR),
              "%s differs from the flash" % name, out)
    check(re.search(r"262144 bytes to read in 4 files: about \d+ minutes", out), "no time said up front", out)
    check("restore everything in the phone that Flash!" in out, "no word on what the files restore", out)
    restore = [line.split()[1:] for line in out.splitlines() if line.startswith("  download ")]
    check(len(restore) == 1, "restore command lines: %r" % restore, out)
    e.check_only_read()

    # Flash! with a one-block image, and the patch, through the download tool.
    shutil.copy(e.a.loader, os.path.join(e.run_dir, "1000k_cs0.s37"))
    writes = {"melodies.bin": (0x17F0000, b"Ab\0" + bytes(range(256)) * 4),
              "mtd-new.bin": (SLOT_SECTOR, bytes(reversed(e.file(os.path.join(folders[0], "mtdb.bin"))))),
              "ntd-new.bin": (NAME_SECTOR, b"\x5a" * SECTOR),
              "64db.bin": (0x1140000, b"\xa5" * 0x3000)}
    for name, (_, data) in writes.items():
        with open(os.path.join(e.run_dir, name), "wb") as f:
            f.write(data)
    download = [e.a.download]
    def run_download(words):
        e.start_phone()
        p = subprocess.run(download + words, cwd=e.run_dir, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=300, env=e.env())
        text = console_text(p.stdout + p.stderr)
        e.stop_phone()
        return p.returncode, text
    rc, text = run_download(["%s:0x%X" % (n, a) for n, (a, _) in writes.items()] +
                            ["/c:0", "/f:1000k_cs0.s37", "/l", "/%d" % e.a.port])
    check(rc == 0, "writing the new files: exit code %d" % rc, text)
    with open(e.flash, "rb") as f:
        flashed = f.read()
    for name, (address, data) in writes.items():
        at = address - FLASH_BASE
        check(flashed[at:at + len(data)] == data, "%s did not reach the phone" % name, text)

    # The way back: exactly the command lines flashread printed.
    for words in restore:
        rc, text = run_download(words)
        check(rc == 0, "writing the backup back: exit code %d" % rc, text)
    with open(e.flash, "rb") as f:
        check(f.read() == e.dump, "the phone's flash differs from the original after the way back")


B2_SLOT_TABLE = 0x4044            # C100XEDB2's slot table in its sector
B2_NAME_TABLES = (0x894C, 0xF520)  # and its two name tables


def patched(sector, records):
    """A table sector with records (little-endian words) put at offsets."""
    out = bytearray(sector)
    for at, words in records.items():
        for i, w in enumerate(words):
            out[at + 4 * i:at + 4 * i + 4] = w.to_bytes(4, "little")
    return bytes(out)


def backup_folders(e):
    return sorted(n for n in e.files() if n.startswith("backup-C100XEDB2-"))


def folder_bytes(e, folder):
    path = os.path.join(e.run_dir, folder)
    return {n: open(os.path.join(path, n), "rb").read() for n in sorted(os.listdir(path))}


def manifest_lines(e, folder):
    with open(os.path.join(e.run_dir, folder, "backup.txt")) as f:
        return f.read().splitlines()


def set_manifest(e, folder, lines):
    with open(os.path.join(e.run_dir, folder, "backup.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def sc_backup_folders_and_restore(e):
    """The owner's journey: a backup into a folder of its own, what Flash! and
    the patch write, a second backup into another folder (the first one
    untouched), a broken-off backup resumed (kept files checked against the
    phone with the loader, a changed one set aside), then "flashread restore"
    of the first backup: the flash is the original byte for byte. A folder
    with a changed file, or another phone, is refused with nothing written."""
    if not e.a.download or not e.a.loader:
        raise Skip("no download tool given")
    shutil.copy(e.a.loader, os.path.join(e.run_dir, "1000k_cs0.s37"))
    e.start_phone()
    rc, out = e.run("backup", "/blocks:1")
    check(rc == 0, "first backup: exit code %d" % rc, out)
    folders = backup_folders(e)
    check(len(folders) == 1, "backup folders: %r" % e.files(), out)
    first = folders[0]
    names = {"mtdb.bin": SLOT_SECTOR, "ntdb.bin": NAME_SECTOR, "flash-17F0000.bin": 0x17F0000,
             "flash-1140000.bin": 0x1140000}
    kept = folder_bytes(e, first)
    check(sorted(kept) == sorted(list(names) + ["backup.txt"]), "files of the backup: %r" % sorted(kept), out)
    for name, address in names.items():
        check(kept[name] == e.flash_bytes(address, SECTOR), "%s differs from the flash" % name, out)
    manifest = manifest_lines(e, first)
    for key in ("firmware: C100XEDB2", "port: COM%d" % e.a.port, "blocks: 1"):
        check(key in manifest, "the manifest lacks %r" % key, "\n".join(manifest))
    check(any(l.startswith("file: mtdb.bin 0x16D0000 65536 0x") for l in manifest), "no file line", "\n".join(manifest))
    check(any(l.startswith("finished: ") for l in manifest), "the manifest is not finished", "\n".join(manifest))
    check("flashread restore %s /%d" % (first, e.a.port) in out, "no restore command", out)
    check(re.search(r"  download %s.mtdb.bin:0x16D0000 " % re.escape(first), out), "download lines not into the folder", out)
    e.check_only_read()

    # Flash! and the patch, written with the download tool: slot 1 and the
    # name of slot 1 in the image, as Flash! patches the tables' records.
    writes = {"melodies.bin": (0x17F0000, b"Ab\0" + bytes(range(256)) * 4),
              "mtd-new.bin": (SLOT_SECTOR, patched(kept["mtdb.bin"], {B2_SLOT_TABLE: (0x17F0003, 1000)})),
              "ntd-new.bin": (NAME_SECTOR, patched(kept["ntdb.bin"], {B2_NAME_TABLES[0]: (0x17F0000,),
                                                                     B2_NAME_TABLES[1]: (0x17F0000,)})),
              "64db.bin": (0x1140000, b"\xa5" * 0x3000)}
    for name, (_, data) in writes.items():
        with open(os.path.join(e.run_dir, name), "wb") as f:
            f.write(data)
    def run_download(words):
        e.start_phone()
        p = subprocess.run([e.a.download] + words, cwd=e.run_dir, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=300, env=e.env())
        e.stop_phone()
        return p.returncode, console_text(p.stdout + p.stderr)
    rc, text = run_download(["%s:0x%X" % (n, a) for n, (a, _) in writes.items()] +
                            ["/c:0", "/f:1000k_cs0.s37", "/l", "/%d" % e.a.port])
    check(rc == 0, "writing the new files: exit code %d" % rc, text)
    with open(e.flash, "rb") as f:
        changed = f.read()

    # A second backup goes into a folder of its own; the first stays as it was.
    time.sleep(1)
    e.start_phone()
    rc, out = e.run("backup")
    e.stop_phone()
    check(rc == 0, "second backup: exit code %d" % rc, out)
    folders = backup_folders(e)
    check(len(folders) == 2, "backup folders: %r" % e.files(), out)
    second = [f for f in folders if f != first][0]
    check(folder_bytes(e, first) == kept, "the second backup changed the first one", out)
    check(folder_bytes(e, second)["ntdb.bin"] == writes["ntd-new.bin"][1], "the second backup holds old tables", out)
    check("kept as it is" not in out, "a file was kept unread", out)

    # Broken off before its last file: resumed, it reads that file and checks
    # the kept ones against the phone with the flash loader.
    lines = [l for l in manifest_lines(e, second) if not l.startswith(("finished:", "file: flash-1140000.bin"))]
    set_manifest(e, second, lines)
    os.remove(os.path.join(e.run_dir, second, "flash-1140000.bin"))
    e.start_phone()
    rc, out = e.run("backup", second)
    e.stop_phone()
    check(rc == 0, "resumed backup: exit code %d" % rc, out)
    check("Resuming the backup in %s" % second in out and "65536 bytes to read in 1 files" in out, "not resumed", out)
    check(out.count("FLASH VERIFICATION SUCCESSFUL") == 3, "the kept files were not checked", out)
    check(folder_bytes(e, second)["flash-1140000.bin"] == changed[0x140000:0x150000], "the patch sector", out)
    with open(e.flash, "rb") as f:
        check(f.read() == changed, "checking the kept files changed the flash")

    # The phone changed under a broken-off backup: the kept file that differs
    # is set aside, and the backup is not complete.
    set_manifest(e, second, [l for l in manifest_lines(e, second) if not l.startswith("finished:")])
    shutil.copy(os.path.join(e.run_dir, first, "ntdb.bin"), os.path.join(e.run_dir, "ntd-old.bin"))
    rc, text = run_download(["ntd-old.bin:0x%X" % NAME_SECTOR, "/c:0", "/f:1000k_cs0.s37", "/l", "/%d" % e.a.port])
    check(rc == 0, "writing ntdb.bin: exit code %d" % rc, text)
    e.start_phone()
    rc, out = e.run("backup", second)
    e.stop_phone()
    check(rc == 1, "resumed backup over a changed phone: exit code %d" % rc, out)
    check("ntdb.bin differs from the phone now" in out and "backup is not complete" in out, "no word", out)
    check(os.path.exists(os.path.join(e.run_dir, second, "ntdb.bin.differs")), "not set aside", out)
    check(not any(l.startswith(("finished:", "file: ntdb.bin")) for l in manifest_lines(e, second)), "manifest", out)

    # A changed file in a folder: refused before anything is written.
    with open(e.flash, "rb") as f:
        before = f.read()
    changed_table = bytearray(folder_bytes(e, first)["mtdb.bin"])
    changed_table[0x20] ^= 0xFF
    original_table = folder_bytes(e, first)["mtdb.bin"]
    with open(os.path.join(e.run_dir, first, "mtdb.bin"), "wb") as f:
        f.write(changed_table)
    e.start_phone()
    rc, out = e.run("restore", first)
    e.stop_phone()
    check(rc == 1 and "mtdb.bin was changed after the backup read it" in out, "a changed file was not refused", out)
    check("Opening COM" not in out and "Entering Serial Mode" not in out, "the phone was reached", out)
    with open(e.flash, "rb") as f:
        check(f.read() == before, "the phone's flash changed under a refused restore")
    with open(os.path.join(e.run_dir, first, "mtdb.bin"), "wb") as f:
        f.write(original_table)

    # The way back: one command, one verdict, the flash as it was.
    e.start_phone()
    rc, out = e.run("restore", first)
    e.stop_phone()
    check(rc == 0, "restore: exit code %d" % rc, out)
    check(out.count("RESTORE VERIFIED") == 1 and "FLASH VERIFICATION SUCCESSFUL" in out, "no verdict", out)
    with open(e.flash, "rb") as f:
        check(f.read() == e.dump, "the phone's flash differs from the original after the restore")
    check(folder_bytes(e, first) == kept, "the restore changed its backup folder", out)

    # Another phone (other firmware): the phone check refuses before any erase.
    other = os.path.join(e.a.firmware, "dump-C100XEDD1.bin")
    shutil.copy(other, e.flash)
    e.start_phone()
    rc, out = e.run("restore", first)
    e.stop_phone()
    check(rc == 3 and "RESTORE REFUSED" in out, "another phone: exit code %d" % rc, out)
    with open(e.flash, "rb") as f, open(other, "rb") as g:
        check(f.read() == g.read(), "another phone's flash changed")


def loader_sums(data):
    """The download tool's checksum (32-bit little-endian words, the last
    one filled with 0xFF) and CRC-16 (reflected 0x8408 from 0xFFFF)."""
    padded = data + b"\xff" * (-len(data) % 4)
    total = sum(int.from_bytes(padded[i:i + 4], "little") for i in range(0, len(padded), 4)) & 0xFFFFFFFF
    crc = 0xFFFF
    for byte in padded:
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if (crc ^ byte) & 1 else crc >> 1
            byte >>= 1
    return total, crc


def sc_restore_more_than_ten_files(e):
    """A backup of 9 melody blocks is 12 files: the restore writes them in two
    runs of the download code (the second with /h, the loader already
    running, no announce awaited) and ends with one verdict; the flash is the
    original byte for byte, also in the blocks the second run wrote."""
    if not e.a.download or not e.a.loader:
        raise Skip("no download tool given")
    shutil.copy(e.a.loader, os.path.join(e.run_dir, "1000k_cs0.s37"))
    blocks = 9
    files = [("mtdb.bin", SLOT_SECTOR), ("ntdb.bin", NAME_SECTOR)]
    files += [("flash-%07X.bin" % a, a) for a in (0x1800000 - b * SECTOR for b in range(1, blocks + 1))]
    files.append(("flash-1140000.bin", 0x1140000))
    folder = os.path.join(e.run_dir, "backup-C100XEDB2-2026-12-13-2105")
    os.mkdir(folder)
    lines = ["flashread backup", "firmware: C100XEDB2", "port: COM%d" % e.a.port, "blocks: %d" % blocks,
             "started: 2026-12-13 21:05"]
    for name, address in files:
        data = e.flash_bytes(address, SECTOR)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        total, crc = loader_sums(data)
        lines.append("file: %s 0x%07X %d 0x%08X 0x%04X" % (name, address, SECTOR, total, crc))
    lines.append("finished: 2026-12-13 21:40")
    with open(os.path.join(folder, "backup.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    # What a Flash! and the patch did since: the melody blocks and the patch
    # sector changed (the tables outside their records are the phone check's).
    changed = bytearray(e.dump)
    for _, address in files[2:]:
        at = address - FLASH_BASE
        changed[at + 0x100:at + 0x200] = b"\x5a" * 0x100
    with open(e.flash, "wb") as f:
        f.write(changed)
    e.start_phone()
    rc, out = e.run("restore", os.path.basename(folder))
    e.stop_phone()
    check(rc == 0, "restore of 12 files: exit code %d" % rc, out)
    check(out.count("RESTORE VERIFIED") == 1, "not one verdict for the whole run", out)
    check(out.count("FLASH VERIFICATION SUCCESSFUL") >= 2, "not two runs of the download code", out)
    with open(e.flash, "rb") as f:
        check(f.read() == e.dump, "the phone's flash differs from the original after the restore")


FAULT_RANGE = (SLOT_SECTOR, 0x1000)  # 1024 memory reads


def fault_case(fault, needle, address=None):
    def sc(e):
        e.start_phone("--fault", fault)
        rc, out = e.run("read", "0x%X:0x%X" % FAULT_RANGE, "r.bin")
        check(rc == 1, "exit code %d" % rc, out)
        check(needle in out, "no '%s' in the message" % needle, out)
        if address:
            check(address in out, "the message does not name %s" % address, out)
        check("Nothing was written" in out, "no word on the files", out)
        check(e.files() == [], "files left: %r" % e.files(), out)
        e.check_only_read()
    return sc


def recovered_case(fault):
    def sc(e):
        e.start_phone("--fault", fault)
        rc, out = e.run("read", "0x%X:0x%X" % FAULT_RANGE, "r.bin")
        check(rc == 0, "exit code %d" % rc, out)
        check(e.file("r.bin") == e.flash_bytes(*FAULT_RANGE), "r.bin differs", out)
        check(e.files() == ["r.bin"], "files left: %r" % e.files(), out)
        check("asked for again" in out, "the repeat is not reported", out)
        e.check_only_read()
    return sc


def interrupted_case(how):
    def sc(e):
        e.start_phone("--timing")
        tool = e.start("read", "0x%X:0x%X" % FAULT_RANGE, "r.bin")
        e.wait_in_log("AT16=16D0", tool.proc)
        time.sleep(1.0)
        if how == "ctrl-c":
            tool.proc.send_signal(signal.SIGINT)
            needle = "Stopped by Ctrl+C"
        else:
            e.phone.pull_cable()
            needle = "serial line failed"
        rc = tool.finish(30, hung="flashread hung")
        out = tool.output()
        check(rc == 1, "exit code %d" % rc, out)
        check(needle in out and "Nothing was written" in out, "no message", out)
        check(e.files() == [], "files left: %r" % e.files(), out)
    return sc


def sc_split_replies(e):
    help_text = subprocess.run([e.a.phonesim, "--help"], capture_output=True).stdout.decode()
    if "split" not in help_text:
        raise Skip("this phonesim has no split fault")
    e.start_phone("--fault", "split=16")
    rc, out = e.run("read", "0x%X:0x%X" % FAULT_RANGE, "r.bin")
    check(rc == 0, "exit code %d" % rc, out)
    check(e.file("r.bin") == e.flash_bytes(*FAULT_RANGE), "r.bin differs", out)
    e.check_only_read()


SCENARIOS = {
    "sectors_a2": ("C100XEDA2", sectors_case("C100XEDA2", extra=("/fw:C100XEDA2",))),
    "sectors_b2": ("C100XEDB2", sectors_case("C100XEDB2")),
    "sectors_d1": ("C100XEDD1", sectors_case("C100XEDD1")),
    "unrecognised_needs_fw": ("C100XEDA2", sc_unrecognised_needs_fw),
    "wrong_fw_refused": ("C100XEDB2", sc_wrong_fw_refused),
    "overwrite_only_with_o": ("C100XEDB2", sc_overwrite_only_with_o),
    "read_range": ("C100XEDB2", sc_read_range),
    "way_back": ("C100XEDB2", sc_way_back),
    "backup_folders_and_restore": ("C100XEDB2", sc_backup_folders_and_restore),
    "restore_more_than_ten_files": ("C100XEDB2", sc_restore_more_than_ten_files),
    "dump_extracts_the_same_melodies": ("C100XEDD1", sc_dump_extracts_the_same_melodies),
    "silent_phone": ("C100XEDB2", fault_case("silent=12", "no answer", "0x16D00")),
    "error_replies": ("C100XEDB2", fault_case("error=AT16=16D0", "it answered \"ERROR\"", "0x16D0000")),
    "garbage_recovered": ("C100XEDB2", recovered_case("garbage=9")),
    "dropped_byte_recovered": ("C100XEDB2", recovered_case("drop=99")),
    "split_replies": ("C100XEDB2", sc_split_replies),
    "ctrl_c": ("C100XEDB2", interrupted_case("ctrl-c")),
    "cable_pulled": ("C100XEDB2", interrupted_case("cable")),
}


def main():
    ap = scenario_arguments(8, "flashread_e2e")
    ap.add_argument("--firmware", required=True)
    ap.add_argument("--extract")
    ap.add_argument("--download")
    ap.add_argument("--loader")
    a, names = parse_scenario_arguments(ap, SCENARIOS)
    return run_scenarios(a.name, [(name, lambda v=SCENARIOS[name][0]: Env(a, v), SCENARIOS[name][1])
                                  for name in names], a.junit)


if __name__ == "__main__":
    sys.exit(main())
