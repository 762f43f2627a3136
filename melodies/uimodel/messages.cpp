/*
 * Turns a flash run's report, together with the context it ran in, into text for the owner.
 * describeOutcome gathers RunFacts from the per-file states, and tell picks what happened and what
 * to do next by outcome. When something reached the phone, fileLines adds one line per file.
 * dangerText warns about erased tables, tables without their image, and an erased patch sector,
 * and summaryOf gives the one-line status. Entries missing from the report read as Untouched with
 * nothing taken, so a report shorter than the context still yields full text. phoneShows and
 * renameWarning separately tell what a typed name becomes after a round trip through code page
 * 1251.
 */
#include "uimodel/messages.hpp"

#include <algorithm>

#include "image/image.hpp"
#include "model/cp1251.hpp"
#include "model/utf8.hpp"

namespace ui {

namespace {

using melodies::FileState;
using melodies::RunOutcome;
using melodies::RunReport;
using melodies::RunStep;

std::string fileName(const std::string& path) {
    // Cuts after the last backslash or slash. A path with neither is returned whole, and one
    // ending in a separator gives an empty name.
    const auto cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// "the slot table (mtdb.bin)": what the file is to the phone.
std::string roleText(const FlashedFile& f) {
    const std::string name = fileName(f.path);
    switch (f.role) {
    case FlashedRole::SlotTable: return "the slot table, where each melody lies (" + name + ")";
    case FlashedRole::NameTable: return "the name table, where each name lies (" + name + ")";
    case FlashedRole::Image: return "your melodies and names (" + name + ")";
    case FlashedRole::Patch: return "the large-melody patch (" + name + ")";
    }
    // Reached only for a role outside the four cases: the bare file name.
    return name;
}

std::string stateText(FileState s) {
    switch (s) {
    case FileState::Untouched: return "not written; the phone keeps what it had there";
    case FileState::Erased: return "erased but not written; that part of the phone is now empty";
    case FileState::Written: return "written, but not checked";
    case FileState::Verified: return "written and checked";
    }
    return "unknown";
}

std::string amountText(std::uint32_t bytes) {
    // Whole kilobytes only when the count divides by 1024: 65536 gives "64 KB", 1000 gives "1000
    // bytes", and 0 gives "0 KB".
    if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

// The address range is added only for a nonzero address. It ends at address + taken − 1, so a file
// at 4096 that took 1024 bytes covers 4096..5119, written by addressText. Within this file it is
// called only when taken is above zero.
std::string partWrittenText(const FlashedFile& file, std::uint32_t taken) {
    const FlashedFile* f = &file;
    std::string where;
    if (f->address)
        where = " (" + melodies::addressText(f->address) + ".." + melodies::addressText(f->address + taken - 1) + ")";
    std::string text = "only the first " + amountText(taken) + where +
                       " were written (the phone took them; the check comes after the whole file), and the rest "
                       "of its place is erased and empty";
    // The role chooses the consequence appended; a role outside the switch gets the sentence
    // alone.
    switch (f->role) {
    case FlashedRole::Image:
        return text + ": the melodies and names that lie further on are missing in the phone until Flash! runs "
                      "again";
    case FlashedRole::SlotTable:
    case FlashedRole::NameTable:
    case FlashedRole::Patch: return text + ": that firmware sector is incomplete until it is written again";
    }
    return text;
}

namespace {

std::string stateText(const RunReport& r, std::size_t i, const FlashedFile* f) {
    // Indexes past the report's state or taken lists read as Untouched and 0.
    const FileState s = i < r.files.size() ? r.files[i] : FileState::Untouched;
    const std::uint32_t taken = i < r.taken.size() ? r.taken[i] : 0;
    // An erased file that still took bytes was cut part way. With its context entry, the full
    // sentence names its place and consequence; without it, only the amount is given.
    if (s == FileState::Erased && taken > 0) {
        if (f) return partWrittenText(*f, taken);
        return "only the first " + amountText(taken) + " were written; the rest of its place is erased and empty";
    }
    return stateText(s);
}

// File n (1-based) of the run as the owner knows it.
std::string nthFile(const FlashContext& c, int n, int count) {
    std::string text = "file " + std::to_string(n) + " of " + std::to_string(count);
    // The role is added only when n falls within the context's files; any other n gives just "file
    // n of count".
    if (n >= 1 && n <= static_cast<int>(c.files.size()))
        text += ", " + roleText(c.files[static_cast<std::size_t>(n - 1)]);
    return text;
}

bool reached(FileState s) { return s == FileState::Written || s == FileState::Verified; }

std::string port(const FlashContext& c) { return "COM" + std::to_string(c.port); }

// Where the phone stopped answering, as a clause after "while".
std::string stepText(RunStep step, const std::string& file) {
    // None, and any value outside the switch, fall through to the general clause below.
    switch (step) {
    case RunStep::Announce: return "the program waited for it to announce itself";
    case RunStep::Loader: return "the flash loader was being sent to it";
    case RunStep::Greeting: return "it was switching to the flashing speed";
    case RunStep::Address: return "the program told it where to write " + file;
    case RunStep::Erase: return "it was erasing the place of " + file;
    case RunStep::Data: return "it was taking " + file;
    case RunStep::Verify: return "it was checking " + file;
    case RunStep::Check: return "it was compared with your files, before anything was written";
    case RunStep::End: return "the run was ending, after every file was written";
    case RunStep::None: break;
    }
    return "the program talked to it";
}

// Lowers ASCII letters only and searches for `word` unchanged, so `word` must be lower case to
// match: "Loader rejected" contains "loader".
bool contains(const std::string& text, std::string_view word) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch); });
    return lower.find(word) != std::string::npos;
}

// What happened and what to do next, in two sentences or so each.
struct Told {
    std::string happened;
    std::string next;
};

// The run as a whole: its files' states and what they mean together.
struct RunFacts {
    int count = 0;            // files of the run
    bool anyTouched = false;  // some file is no longer untouched
    bool anyHarm = false;     // some file is erased or written but not checked
    // Some file up to count has no state, or an Untouched one.
    bool anyUntouched = false;
    // Judged from the first context file only.
    bool isPatch = false;
    std::string what;         // the file the outcome concerns, as the owner knows it
};

FileState stateAt(const RunReport& r, std::size_t i) {
    return i < r.files.size() ? r.files[i] : FileState::Untouched;
}

RunFacts factsOf(const RunReport& r, const FlashContext& c) {
    RunFacts f;
    // count is the longer of the two lists: with three context files and two states, the third
    // file counts as Untouched.
    f.count = std::max<int>(static_cast<int>(r.files.size()), static_cast<int>(c.files.size()));
    for (std::size_t i = 0; i < static_cast<std::size_t>(f.count); ++i) {
        const FileState s = stateAt(r, i);
        if (s == FileState::Untouched) f.anyUntouched = true;
        else f.anyTouched = true;
        // Verified and Untouched do no harm; Erased or Written leave part of the phone empty or
        // unchecked.
        if (s == FileState::Erased || s == FileState::Written) f.anyHarm = true;
    }
    f.isPatch = !c.files.empty() && c.files.front().role == FlashedRole::Patch;
    // r.file is 1-based; 0 or below means the report names no file.
    f.what = r.file > 0 ? nthFile(c, r.file, f.count) : std::string("a file");
    return f;
}

Told tellVerified(bool isPatch) {
    if (isPatch)
        return {"The large-melody patch was written into the phone and checked.",
                "Switch the phone off and on: it now plays melodies over 64 KB."};
    return {"Every file was written into the phone and checked: the phone holds exactly what was sent.",
            "Switch the phone off and on: your melodies and names are in its menu."};
}

Told tellNoAnswer(const RunReport& r, const FlashContext& c, const std::string& what) {
    // A failure at the first step means the phone never answered, so the advice is about
    // connecting rather than about a step that broke off.
    if (r.step == RunStep::Announce)
        return {"The phone did not answer on " + port(c) + ".",
                "Connect the phone switched off to " + port(c) +
                    ", press Flash! and then switch the phone on. Check the cable and the COM port chosen in Tools > "
                    "Settings."};
    Told t{"The phone stopped answering while " + stepText(r.step, what) + ".",
           "Check the cable, then press Flash! again and switch the phone on when asked."};
    // Only a run at the fast speed gets the hint to choose the slower one.
    if (c.fastSpeed) t.next += " If it stops again, choose the speed 115200 in Tools > Settings.";
    return t;
}

Told tellRefused(const RunReport& r, const std::string& what) {
    // An empty phoneSaid is quoted as ERROR, so the quote is never blank.
    Told t{"The phone refused while " + stepText(r.step, what) + ". It answered: \"" +
               (r.phoneSaid.empty() ? std::string("ERROR") : r.phoneSaid) +
               "\". That is the phone's own answer, not a fault of the cable.",
           "Flashing again the same way will most likely get the same answer. Keep the phone's words for a report."};
    // A refusal that mentions the loader, in any letter case, gets advice about the loader file
    // instead.
    if (contains(r.phoneSaid, "loader"))
        t.next = "The phone did not accept the flash loader. Put the genuine 1000k_cs0.s37 beside the program (see "
                 "the owner's guide), then press Flash! again.";
    return t;
}

Told tellNotThisPhone(const FlashContext& c) {
    std::string files;
    // Names only the table files, joined with " and "; files with other roles are left out.
    for (const FlashedFile& f : c.files)
        if (f.role == FlashedRole::SlotTable || f.role == FlashedRole::NameTable)
            files += (files.empty() ? "" : " and ") + fileName(f.path);
    // Without a table file in the context, the sentence speaks of the firmware files in general.
    if (files.empty()) files = "the firmware files";
    return {"The phone is not the one the files beside the program were made for: its tables differ from " + files +
                ". The check came before anything was erased.",
            "Check the firmware chosen in Tools > Settings (dial *#5830# on the phone to see its own) and that " +
                files + " beside the program were backed up from this phone (flashread sectors)."};
}

Told tellCheckFailed(const FlashContext& c, const std::string& what) {
    Told t{"The phone does not hold exactly what was sent: " + what +
               " was written, but the phone's checksum of it differs from the file's.",
           "Press Flash! again."};
    if (c.fastSpeed) t.next += " If the check fails again, choose the speed 115200 in Tools > Settings.";
    // Added for every run, after the speed hint when that is present.
    t.next += " A check that keeps failing at the same file means the phone's memory is worn at that place.";
    return t;
}

Told tellToolFailed(const RunReport& r) {
    Told t{"The download tool (download.exe) stopped with an error.",
           "Press Flash! again, or untick \"Flash using download.exe\" in Tools > Settings to flash without the tool."};
    // The tool's own report, when there is one, follows on a new line.
    if (!r.toolReport.empty()) t.happened += " It said:\n" + r.toolReport;
    return t;
}

Told tellNoReport(const FlashContext& c) {
    // Tells a flash that never began from one that began but left no outcome.
    if (!c.started)
        return {"The flash on " + port(c) + " did not start.",
                "Check the cable, the phone and the COM port (Tools > Settings), then press Flash! again."};
    return {"The flasher did not say how the flash ended.", "If its window said \"Done!\", the files were written."};
}

Told tell(const RunReport& r, const FlashContext& c, const RunFacts& f) {
    // Picks the paragraph pair by outcome. None, and any value outside the switch, reach
    // tellNoReport, which then splits on whether the flash started.
    switch (r.outcome) {
    case RunOutcome::Verified: return tellVerified(f.isPatch);
    case RunOutcome::Cancelled:
        return {"The flash was cancelled while the program waited for the phone.",
                "When you are ready, connect the phone switched off to " + port(c) +
                    ", press Flash! and then switch the phone on."};
    case RunOutcome::PortError:
        return {"The port " + port(c) + " could not be opened, or stopped working during the flash.",
                "Check that the cable is plugged in and that " + port(c) +
                    " is the cable's port (Tools > Settings), close any other program that uses the port, then "
                    "press Flash! again."};
    case RunOutcome::NoAnswer: return tellNoAnswer(r, c, f.what);
    case RunOutcome::Refused: return tellRefused(r, f.what);
    case RunOutcome::CheckFailed: return tellCheckFailed(c, f.what);
    case RunOutcome::FileMissing:
        return {"The flasher could not read " + f.what + " when its turn came.",
                "Press Flash! again: the program writes its files anew before every flash."};
    case RunOutcome::ToolFailed: return tellToolFailed(r);
    case RunOutcome::NotThisPhone: return tellNotThisPhone(c);
    case RunOutcome::Incomplete:
        return {"The flash did not finish: the program handed over fewer files than it announced.",
                "Switch the phone off and on, then press Flash! again."};
    case RunOutcome::None: break;
    }
    return tellNoReport(c);
}

// What reached the phone, a line a file.
std::string fileLines(const RunReport& r, const FlashContext& c, int count) {
    std::string lines;
    // One line per file up to count. A file beyond the context's list is named only by its 1-based
    // number, and its state comes from the report alone.
    for (int i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const FlashedFile* f = at < c.files.size() ? &c.files[at] : nullptr;
        const std::string name = f ? roleText(*f) : "file " + std::to_string(i + 1);
        lines += "\n- " + name + ": " + stateText(r, at, f);
    }
    return lines;
}

// What the half-written phone now does: the tables point into the image,
// so tables without their image send it to blocks that hold nothing of the
// melodies and names; an erased table or patch sector is missing firmware.
std::string dangerText(const RunReport& r, const FlashContext& c) {
    bool tablesReached = false, imageMissing = false, tableErased = false, patchErased = false;
    // Only files the context knows are considered; extra states in the report play no part here.
    for (std::size_t i = 0; i < c.files.size(); ++i) {
        const FileState s = stateAt(r, i);
        const FlashedRole role = c.files[i].role;
        if (role == FlashedRole::SlotTable || role == FlashedRole::NameTable) {
            // Either table counts: one table that reached the phone is enough for the mismatch
            // warning below.
            tablesReached = tablesReached || reached(s);
            tableErased = tableErased || s == FileState::Erased;
        }
        // An image that is Untouched or only Erased has not reached the phone.
        if (role == FlashedRole::Image && !reached(s)) imageMissing = true;
        if (role == FlashedRole::Patch && s == FileState::Erased) patchErased = true;
    }
    std::string danger;
    if (tableErased)
        danger += "\n\nA table sector of the phone's firmware is erased and not written again: the phone may not "
                  "start until it is. Flash again before you use the phone; if that keeps failing, write back your "
                  "backup of the two table sectors (the owner's guide, \"the way back\").";
    // Given only when both hold: some table reached the phone and the image did not.
    if (tablesReached && imageMissing)
        danger += "\n\nThe phone's tables now point at your melodies and names, but those did not reach the phone: "
                  "its menu points at empty blocks, so names show wrong and those melodies play nothing. Flash again "
                  "to put them there, or write back your backup of the two table sectors to return to the stock "
                  "melodies.";
    if (patchErased)
        danger += "\n\nThe phone's program sector at 0x1140000 is erased and not written again: the phone will "
                  "not start until the patch, or your backup of that sector, is written there. Write the patch "
                  "again now.";
    return danger;
}

OutcomeText::Kind kindOf(const RunReport& r, const FlashContext& c, const RunFacts& f) {
    // Verified is Good whatever the states. No outcome after a start is Unknown, and everything
    // else splits on whether any file left Untouched. A NoAnswer with every file untouched is
    // NothingWritten; the same with one file Erased is Harmed.
    if (r.outcome == RunOutcome::Verified) return OutcomeText::Kind::Good;
    if (r.outcome == RunOutcome::None && c.started) return OutcomeText::Kind::Unknown;
    return f.anyTouched ? OutcomeText::Kind::Harmed : OutcomeText::Kind::NothingWritten;
}

std::string summaryOf(OutcomeText::Kind kind, const RunReport& r, const RunFacts& f) {
    switch (kind) {
    case OutcomeText::Kind::Good:
        return f.isPatch ? "Last flash: the patch was written and checked. Switch the phone off and on."
                         : "Last flash: written and checked. Switch the phone off and on.";
    case OutcomeText::Kind::NothingWritten:
        return r.outcome == RunOutcome::Cancelled ? "Last flash: cancelled; nothing was written."
                                                  : "Last flash failed; nothing was written.";
    case OutcomeText::Kind::Unknown: return "Last flash: ended; the flasher did not say how.";
    case OutcomeText::Kind::Harmed: break;
    }
    // Some file erased, unchecked or untouched means failed part way. The milder text is left for
    // the case where every file is Verified yet the outcome is not.
    return f.anyHarm || f.anyUntouched ? "Last flash FAILED part way: the phone needs another flash."
                                       : "Last flash: every file written and checked, but the run did not end cleanly.";
}

}  // namespace

OutcomeText describeOutcome(const RunReport& report, const FlashContext& c) {
    // Facts come first because tell and kindOf both read them.
    const RunFacts facts = factsOf(report, c);
    Told told = tell(report, c, facts);
    // The danger text is settled before the next step, because a refusal that left danger defers
    // to it. A refusal about the loader keeps its own advice.
    const std::string danger = dangerText(report, c);
    // A refusal that left the phone half written: what the paragraph above
    // asks comes first.
    if (report.outcome == RunOutcome::Refused && !danger.empty() && !contains(report.phoneSaid, "loader"))
        told.next = "Keep the phone's words for a report, then do what the paragraph above says.";

    OutcomeText out;
    out.kind = kindOf(report, c, facts);
    std::string reachedText;
    // Good and Unknown get no paragraph about what reached the phone.
    if (out.kind == OutcomeText::Kind::NothingWritten) reachedText = "\n\nNothing was written: the phone is as it was.";
    else if (out.kind == OutcomeText::Kind::Harmed) reachedText = "\n\nWhat reached the phone:" + fileLines(report, c, facts.count);
    // Paragraphs in order: what happened, what reached the phone, dangers, then what to do next.
    out.details = told.happened + reachedText + danger + "\n\nWhat to do next: " + told.next;
    // The trace path is added only when the report carries one.
    if (!report.tracePath.empty())
        out.details += "\n\nA record of the serial traffic of this flash is in " + report.tracePath +
                       ". Send it with your report if you ask for help.";
    out.summary = summaryOf(out.kind, report, facts);
    return out;
}

std::optional<std::u16string> phoneShows(std::u16string_view typed) {
    // Characters that code page 1251 lacks come back changed from the round trip, so any
    // difference means the phone shows something else.
    std::u16string shown = melodies::fromCp1251(melodies::toCp1251(typed));
    // Only what code page 1251 lacks is worth a word.
    if (shown == typed) return std::nullopt;
    // The phone's character table writes these two without their dots.
    for (char16_t& ch : shown) {
        // The dotted letters are replaced only after the comparison. They change the shown text
        // only of a name that already differs for some other character; a name whose only special
        // letters are these gets no warning.
        if (ch == u'Ё') ch = u'E';
        else if (ch == u'ё') ch = u'e';
    }
    return shown;
}

std::string renameWarning(std::u16string_view typed) {
    const auto shown = phoneShows(typed);
    // An empty string means there is nothing to warn about.
    if (!shown) return {};
    return "The phone cannot show every character of \"" + melodies::utf8FromUtf16(typed) +
           "\". It will show:\n\n    " + melodies::utf8FromUtf16(*shown) +
           "\n\nUse this name anyway? Choose No to change it.";
}

}  // namespace ui
