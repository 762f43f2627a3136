/*
 * Holds the program folder's state for one command: the two INI stores, the file system, the
 * read-only registry values of Wine's system.reg, the answers and the terminal view. main calls
 * load to read both INI files before any command runs. A command calls open to build a Workspace
 * over these members with its flasher; open starts it and then puts back the slots whose files
 * mel.ini still names. save writes the changed INI text back. device picks the serial device by
 * precedence.
 */
#include "cli/folder.hpp"

#include <cstdlib>
#include <fstream>
#include <iostream>

#include "cli/serial_link_posix.hpp"
#include "model/cp1251.hpp"
#include "model/utf8.hpp"

namespace melodies::cli {

namespace {

// Casts each byte to unsigned char before tolower, because passing a negative char to tolower is
// undefined.
bool sameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

WineRegistryValues::WineRegistryValues(std::string systemReg) : systemReg_(std::move(systemReg)) {}

// Reopens and scans system.reg on every call, so changes made by the running program show up. A
// missing file reads no lines and gives nullopt, as does a name that is not in the key.
std::optional<std::int32_t> WineRegistryValues::readInt32(std::string_view name) {
    std::ifstream in(systemReg_);
    std::string line;
    bool inKey = false;
    const std::string quoted = "\"" + std::string(name) + "\"=dword:";
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            const auto close = line.find(']');
            // Only the text up to the first ']' is compared, because anything after it on the
            // header line is skipped. system.reg writes each backslash doubled, so the literal
            // holds two backslashes per separator.
            inKey = close != std::string::npos && sameNoCase(line.substr(1, close - 1), "Software\\\\QxSoft\\\\C100");
            continue;
        }
        // The name is matched without regard to case and must be followed by at least one digit;
        // for example, "dword:00010000" parses as hex to 65536.
        if (inKey && line.size() > quoted.size() && sameNoCase(line.substr(0, quoted.size()), quoted))
            return static_cast<std::int32_t>(std::strtoul(line.c_str() + quoted.size(), nullptr, 16));
    }
    return std::nullopt;
}

// A set, non-empty WINEPREFIX wins over HOME; with neither set the path is empty and no value is
// ever found.
std::string defaultSystemReg() {
    if (const char* p = std::getenv("WINEPREFIX"); p && *p) return std::string(p) + "/system.reg";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.wine/system.reg";
    return {};
}

// dir, answers and progress are declared before the members built from them, so they are already
// constructed here.
Folder::Folder(std::string folder, std::optional<bool> answer)
    : dir(std::move(folder)), melIni(dir + "/mel.ini"), cfgIni(dir + "/cfg.ini"), registry(defaultSystemReg()),
      answers(answer), view(answers, progress) {}

// Stops at the first store that fails and prints its message; a missing file loads as empty and is
// no failure.
bool Folder::load() {
    for (IniStore* store : {&melIni, &cfgIni})
        if (Status st = store->load(); !st) {
            std::cerr << st.message() << "\n";
            return false;
        }
    return true;
}

// Replaces any earlier workspace. The Environment refers to this Folder's members, so the Folder
// must outlive it. keepMissingFiles has to run after startup, which drops the missing files.
Workspace& Folder::open(Flasher& flasher) {
    workspace_ = std::make_unique<Workspace>(Environment{melIni, cfgIni, registry, fs, flasher, view, dir});
    workspace_->startup();
    keepMissingFiles();
    return *workspace_;
}

// For a slot untouched in this run with a MEL entry n, the file path and the "sizeN" value (0 when
// absent) are put back; for example, slot 7 reads keys "7" and "size7".
void Folder::keepMissingFiles() {
    Catalogue& catalogue = workspace_->catalogue();
    for (int n = 1; n <= kSlotCount; ++n) {
        Slot& s = catalogue.at(n);
        if (s.changed()) continue;
        const std::string kept = readText(melIni, "MEL", std::to_string(n), "");
        if (kept.empty()) continue;
        s.file = fs.loadedPath(kept);
        s.size = readInt(melIni, "MEL", "size" + std::to_string(n), 0);
    }
}

bool Folder::save() {
    for (IniStore* store : {&melIni, &cfgIni})
        if (Status st = store->save(); !st) {
            std::cerr << st.message() << "\n";
            return false;
        }
    return true;
}

std::string Folder::device(const std::string& given) {
    if (!given.empty()) return given;
    const std::string kept = readText(cfgIni, "CONFIG", kDeviceKey, "");
    if (!kept.empty()) return kept;
    // comPort counts from 0, so the first port (comPort 0) asks deviceOfPort for port 1.
    return deviceOfPort(readOptions(cfgIni).comPort + 1);
}

// Names are stored in code page 1251; they go through UTF-16 to reach UTF-8 for the terminal.
std::string shownName(const Catalogue& catalogue, int slot) {
    return utf8FromUtf16(fromCp1251(catalogue.displayName(slot)));
}

}  // namespace melodies::cli
