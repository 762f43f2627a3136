#!/usr/bin/env python3
"""Checks the melody manager's layering: a folder's sources include headers
of the folders it may use only, and nothing but win32/, ui/, smaf/ and the
program include windows.h. Prints each breach; exit code 1 when any."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[1])
# folder -> folders of this tree it may include (itself always)
ALLOWED = {
    "model": set(),
    "image": {"model"},
    "dump": {"model"},
    "workspace": {"model", "image", "dump"},
    "part": {"model", "workspace"},
    "win32": {"model"},
    "smaf": set(),
    "uimodel": {"model", "image", "workspace"},
    "ui": {"model", "workspace", "part", "uimodel"},
    "testing": {"model", "workspace"},
    "app": {"model", "image", "dump", "workspace", "part", "win32", "smaf", "uimodel", "ui"},
    "cli": {"model", "image", "dump", "workspace", "uimodel"},
}
# Headers of other parts of the tree that a folder may include: the engine's
# SMAF parser is the model's one check of a melody file, so no other folder
# judges SMAF files on its own; the converter (MIDI, WAV, MP3 into SMAF) is
# the workspace's, which decides at a drop what a song becomes, and the
# part chooser's, which draws a song with the converter's own readers and
# tells what a part of it will take. The command line renders a preview
# with the engine itself (to a WAV file): it has no engine library to load
# as melodies.exe has. The engine's
# private headers (what its own files share) are no folder's.
FOREIGN = {
    "song.hpp": {"model", "cli"},
    "synth.hpp": {"cli"},
    "synth_parts.hpp": set(),
    "smaf_parts.hpp": set(),
    "convert.hpp": {"workspace", "part"},
    "midi/midi.hpp": {"part"},
    "audio/wav.hpp": {"part"},
    "audio/mp3.hpp": {"part"},
    "audio/audio.hpp": {"part"},
    "smafwriter/audio_track.hpp": {"part"},
}
PORTABLE = {"model", "image", "dump", "workspace", "part", "uimodel", "testing"}
include = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)

breaches = []
for folder, allowed in ALLOWED.items():
    for path in sorted((root / folder).glob("*.[ch]pp")):
        for name in include.findall(path.read_text(encoding="utf-8", errors="replace")):
            top = name.split("/")[0] if "/" in name else None
            if top in ALLOWED and top != folder and top not in allowed:
                breaches.append(f"{path.relative_to(root)}: includes {name}")
            if name in FOREIGN and folder not in FOREIGN[name]:
                breaches.append(f"{path.relative_to(root)}: includes {name}, which only "
                                f"{', '.join(sorted(FOREIGN[name])) or 'no folder'} may use")
            if folder in PORTABLE and name.lower() in ("windows.h", "commctrl.h", "commdlg.h"):
                breaches.append(f"{path.relative_to(root)}: includes {name} in a portable layer")
for b in breaches:
    print(b)
print(f"{len(breaches)} breaches of the layering")
sys.exit(1 if breaches else 0)
