#!/usr/bin/env python3
"""The layering of the whole tree.

Every source file belongs to a unit: a folder of a part (download/core,
engine/core, melodies/model, ...), or a few files of a folder that play
another role (download/main.cpp is the program over the download core). A
unit names the units it may include; its quoted includes are resolved to
files of this tree and checked against that list. It fails (exit code 1) on

- an include of a unit that is not on the list, or of a file that is not
  found;
- a cycle between units (a includes b, b includes a, directly or through
  others), a cycle between folders (even folders of one unit), and a cycle
  between the libraries the build links (read from the list the build
  writes, when given);
- a platform header (<windows.h> and its kin, POSIX headers) in a portable
  unit: portable code is compiled for both trees and tested natively;
- a test header (a unit of tests, test doubles or benchmarks, GoogleTest)
  included by a product unit;
- a source in a folder that no unit covers: a new folder gets its rules here.

The melody manager's own folders take their rules from
melodies/tests/check_layers.py (its ALLOWED and PORTABLE tables, read, not
run), so those rules stay in one place.

Usage: check_layers.py [ROOT] [--links FILE] [--graph]
"""
import argparse
import ast
import fnmatch
import os
import pathlib
import re
import sys

# ------------------------------------------------------------------ the rules
#
# kind:     "product" (shipped programs and libraries, the simulated phone, the
#           firmware generator), "test" (tests, fixtures, test doubles,
#           fuzz targets), "bench"
# platform: "portable" (no platform header), "win32", "posix", "any"
# uses:     the units it may include besides itself
#
# A unit covers the files its patterns match (fnmatch, "**" any depth); the
# first unit that matches a file takes it, so narrow units come first.


def unit(name, patterns, kind, platform, uses=()):
    return {"name": name, "patterns": patterns, "kind": kind,
            "platform": platform, "uses": set(uses)}


STOCK = "resources/stock"
ENGINE = "engine/core"
PROTOCOL = "protocol"

UNITS = [
    # Stock firmware tables: the bottom of every host part and of the phone.
    unit(STOCK, ["resources/stock/*"], "product", "portable"),
    # The phone's serial protocol: its bytes and commands, facts only, that
    # the hosts and the simulated phone share.
    unit(PROTOCOL, ["protocol/include/**"], "product", "portable"),

    # The SMAF engine: a portable parser and synthesizer, the Windows DLL,
    # the renderer.
    unit(ENGINE, ["engine/core/**"], "product", "portable"),
    unit("engine/dll", ["engine/dll/*"], "product", "win32", [ENGINE]),
    unit("engine/tools", ["engine/tools/*"], "product", "portable", [ENGINE]),

    # The stand-in firmware generator and the SMAF writer.
    unit("firmware/smafwriter", ["firmware/smafwriter/*"], "product", "portable"),
    unit("firmware/standin", ["firmware/standin/*"], "product", "portable",
         ["firmware/smafwriter", STOCK]),
    unit("firmware/mkfirmware", ["firmware/mkfirmware/*"], "product", "portable",
         ["firmware/standin"]),

    # Song conversion: portable, over the engine's parser and the SMAF writer.
    # The audio half defines the entry point the part's header declares, so
    # it sits over that header (Options, Report, Error); MP3 on Windows goes
    # through the system's codec in a file of its own.
    unit("convert/audio/win32", ["convert/audio/mp3_acm.cpp"], "product", "win32",
         ["convert/audio", "convert"]),
    unit("convert/audio", ["convert/audio/**"], "product", "portable",
         ["convert", ENGINE, "firmware/smafwriter"]),
    # The dispatch (convert/) over the MIDI half (convert/midi); both, and
    # the audio half, over the types of a conversion (convert/core: options,
    # report, error), which need nothing of either half.
    unit("convert/core", ["convert/core/**"], "product", "portable"),
    unit("convert/midi", ["convert/midi/*"], "product", "portable",
         ["convert/core", ENGINE, "firmware/smafwriter"]),
    unit("convert", ["convert/*"], "product", "portable",
         ["convert/core", "convert/midi", ENGINE, "firmware/smafwriter", STOCK]),
    unit("convert/tools/win32", ["convert/tools/main_win32.cpp"], "product", "win32", ["convert/tools"]),
    unit("convert/tools", ["convert/tools/*"], "product", "portable", ["convert"]),

    # The trace of a serial line, written by every program that talks to a
    # phone: portable, over the C library.
    unit("linetrace", ["linetrace/include/**", "linetrace/src/**"], "product", "portable"),
    # The data-file checksum and CRC: one implementation, in the download
    # tool's core, that the flasher's core links too.
    unit("download/checksum", ["download/core/checksum.*"], "product", "portable"),

    # The flasher: the codes of a run's outcome (plain C, which the DLL's
    # interface header, its core and the melody manager's model share), a
    # portable protocol core, the DLL's interface header (Windows types), the
    # DLL.
    unit("flasher/codes", ["flasher/include/flasher/flash_codes.h"], "product", "portable"),
    unit("flasher/core", ["flasher/core/**"], "product", "portable",
         ["linetrace", "download/checksum", PROTOCOL, "flasher/codes"]),
    unit("flasher/include", ["flasher/include/**"], "product", "win32", ["flasher/codes"]),
    unit("flasher/win32", ["flasher/win32/*"], "product", "win32",
         ["flasher/core", "flasher/include", "linetrace"]),

    # The download tool: the portable core, which reaches the system only
    # through the services table it is given (core/services.hpp); beneath
    # it the per-OS serial drivers and services (download/os/), which the
    # core never links; the program, and flashread beside it, whose own
    # code is portable and only its program puts the OS services in.
    unit("download/core", ["download/core/**"], "product", "portable",
         [STOCK, "download/checksum", "linetrace", PROTOCOL]),
    unit("download/os", ["download/os/**"], "product", "any", ["download/core"]),
    unit("download/flashread/program", ["download/flashread/main.cpp"], "product", "portable",
         ["download/flashread", "download/core", "download/os", "linetrace"]),
    # flashread's backup manifest keeps each file's checksum and CRC as the
    # loader computes them.
    unit("download/flashread", ["download/flashread/**"], "product", "portable",
         ["download/core", "download/checksum", STOCK]),
    unit("download/program", ["download/main.cpp"], "product", "portable",
         ["download/core", "download/os"]),

    # The simulated phone: a portable core that shares no protocol code with
    # the hosts (the stock tables and the protocol's facts only), and the program on a
    # pseudo-terminal (terminal_posix), with the replay of a recorded trace.
    unit("phonesim/program", ["phonesim/main.cpp", "phonesim/replay.*", "phonesim/terminal_posix.*"], "product", "posix",
         ["phonesim", "linetrace"]),
    unit("phonesim", ["phonesim/*", "phonesim/core/**"], "product", "portable", [STOCK, PROTOCOL]),

    # Cross-part tests and the harness they share.
    unit("tests", ["tests/**"], "test", "any"),
    unit("bench", ["bench/**"], "bench", "any"),
]

# The melody manager's folders: their rules among themselves come from its
# own checker; what they may use of other parts is added here.
MELODIES_EXTRA_USES = {
    # The model may come to read melodies with the engine's parser.
    "model": {STOCK, ENGINE, "flasher/codes"},
    "image": {STOCK},
    "dump": {STOCK},
    # Songs dropped onto a slot are converted by the converter of mmfconv.
    "workspace": {STOCK, "convert"},
    # The part chooser reads songs with the converter's readers and asks it
    # what a part takes.
    "part": {"convert", "convert/midi", "convert/audio", "firmware/smafwriter"},
    "win32": {"flasher/include"},
    "uimodel": {STOCK},
    "ui": {STOCK},
    "testing": {STOCK},
    "app": {STOCK, "flasher/include"},
    # The command line on POSIX: the flasher's portable core on a serial
    # device of its own, flashread's backup with the download tool's POSIX
    # services, the engine for the preview.
    "cli": {STOCK, ENGINE, "flasher/core", "linetrace", "download/core", "download/os", "download/flashread"},
}
MELODIES_PLATFORM = {"win32": "win32", "smaf": "win32", "ui": "win32", "app": "win32", "cli": "posix"}
# melodies/testing holds in-memory stores and fakes for the tests.
MELODIES_TEST_FOLDERS = {"testing"}

# Every part's tests/, fuzz/ and bench/ folders are tests (or benchmarks):
# they may include anything but count in the cycle check.
PART_TEST_FOLDERS = {"tests": "test", "fuzz": "test", "bench": "bench"}

# Breaches that belong to a restructuring still under way, each with the
# change that removes it. Remove the line when that change lands.
KNOWN: set[str] = set()

WINDOWS_HEADERS = {
    "windows.h", "windef.h", "winbase.h", "winuser.h", "wingdi.h", "windowsx.h", "commctrl.h",
    "commdlg.h", "shellapi.h", "shlobj.h", "shlwapi.h", "winnetwk.h", "mmsystem.h", "mmreg.h",
    "psapi.h", "direct.h", "io.h", "process.h", "conio.h", "tchar.h", "objbase.h", "ole2.h",
    "winsock2.h", "ws2tcpip.h", "winreg.h", "winioctl.h", "setupapi.h", "dbt.h",
}
# POSIX and Linux headers that the Windows C runtime does not have
# (sys/stat.h and sys/types.h it has).
POSIX_HEADERS = {
    "unistd.h", "termios.h", "fcntl.h", "poll.h", "pty.h", "pthread.h", "dirent.h", "dlfcn.h",
    "spawn.h", "pwd.h", "grp.h", "semaphore.h", "sched.h", "syslog.h", "utmp.h", "glob.h",
}
POSIX_PREFIXES = ("linux/", "netinet/", "arpa/", "asm/")
POSIX_SYS_ALLOWED = {"sys/stat.h", "sys/types.h"}
TEST_HEADERS = ("gtest/", "gmock/")

SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".c", ".cc", ".hh"}
SKIP_DIRS = {"build", "dist", ".git", "corpus", "findings"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def platform_of(header):
    h = header.lower()
    if h in WINDOWS_HEADERS:
        return "win32"
    if h in POSIX_HEADERS or h.startswith(POSIX_PREFIXES):
        return "posix"
    if h.startswith("sys/") and h not in POSIX_SYS_ALLOWED:
        return "posix"
    return None


def read_melodies_rules(root):
    """ALLOWED and PORTABLE of melodies/tests/check_layers.py, read from its
    text: assignments of literals and set() only."""
    path = root / "melodies" / "tests" / "check_layers.py"
    tree = ast.parse(path.read_text(encoding="utf-8"))
    found = {}
    for node in tree.body:
        if isinstance(node, ast.Assign) and len(node.targets) == 1:
            target = node.targets[0]
            if isinstance(target, ast.Name) and target.id in ("ALLOWED", "PORTABLE"):
                found[target.id] = eval(compile(ast.Expression(node.value), str(path), "eval"),
                                        {"__builtins__": {}, "set": set})
    if set(found) != {"ALLOWED", "PORTABLE"}:
        sys.exit(f"{path}: no ALLOWED and PORTABLE tables to read the melody manager's rules from")
    return found["ALLOWED"], found["PORTABLE"]


def all_units(root):
    units = []
    allowed, portable = read_melodies_rules(root)
    for folder, uses in allowed.items():
        name = f"melodies/{folder}"
        kind = "test" if folder in MELODIES_TEST_FOLDERS else "product"
        platform = "portable" if folder in portable else MELODIES_PLATFORM.get(folder, "any")
        if kind == "test" and platform == "portable":
            platform = "any"   # fakes may touch the file system either way
        units.append(unit(name, [f"{name}/**"], kind, platform,
                          {f"melodies/{u}" for u in uses} | MELODIES_EXTRA_USES.get(folder, set())))
    return units + UNITS


def part_test_unit(rel):
    """The test unit of <part>/tests|fuzz|bench/..., or None."""
    parts = rel.split("/")
    for i, p in enumerate(parts[:-1]):
        if p in PART_TEST_FOLDERS and i > 0:
            name = "/".join(parts[: i + 1])
            return unit(name, [name + "/**"], PART_TEST_FOLDERS[p], "any")
    return None


def folder_of(rel):
    return rel.rpartition("/")[0] or "."


def matches(rel, pattern):
    if pattern.endswith("/**"):
        return rel.startswith(pattern[:-2])
    folder, _, base = rel.rpartition("/")
    pfolder, _, pbase = pattern.rpartition("/")
    return folder == pfolder and fnmatch.fnmatchcase(base, pbase)


def unit_of(rel, units):
    found = part_test_unit(rel)
    if found:
        return found
    for u in units:
        if any(matches(rel, p) for p in u["patterns"]):
            return u
    return None


def sources(root):
    found = []
    for folder, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if d not in SKIP_DIRS and not d.startswith(".")]
        rel = pathlib.Path(folder).relative_to(root)
        found += [(rel / n).as_posix() for n in names if pathlib.Path(n).suffix in SOURCE_SUFFIXES]
    return sorted(found)


class Resolver:
    """Finds the file of this tree an include names: beside the includer and
    in the folders above it, else the one file of the tree whose path ends
    so."""

    def __init__(self, root, files):
        self.root = root
        self.files = set(files)
        self.by_tail = {}
        for f in files:
            parts = f.split("/")
            for i in range(len(parts)):
                self.by_tail.setdefault("/".join(parts[i:]), []).append(f)

    def resolve(self, includer, name):
        folder = pathlib.PurePosixPath(includer).parent
        while True:
            candidate = (folder / name).as_posix()
            candidate = pathlib.PurePosixPath(candidate)
            norm = _normalise(candidate)
            if norm in self.files:
                return norm
            if folder == pathlib.PurePosixPath("."):
                break
            folder = folder.parent
        found = self.by_tail.get(name.lstrip("./"), [])
        return found[0] if len(found) == 1 else found or None


def _normalise(path):
    out = []
    for p in path.parts:
        if p == "..":
            if out:
                out.pop()
        elif p != ".":
            out.append(p)
    return "/".join(out)


def cycles(graph):
    """Strongly connected components of more than one node (Tarjan)."""
    index, low, stack, on, result = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                result.append(comp)

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return result


def describe_cycle(kind, comp, graph):
    """One closed path through the component, from its first name."""
    members = set(comp)
    start = min(comp)
    path, seen, v = [start], {start}, start
    while True:
        nxt = sorted(w for w in graph[v] if w in members)
        back = [w for w in nxt if w == start]
        if back and len(path) > 1:
            break
        fresh = [w for w in nxt if w not in seen]
        if not fresh:
            break
        v = fresh[0]
        path.append(v)
        seen.add(v)
    return f"{kind} cycle: " + " -> ".join(path + [start])


def read_links(path):
    """target: dependency ... lines the build writes (tests/layers)."""
    graph = {}
    for line in pathlib.Path(path).read_text(encoding="utf-8").splitlines():
        if ":" not in line:
            continue
        target, deps = line.split(":", 1)
        graph.setdefault(target.strip(), set())
        for dep in re.split(r"[;\s]+", deps):
            dep = re.sub(r"^\$<LINK_ONLY:(.*)>$", r"\1", dep.strip())
            if dep:
                graph[target.strip()].add(dep)
    targets = set(graph)
    return {t: {d for d in deps if d in targets and d != t} for t, deps in graph.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("root", nargs="?", default=pathlib.Path(__file__).resolve().parents[2])
    parser.add_argument("--links", help="the build's list of libraries and what each links")
    parser.add_argument("--graph", action="store_true", help="print which unit includes which")
    args = parser.parse_args()
    root = pathlib.Path(args.root)

    units = all_units(root)
    files = sources(root)
    resolver = Resolver(root, files)
    breaches = []
    graph = {}
    folders = {}
    for rel in files:
        u = unit_of(rel, units)
        if u is None:
            breaches.append(f"{rel}: in no unit (give its folder rules in tests/layers/check_layers.py)")
            continue
        graph.setdefault(u["name"], set())
        folders.setdefault(folder_of(rel), set())
        text = (root / rel).read_text(encoding="utf-8", errors="replace")
        for bracket, name in INCLUDE.findall(text):
            if bracket == "<":
                plat = platform_of(name)
                if plat and u["platform"] == "portable":
                    breaches.append(f"{rel}: includes <{name}> ({plat}) in the portable {u['name']}")
                elif plat and u["platform"] in ("win32", "posix") and plat != u["platform"]:
                    breaches.append(f"{rel}: includes <{name}> ({plat}) in the {u['platform']} {u['name']}")
                if name.startswith(TEST_HEADERS) and u["kind"] == "product":
                    breaches.append(f"{rel}: includes <{name}>, a test header, in the product {u['name']}")
                continue
            target = resolver.resolve(rel, name)
            if target is None:
                breaches.append(f'{rel}: includes "{name}", which is no file of this tree')
                continue
            if isinstance(target, list):
                breaches.append(f'{rel}: includes "{name}", which names {" and ".join(target)}: '
                                'include it by a longer path')
                continue
            if folder_of(target) != folder_of(rel):
                folders[folder_of(rel)].add(folder_of(target))
            tu = unit_of(target, units)
            if tu is None or tu["name"] == u["name"]:
                continue
            graph[u["name"]].add(tu["name"])
            if u["kind"] == "product" and tu["kind"] != "product":
                breaches.append(f'{rel}: includes "{name}" ({target}), a {tu["kind"]} header, '
                                f'in the product {u["name"]}')
            elif u["kind"] == "product" and tu["name"] not in u["uses"]:
                breaches.append(f'{rel}: includes "{name}" ({target}): {u["name"]} may not use {tu["name"]}')

    for comp in cycles(graph):
        breaches.append(describe_cycle("include", comp, graph))
    for comp in cycles(folders):
        breaches.append(describe_cycle("folder", comp, folders))
    if args.links:
        links = read_links(args.links)
        for comp in cycles(links):
            breaches.append(describe_cycle("link", comp, links))

    if args.graph:
        for name in sorted(graph):
            print(f"{name} -> {' '.join(sorted(graph[name])) or '-'}")
    known = [b for b in breaches if b in KNOWN]
    breaches = [b for b in breaches if b not in KNOWN]
    for b in known:
        print(f"known, to be removed by a change under way: {b}")
    for b in breaches:
        print(b)
    for s in sorted(KNOWN.difference(known)):
        if args.links or not s.startswith("link"):
            print(f"note: the known breach is gone, remove it from KNOWN: {s}")
    print(f"{len(files)} files, {len(graph)} units: {len(breaches)} breaches of the layering"
          + (f", {len(known)} known" if known else ""))
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
