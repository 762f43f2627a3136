/*
 * Turns a finished flash run into words for the user. describeOutcome reads the run report
 * together with the flash context and builds three things: a short summary, a detailed account,
 * and a kind that tells good, harmed, unknown and nothing-written runs apart. The helpers in the
 * unnamed namespace map file roles, file states and run steps to phrases that the account joins
 * into sentences. phoneShows and renameWarning check a typed name by converting it to code page
 * 1251 and back, and preview what the phone would display instead.
 */
#include "ui/messages.hpp"

#include <algorithm>

#include "model/cp1251.hpp"
#include "model/utf8.hpp"

namespace ui {

namespace {

using melodies::FileState;
using melodies::RunOutcome;
using melodies::RunReport;
using melodies::RunStep;

// Keeps the text after the last slash or backslash; a path with neither comes back whole.
std::string fileName(const std::string& path) {
    const auto cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// "the slot table (mtdb.bin)": what the file is to the phone.
std::string roleText(const FlashedFile& f) {
    const std::string name = fileName(f.path);
    switch (f.role) {
    case FlashedRole::slotTable: return "the slot table, where each melody lies (" + name + ")";
    case FlashedRole::nameTable: return "the name table, where each name lies (" + name + ")";
    case FlashedRole::image: return "your melodies and names (" + name + ")";
    case FlashedRole::patch: return "the large-melody patch (" + name + ")";
    }
    // Reached only for a role value outside the listed cases, which then shows the bare file name.
    return name;
}

std::string stateText(FileState s) {
    switch (s) {
    case FileState::untouched: return "not written; the phone keeps what it had there";
    case FileState::erased: return "erased but not written; that part of the phone is now empty";
    case FileState::written: return "written, but not checked";
    case FileState::verified: return "written and checked";
    }
    return "unknown";
}

// File n (1-based) of the run as the owner knows it.
std::string nthFile(const FlashContext& c, int n, int count) {
    std::string text = "file " + std::to_string(n) + " of " + std::to_string(count);
    // The role is added only when n lies within the context's file list; n = 3 with two known
    // files gives just "file 3 of 3".
    if (n >= 1 && n <= static_cast<int>(c.files.size()))
        text += ", " + roleText(c.files[static_cast<std::size_t>(n - 1)]);
    return text;
}

// An erased file counts as not reached, since its place is left empty.
bool reached(FileState s) { return s == FileState::written || s == FileState::verified; }

std::string port(const FlashContext& c) { return "COM" + std::to_string(c.port); }

// Where the phone stopped answering, as a clause after "while".
std::string stepText(RunStep step, const std::string& file) {
    switch (step) {
    case RunStep::announce: return "the program waited for it to announce itself";
    case RunStep::loader: return "the flash loader was being sent to it";
    case RunStep::greeting: return "it was switching to the flashing speed";
    case RunStep::address: return "the program told it where to write " + file;
    case RunStep::erase: return "it was erasing the place of " + file;
    case RunStep::data: return "it was taking " + file;
    case RunStep::verify: return "it was checking " + file;
    case RunStep::check: return "it was compared with your files, before anything was written";
    case RunStep::end: return "the run was ending, after every file was written";
    case RunStep::none: break;
    }
    // RunStep::none and any unlisted step fall back to this generic clause.
    return "the program talked to it";
}

bool contains(const std::string& text, std::string_view word) {
    std::string lower = text;
    // Lowers ASCII letters only, so callers pass the word in lower case: a phone answer of LOADER
    // FAIL matches "loader".
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch); });
    return lower.find(word) != std::string::npos;
}

}  // namespace

OutcomeText describeOutcome(const RunReport& report, const FlashContext& c) {
    OutcomeText out;
    // The larger of the two lists sets the count. stateOf reads any index past the report's list
    // as untouched, so files the run never reported stay untouched.
    const int count = std::max<int>(static_cast<int>(report.files.size()), static_cast<int>(c.files.size()));
    auto stateOf = [&](std::size_t i) { return i < report.files.size() ? report.files[i] : FileState::untouched; };
    bool anyTouched = false, anyHarm = false;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        const FileState s = stateOf(i);
        if (s != FileState::untouched) anyTouched = true;
        // An erased or written but unverified state marks harm, because the phone then holds
        // something empty or unchecked.
        if (s != FileState::verified && s != FileState::untouched) anyHarm = true;
    }
    // Only the first file's role decides whether the run was a patch flash.
    const bool isPatch = !c.files.empty() && c.files.front().role == FlashedRole::patch;
    // report.file is 1-based; a value of 0 or below means the report named no file, so the text
    // says "a file".
    const std::string what = report.file > 0 ? nthFile(c, report.file, count) : std::string("a file");

    std::string happened, next;
    switch (report.outcome) {
    case RunOutcome::verified:
        happened = isPatch ? "The large-melody patch was written into the phone and checked."
                           : "Every file was written into the phone and checked: the phone holds exactly what was sent.";
        next = isPatch ? "Switch the phone off and on: it now plays melodies over 64 KB."
                       : "Switch the phone off and on: your melodies and names are in its menu.";
        break;
    case RunOutcome::cancelled:
        happened = "The flash was cancelled while the program waited for the phone.";
        next = "When you are ready, connect the phone switched off to " + port(c) +
               ", press Flash! and then switch the phone on.";
        break;
    case RunOutcome::portError:
        happened = "The port " + port(c) + " could not be opened, or stopped working during the flash.";
        next = "Check that the cable is plugged in and that " + port(c) +
               " is the cable's port (Tools > Settings), close any other program that uses the port, then press "
               "Flash! again.";
        break;
    case RunOutcome::noAnswer:
        happened = "The phone stopped answering while " + stepText(report.step, what) + ".";
        // A stop at announce means the phone never answered at all, so the generic stepText
        // sentence above is replaced.
        if (report.step == RunStep::announce) {
            happened = "The phone did not answer on " + port(c) + ".";
            next = "Connect the phone switched off to " + port(c) +
                   ", press Flash! and then switch the phone on. Check the cable and the COM port chosen in Tools > "
                   "Settings.";
        } else {
            next = "Check the cable, then press Flash! again and switch the phone on when asked.";
            if (c.fastSpeed) next += " If it stops again, choose the speed 115200 in Tools > Settings.";
        }
        break;
    case RunOutcome::refused:
        // An empty phone answer is shown as ERROR, so the quotation never reads empty.
        happened = "The phone refused while " + stepText(report.step, what) + ". It answered: \"" +
                   (report.phoneSaid.empty() ? std::string("ERROR") : report.phoneSaid) +
                   "\". That is the phone's own answer, not a fault of the cable.";
        // A refusal that mentions the loader points at the loader file. Any other refusal is
        // treated as one that repeating the flash will not change.
        if (contains(report.phoneSaid, "loader"))
            next = "The phone did not accept the flash loader. Put the genuine 1000k_cs0.s37 beside the program "
                   "(see the owner's guide), then press Flash! again.";
        else
            next = "Flashing again the same way will most likely get the same answer. Keep the phone's words for a "
                   "report.";
        break;
    case RunOutcome::checkFailed:
        happened = "The phone does not hold exactly what was sent: " + what +
                   " was written, but the phone's checksum of it differs from the file's.";
        // The advice builds up: the slower speed is offered only when the fast speed was used, and
        // the worn-memory sentence always closes it.
        next = "Press Flash! again.";
        if (c.fastSpeed) next += " If the check fails again, choose the speed 115200 in Tools > Settings.";
        next += " A check that keeps failing at the same file means the phone's memory is worn at that place.";
        break;
    case RunOutcome::fileMissing:
        happened = "The flasher could not read " + what + " when its turn came.";
        next = "Press Flash! again: the program writes its files anew before every flash.";
        break;
    case RunOutcome::toolFailed:
        happened = "The download tool (download.exe) stopped with an error.";
        // The tool's own output, when there is any, follows on a new line.
        if (!report.toolReport.empty()) happened += " It said:\n" + report.toolReport;
        next = "Press Flash! again, or untick \"Flash using download.exe\" in Tools > Settings to flash without the "
               "tool.";
        break;
    case RunOutcome::notThisPhone: {
        std::string files;
        // Joins the slot and name table file names with "and"; when neither role is present, the
        // sentence names the firmware files.
        for (const FlashedFile& f : c.files)
            if (f.role == FlashedRole::slotTable || f.role == FlashedRole::nameTable)
                files += (files.empty() ? "" : " and ") + fileName(f.path);
        if (files.empty()) files = "the firmware files";
        happened = "The phone is not the one the files beside the program were made for: its tables differ from " +
                   files + ". The check came before anything was erased.";
        next = "Check the firmware chosen in Tools > Settings (dial *#5830# on the phone to see its own) and that " +
               files + " beside the program were backed up from this phone (flashread sectors).";
        break;
    }
    case RunOutcome::incomplete:
        happened = "The flash did not finish: the program handed over fewer files than it announced.";
        next = "Switch the phone off and on, then press Flash! again.";
        break;
    case RunOutcome::none:
        // With no outcome, c.started tells a run that never began apart from one whose flasher
        // gave no verdict.
        if (!c.started) {
            happened = "The flash on " + port(c) + " did not start.";
            next = "Check the cable, the phone and the COM port (Tools > Settings), then press Flash! again.";
        } else {
            happened = "The flasher did not say how the flash ended.";
            next = "If its window said \"Done!\", the files were written.";
        }
        break;
    }

    // What reached the phone, file by file, when anything did.
    std::string files;
    // The file-by-file list is built only when some file left the untouched state; rows past the
    // context's list are named by number.
    if (anyTouched) {
        for (int i = 0; i < count; ++i) {
            const std::string name = i < static_cast<int>(c.files.size())
                                         ? roleText(c.files[static_cast<std::size_t>(i)])
                                         : "file " + std::to_string(i + 1);
            files += "\n- " + name + ": " + stateText(stateOf(static_cast<std::size_t>(i)));
        }
    }

    // The tables point into the image: tables without their image send the
    // phone to blocks that do not hold the melodies and names.
    std::string danger;
    bool tablesReached = false, imageMissing = false, tableErased = false, patchErased = false;
    // Walks only the context's files, since each one's role is needed; each table, image and patch
    // state feeds one of the warning flags.
    for (std::size_t i = 0; i < c.files.size(); ++i) {
        const FileState s = stateOf(i);
        switch (c.files[i].role) {
        case FlashedRole::slotTable:
        case FlashedRole::nameTable:
            if (reached(s)) tablesReached = true;
            if (s == FileState::erased) tableErased = true;
            break;
        case FlashedRole::image:
            if (!reached(s)) imageMissing = true;
            break;
        case FlashedRole::patch:
            if (s == FileState::erased) patchErased = true;
            break;
        }
    }
    if (tableErased)
        danger += "\n\nA table sector of the phone's firmware is erased and not written again: the phone may not start "
                  "until it is. Flash again before you use the phone; if that keeps failing, write back your backup "
                  "of the two table sectors (the owner's guide, \"the way back\").";
    // Needs both conditions: a table that reached the phone and an image that did not. Tables left
    // untouched with a missing image raise nothing.
    if (tablesReached && imageMissing)
        danger += "\n\nThe phone's tables now point at your melodies and names, but those did not reach the phone: "
                  "its menu points at empty blocks, so names show wrong and those melodies play nothing. Flash again "
                  "to put them there, or write back your backup of the two table sectors to return to the stock "
                  "melodies.";
    if (patchErased)
        danger += "\n\nThe phone's program sector at 0x1140000 is erased and not written again: the phone will not "
                  "start until the patch, or your backup of that sector, is written there. Write the patch again "
                  "now.";

    // A refusal that left the phone half written: what the paragraph above
    // asks comes first.
    if (report.outcome == RunOutcome::refused && !danger.empty() && !contains(report.phoneSaid, "loader"))
        next = "Keep the phone's words for a report, then do what the paragraph above says.";

    const bool good = report.outcome == RunOutcome::verified;
    // The checks run in order. Verified is good whatever the files show, and a run with no outcome
    // after it started is unknown. Then any harm or any touched file makes the run harmed;
    // otherwise nothing was written, as for a cancel before the phone answered.
    if (good) out.kind = OutcomeText::Kind::good;
    else if (report.outcome == RunOutcome::none && c.started) out.kind = OutcomeText::Kind::unknown;
    else if (anyHarm || (anyTouched && report.outcome != RunOutcome::verified)) out.kind = OutcomeText::Kind::harmed;
    else out.kind = OutcomeText::Kind::nothingWritten;

    std::string reachedText;
    // Good and unknown runs skip the file list, and a run that touched nothing says so in one
    // sentence instead of listing untouched files.
    if (good || out.kind == OutcomeText::Kind::unknown) reachedText = "";
    else if (!anyTouched) reachedText = "\n\nNothing was written: the phone is as it was.";
    else reachedText = "\n\nWhat reached the phone:" + files;

    // The details run in this order: what happened, what reached the phone, the danger paragraphs,
    // then the advice. That is why the refusal advice set above can refer to the paragraph above
    // it.
    out.details = happened + reachedText + danger + "\n\nWhat to do next: " + next;
    if (!report.tracePath.empty())
        out.details += "\n\nA record of the serial traffic of this flash is in " + report.tracePath +
                       ". Send it with your report if you ask for help.";

    switch (out.kind) {
    case OutcomeText::Kind::good:
        out.summary = (isPatch ? "Last flash: the patch was written and checked. " : "Last flash: written and checked. ") +
                      std::string("Switch the phone off and on.");
        break;
    case OutcomeText::Kind::nothingWritten:
        out.summary = report.outcome == RunOutcome::cancelled ? "Last flash: cancelled; nothing was written."
                                                              : "Last flash failed; nothing was written.";
        break;
    case OutcomeText::Kind::unknown:
        out.summary = "Last flash: ended; the flasher did not say how.";
        break;
    case OutcomeText::Kind::harmed:
        // A harmed run with no harmed file and no untouched file in the report had every reported
        // file verified, yet its outcome was not verified; the second text describes that case.
        // This test reads report.files alone, not the padded count.
        out.summary = anyHarm || std::any_of(report.files.begin(), report.files.end(),
                                             [](FileState s) { return s == FileState::untouched; })
                          ? "Last flash FAILED part way: the phone needs another flash."
                          : "Last flash: every file written and checked, but the run did not end cleanly.";
        break;
    }
    return out;
}

std::optional<std::u16string> phoneShows(std::u16string_view typed) {
    // Converts the name to code page 1251 and back; a name that comes back unchanged needs no
    // warning.
    std::u16string shown = melodies::fromCp1251(melodies::toCp1251(typed));
    // Only what code page 1251 lacks is worth a word.
    if (shown == typed) return std::nullopt;
    // The phone's character table writes these two without their dots.
    for (char16_t& ch : shown) {
        if (ch == u'Ё') ch = u'E';
        else if (ch == u'ё') ch = u'e';
    }
    return shown;
}

std::string renameWarning(std::u16string_view typed) {
    const auto shown = phoneShows(typed);
    // Empty text means no warning is needed, so callers can test for empty.
    if (!shown) return {};
    return "The phone cannot show every character of \"" + melodies::utf8FromUtf16(typed) +
           "\". It will show:\n\n    " + melodies::utf8FromUtf16(*shown) +
           "\n\nUse this name anyway? Choose No to change it.";
}

}  // namespace ui
