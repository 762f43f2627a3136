// melodies: the melody manager's whole flow on the command line, over the
// same program folder melodies.exe uses (cfg.ini, mel.ini, mtdX/ntdX,
// ntdX.last, converted/), natively on a POSIX system.
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <map>
#include <vector>

#include "cli/commands.hpp"

namespace melodies::cli {

// Printed for --help, for "help", and for an empty command line.
std::string helpText() {
    return R"(Usage: melodies [--dir DIR] COMMAND ...

Puts your own melodies and names on the melody slots of a Samsung SGH-C100
and writes them into the phone over a serial cable. It works on the folder
it is in (or --dir DIR): the folder of melodies.exe, with the same cfg.ini,
mel.ini, mtdX.bin/ntdX.bin, ntdX.last and converted/ folder.

  status                    firmware, port, speed, the slots that differ from
                            stock, and the room left
  list [TAB]                the slots of a tab (Melodies, Keys, "SMS Sound",
                            Other; or 1..4), or of all tabs
  set SLOT FILE             puts a melody (.mmf) or a song (MIDI, WAV, MP3:
                            converted into converted/) on a slot; a slot of
                            the Melodies tab takes the file's name
                            (--keep-name: it keeps its name)
  clear SLOT                the slot's stock melody and name again
  name SLOT TEXT            names a slot of the Melodies tab ("" for its stock name)
  settings [KEY VALUE]      shows or changes a setting: firmware (C100XEDA2,
                            C100XEDB2, C100XEDD1), port (/dev/ttyUSB0 or COMn),
                            speed (115200, 460800), not-update-names,
                            save-melodies, russian-flasher, download-tool,
                            autoplay, trace (on or off)
  flash [--port PATH] [--yes|--no] [--trace]
                            checks everything, then writes the slots and names
                            into the phone and verifies them ("Flash!")
  patch [--port PATH] [--yes|--no]
                            writes the large-melody patch (melodies over 64 KB)
  backup [--port PATH]      reads into this folder what flash and patch change
                            (the phone's tables and the blocks the image takes)
  extract DUMP              cuts the stock melodies out of a dump into FWMEL/
  preview SLOT|FILE [OUT.wav]
                            renders a melody with our engine into OUT.wav, or
                            plays it (aplay, paplay or pw-play)

A SLOT is its number (1..114) or the name the melody list shows.
Questions (vanished files, names, the patch) are asked on the terminal;
--yes or --no answers them for scripts. Without a terminal and without an
answer nothing is written. SERIAL_TRACE records the serial traffic as the
other tools do (--trace: a file beside the program).

Exit codes:
  0  done and confirmed (flash: every file written and verified)
  1  wrong command line, or the folder's files cannot be read or written
  2  refused by a check: nothing changed, nothing written into the phone
  3  a question was answered no, or had no answer: nothing written
  4  the phone was not reached, or the run stopped before writing
  5  the run stopped after writing began, or a file differs in the phone:
     the file states at the end say which; flash again
)";
}

namespace {

using Runner = int (*)(Folder&, const Invocation&);

// Built once on first use. status is wrapped because runStatus takes no Invocation.
const std::map<std::string, Runner>& commands() {
    static const std::map<std::string, Runner> table = {
        {"status", [](Folder& f, const Invocation&) { return runStatus(f); }},
        {"list", runList},
        {"set", runSet},
        {"clear", runClear},
        {"name", runName},
        {"settings", runSettings},
        {"flash", runFlash},
        {"patch", runPatch},
        {"backup", runBackup},
        {"extract", runExtract},
        {"preview", runPreview},
    };
    return table;
}

// The folder of the program itself.
std::string programFolder(const char* argv0) {
    // readlink does not add a terminating NUL, so only n bytes are used. The -1 keeps room, and a
    // full buffer is never mistaken for the whole path.
    std::vector<char> path(4096);
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    std::string self = n > 0 ? std::string(path.data(), static_cast<std::size_t>(n)) : absolutePath(argv0);
    const auto slash = self.find_last_of('/');
    // A path with no slash or only a leading one gives "/"; for example, "/opt/mel/melodies" gives
    // "/opt/mel".
    return slash == std::string::npos || slash == 0 ? std::string("/") : self.substr(0, slash);
}

// Options anywhere on the line; false with a message on a wrong one.
bool parse(int argc, char** argv, Invocation& call, bool& help) {
    // Options may come before or after the command. The first other word is the command, and the
    // rest go into args in order. A later --yes or --no overrides an earlier one.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next word whatever it is, so "--port --yes" sets the port to "--yes". At the
        // end of the line it fails with no message of its own; main then prints the general hint.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (a == "--help" || a == "-h") help = true;
        else if (a == "--yes" || a == "-y") call.answer = true;
        else if (a == "--no" || a == "-n") call.answer = false;
        else if (a == "--trace") call.trace = true;
        else if (a == "--keep-name") call.keepName = true;
        else if (a == "--port") {
            if (!value(call.port)) return false;
        } else if (a == "--dir") {
            if (!value(call.dir)) return false;
        } else if (a.size() > 1 && a[0] == '-' && a != "--") {
            std::cerr << "Unknown option " << a << ".\n";
            return false;
        } else if (call.command.empty()) {
            call.command = a;
        } else {
            call.args.push_back(a);
        }
    }
    return true;
}

}  // namespace

}  // namespace melodies::cli

int main(int argc, char** argv) {
    using namespace melodies::cli;
    Invocation call;
    bool help = false;
    if (!parse(argc, argv, call, help)) {
        std::cerr << "melodies --help tells the commands and options.\n";
        return kExitUsage;
    }
    // An explicit request for help exits 0; a line with no command prints the same text but exits
    // 1.
    if (help || call.command.empty() || call.command == "help") {
        std::cout << helpText();
        return help || call.command == "help" ? kExitOk : kExitUsage;
    }
    // The command is checked before the folder is touched, so an unknown command reads no files.
    const auto found = commands().find(call.command);
    if (found == commands().end()) {
        std::cerr << "There is no command \"" << call.command << "\". melodies --help tells the commands.\n";
        return kExitUsage;
    }
    const std::string dir = call.dir.empty() ? programFolder(argv[0]) : absolutePath(call.dir);
    // The constructor only builds paths, so the folder's existence is checked after it and before
    // any file is read.
    Folder folder(dir, call.answer);
    if (!folder.fs.directoryExists(dir)) {
        std::cerr << "There is no folder " << dir << ".\n";
        return kExitUsage;
    }
    if (!folder.load()) return kExitUsage;
    return found->second(folder, call);
}
