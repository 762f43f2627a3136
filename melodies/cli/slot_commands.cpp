// status, list, set, clear and name: the melody list's operations.
#include <algorithm>
#include <iostream>

#include "cli/commands.hpp"
#include "model/cp1251.hpp"
#include "model/utf8.hpp"
#include "uimodel/listmodel.hpp"

namespace melodies::cli {

namespace {

// ASCII letters only; bytes outside A to Z, including those of UTF-8, stay as they are.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// At most four digits, so stoi in slotNamed cannot overflow; "0" passes here and is refused there.
bool allDigits(const std::string& s) {
    return !s.empty() && s.size() <= 4 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Prints the complaint and returns the usage exit code for the caller to pass on.
int badSlot(const std::string& text) {
    std::cerr << "There is no slot \"" << text << "\": name a slot by its number (1 to " << kSlotCount
              << ") or by the name the melody list shows (melodies list).\n";
    return kExitUsage;
}

// The slot's line of the status and the list: number, name, what it holds.
std::string slotLine(Workspace& ws, FileSystem& fs, int slot) {
    // A changed slot shows its size and file when the file exists, else the file with a note that
    // the stock melody stays.
    const Slot& s = ws.catalogue().at(slot);
    std::string line = std::to_string(slot) + ". " + shownName(ws.catalogue(), slot);
    if (s.renamed()) line += " (named; stock name " + s.defaultName + ")";
    if (s.changed()) {
        line += fs.fileExists(s.file) ? ": " + kilobytesText(s.size) + " " + s.file
                                      : ": " + s.file + " (missing: the slot keeps its stock melody)";
    }
    return line;
}

bool saveAll(Folder& folder) {
    // The catalogue is saved first, then the folder; the first failure prints its message and
    // stops.
    if (Status st = folder.workspace().saveCatalogue(); !st) {
        std::cerr << st.message() << "\n";
        return false;
    }
    return folder.save();
}

}  // namespace

// A number is taken as the slot itself, e.g. "12" gives 12 when kSlotCount is at least 12.
// Otherwise names match without regard to ASCII case, stock names before shown names, so a custom
// name equal to another slot's stock name finds that other slot. 0 means no match.
int slotNamed(const Catalogue& catalogue, const std::string& text) {
    if (allDigits(text)) {
        const int n = std::stoi(text);
        return n >= 1 && n <= kSlotCount ? n : 0;
    }
    const std::string wanted = lower(text);
    for (int n = 1; n <= kSlotCount; ++n)
        if (lower(catalogue.at(n).defaultName) == wanted) return n;
    for (int n = 1; n <= kSlotCount; ++n)
        if (lower(shownName(catalogue, n)) == wanted) return n;
    return 0;
}

std::string slotTitle(const Catalogue& catalogue, int slot) {
    return "slot " + std::to_string(slot) + " (" + catalogue.at(slot).defaultName + ")";
}

int runStatus(Folder& folder) {
    NoFlasher none;
    Workspace& ws = folder.open(none);
    const Options o = ws.options();
    // When profile gives null, the firmware shows as "?" and the table-file check below is
    // skipped.
    const stock::FirmwareProfile* fw = stock::profile(o.firmware);
    std::cout << "Folder:    " << folder.dir << "\n"
              << "Firmware:  " << (fw ? fw->version : "?") << "\n"
              << "Port:      " << folder.device("") << "\n"
              << "Speed:     " << (o.comSpeed ? "460800" : "115200") << " bit/s\n";
    if (o.notUpdateNames) std::cout << "Names:     not updated (\"Not update names\")\n";
    // Each of the firmware's two table files must be in the folder; each missing one is listed
    // with the backup hint.
    if (fw)
        for (const char* file : {fw->slotTableFile, fw->nameTableFile})
            if (!folder.fs.fileExists(folder.fs.join(folder.dir, file)))
                std::cout << "Missing:   " << file << " (back up the phone's table sectors first: melodies backup)\n";
    int shown = 0;
    // Only slots with another melody or a custom name are listed.
    for (int n = 1; n <= kSlotCount; ++n) {
        const Slot& s = ws.catalogue().at(n);
        if (!s.changed() && !s.renamed()) continue;
        // The heading prints only before the first slot that differs.
        if (shown++ == 0) std::cout << "Slots that differ from stock:\n";
        std::cout << "  " << printable(slotLine(ws, folder.fs, n)) << "\n";
    }
    if (shown == 0) std::cout << "Every slot has its stock melody and name.\n";
    const StatusLine line = computeStatusLine(ws.catalogue(), folder.fs, ws.javaSize());
    const std::int64_t names = namesBytes(ws.catalogue());
    // line.rounded is in bytes and is printed in whole KB, rounded down.
    std::cout << "Budget:    melodies " << line.total << " bytes, names " << names << " bytes; the image takes "
              << line.rounded / 1024 << " KB of " << stock::kMelodyBudgetKb << " KB";
    if (ws.javaSize() > 0) std::cout << " (Java keeps " << ws.javaSize() / 1024 << " KB)";
    std::cout << "; " << line.freeKb << " KB left for Java.\n";
    if (line.hint) std::cout << printable(*line.hint) << "\n";
    // The room left is the image room for the current Java size minus names and melodies, shown as
    // 0 rather than negative.
    std::cout << "Room:      " << std::max<std::int64_t>(0, imageRoom(ws.javaSize()) - names - line.total)
              << " bytes more for melodies and names.\n";
    return kExitOk;
}

int runList(Folder& folder, const Invocation& call) {
    NoFlasher none;
    Workspace& ws = folder.open(none);
    std::vector<int> tabs;
    if (call.args.empty()) {
        // With no argument, every tab is listed.
        for (int t = 0; t < ui::kTabCount; ++t) tabs.push_back(t);
    } else {
        const std::string wanted = lower(call.args[0]);
        // A tab matches by its caption, its 1-based number or a caption prefix, all ignoring ASCII
        // case. Exactly one tab must match, so a prefix shared by two captions is refused.
        for (int t = 0; t < ui::kTabCount; ++t)
            if (lower(ui::kTabCaptions[t]) == wanted || std::to_string(t + 1) == wanted ||
                lower(ui::kTabCaptions[t]).rfind(wanted, 0) == 0)
                tabs.push_back(t);
        if (tabs.size() != 1) {
            std::cerr << "There is no tab \"" << call.args[0] << "\": the tabs are Melodies, Keys, \"SMS Sound\" "
                      << "and Other (or 1 to 4).\n";
            return kExitUsage;
        }
    }
    for (const int t : tabs) {
        std::cout << ui::kTabCaptions[t] << ":\n";
        for (const int n : ui::tabSlots(t)) {
            const Slot& s = ws.catalogue().at(n);
            std::cout << (s.changed() || s.renamed() ? "* " : "  ") << printable(slotLine(ws, folder.fs, n)) << "\n";
        }
    }
    return kExitOk;
}

int runSet(Folder& folder, const Invocation& call) {
    if (call.args.size() != 2) {
        std::cerr << "Usage: melodies set SLOT FILE\n";
        return kExitUsage;
    }
    NoFlasher none;
    Workspace& ws = folder.open(none);
    const int slot = slotNamed(ws.catalogue(), call.args[0]);
    if (slot == 0) return badSlot(call.args[0]);
    // The file path is made absolute before it is kept.
    const std::string path = absolutePath(call.args[1]);
    // Both the file's path and the folder's must be keepable; the message names the file's path
    // when it fails the check, else the folder's.
    if (!keepableByWine(path) || !keepableByWine(folder.dir)) {
        std::cerr << "The path \"" << (keepableByWine(path) ? folder.dir : path)
                  << "\" has characters that mel.ini cannot keep for the melody manager under Wine (only ASCII "
                     "letters, digits and signs, no \"\\\"). Rename the file or its folder, then try again. Nothing "
                     "was changed.\n";
        return kExitRefused;
    }
    const auto& named = ui::tabSlots(ui::kTabMelodies);
    // As a drop on the Melodies tab: the slot takes the file's name.
    const bool nameIt = !call.keepName && std::find(named.begin(), named.end(), slot) != named.end();
    const DropResult d = ws.drop(slot, path, nameIt);
    if (d.outcome != DropOutcome::Accepted) {
        std::cerr << printable(d.status.message()) << "\n";
        // A failed drop exits with the usage code; any other refusal exits with the refused code.
        return d.outcome == DropOutcome::Failed ? kExitUsage : kExitRefused;
    }
    if (!saveAll(folder)) return kExitUsage;
    std::cout << "Slot " << printable(slotLine(ws, folder.fs, slot)) << "\n";
    if (const std::string notice = d.notice(); !notice.empty()) std::cout << printable(notice) << "\n";
    return kExitOk;
}

int runClear(Folder& folder, const Invocation& call) {
    if (call.args.size() != 1) {
        std::cerr << "Usage: melodies clear SLOT\n";
        return kExitUsage;
    }
    NoFlasher none;
    Workspace& ws = folder.open(none);
    const int slot = slotNamed(ws.catalogue(), call.args[0]);
    if (slot == 0) return badSlot(call.args[0]);
    // Whether the slot is renamed is read before clearSlot can change it.
    const bool renamed = ws.catalogue().at(slot).renamed();
    // A false from clearSlot on a slot without a custom name is taken as nothing to undo, and
    // nothing is saved.
    if (!ws.clearSlot(slot) && !renamed) {
        std::cout << "The " << slotTitle(ws.catalogue(), slot) << " has its stock melody and name already.\n";
        return kExitOk;
    }
    if (renamed) ws.restoreDefaultName(slot);
    if (!saveAll(folder)) return kExitUsage;
    std::cout << "The " << slotTitle(ws.catalogue(), slot) << " has its stock melody and name again.\n";
    return kExitOk;
}

int runName(Folder& folder, const Invocation& call) {
    if (call.args.size() != 2) {
        std::cerr << "Usage: melodies name SLOT TEXT   (an empty TEXT, \"\", gives the slot its stock name)\n";
        return kExitUsage;
    }
    NoFlasher none;
    Workspace& ws = folder.open(none);
    const int slot = slotNamed(ws.catalogue(), call.args[0]);
    if (slot == 0) return badSlot(call.args[0]);
    // Slots above kNamedSlots have no name that the phone shows.
    if (slot > kNamedSlots) {
        std::cerr << "Only the slots of the Melodies tab (1 to " << kNamedSlots << ") have names the phone shows; "
                  << slotTitle(ws.catalogue(), slot) << " keeps its own.\n";
        return kExitRefused;
    }
    const std::u16string wide = utf16FromUtf8(call.args[1]);
    const std::string name = toCp1251(wide);
    // The text goes from UTF-8 to UTF-16 to CP1251 and back; any difference means a character
    // CP1251 lacks, and nothing is renamed.
    if (fromCp1251(name) != wide) {
        std::cerr << "The name \"" << call.args[1] << "\" has characters the phone cannot show (it takes Latin and "
                  << "Cyrillic letters, digits and signs). Nothing was changed.\n";
        return kExitRefused;
    }
    // A rejected name leaves the files untouched, since nothing is saved before rename succeeds.
    if (Status st = ws.rename(slot, name); !st) {
        std::cerr << printable(st.message()) << "\n";
        return kExitRefused;
    }
    if (!saveAll(folder)) return kExitUsage;
    std::cout << "Slot " << printable(slotLine(ws, folder.fs, slot)) << "\n";
    return kExitOk;
}

}  // namespace melodies::cli
