/*
 * Workspace keeps the slot catalogue and reaches the registry, the ini files, the disk and the
 * window only through the Environment it was given. startup reads JavaSize and the catalogue, then
 * refreshes the status line, which caches the rounded KB that close later writes back as MelSize.
 * The slot edits change the catalogue and refresh the status line. rename puts the old name back
 * when the new one would push names and melodies past the image room. judgeDrop turns a melody
 * that has already been read into a verdict. extract is guarded by the extracting_ flag and
 * reports its progress through the view.
 */
#include "workspace/workspace.hpp"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "workspace/busy.hpp"

namespace melodies {

namespace {

// judgeDrop compares with a strict >, so a file of exactly 262144 bytes gets no notice.
constexpr std::int64_t kLongMelody = 262144;  // longer ones play only 84 seconds

}  // namespace

Workspace::Workspace(Environment env) : env_(std::move(env)) {}

void Workspace::startup() {
    // When the registry has no JavaSize, 0 is used, and that 0 feeds both the status figures and
    // imageRoom.
    javaSize_ = env_.registry.readInt32("JavaSize").value_or(0);
    loadCatalogue(catalogue_, env_.melIni, env_.fs);
    refreshStatusLine();
    firstTab_ = true;
}

// The figures depend only on the catalogue, the disk and javaSize_, so this must run again after
// any change to the slots.
StatusLine Workspace::refreshStatusLine() {
    StatusLine line = computeStatusLine(catalogue_, env_.fs, javaSize_);
    env_.view.setStatusPanel(0, line.panel0);
    env_.view.setStatusPanel(1, line.panel1);
    // The third panel also says how the last flash ended; a change of the
    // slots (the only thing that changes the figures) ends that.
    env_.view.setStatusPanel(2, line.note);
    // When the line carries no hint, the view's current hint is left untouched.
    if (line.hint) env_.view.setStatusHint(*line.hint);
    // This is cached for close, which writes it without recomputing.
    roundedKb_ = line.roundedKb;
    return line;
}

Status Workspace::saveCatalogue() { return melodies::saveCatalogue(catalogue_, env_.melIni, env_.fs); }

void Workspace::close() {
    // During a flash, mel.ini is not saved, but MelSize below is still written.
    if (!flashing_) {
        env_.view.setStatusPanel(0, "Saving...");
        env_.view.pumpMessages();
        if (Status st = saveCatalogue(); !st) env_.view.showError(st.message());
    }
    // The product is computed in 64 bits so the multiply cannot overflow; for example, 5000 KB
    // gives 5120000.
    env_.registry.writeInt32("MelSize", static_cast<std::int32_t>(std::int64_t(roundedKb_) * 1024));
}

Status Workspace::closeWarning(bool dontShowAgain, bool& firstRun) {
    // Existence is checked before writeNoWarning, so firstRun describes cfg.ini as it was before
    // this call.
    firstRun = !env_.cfgIni.exists();
    return writeNoWarning(env_.cfgIni, dontShowAgain);
}

bool Workspace::clearSlot(int slot) {
    // A slot with no replacement is left alone, and the status line is not refreshed.
    if (!catalogue_.at(slot).changed()) return false;
    // The name is copied by value because the slot is reset next, and forgetConverted still needs
    // the old file name.
    const std::string file = catalogue_.at(slot).file;
    catalogue_.reset(slot);
    forgetConverted(file);
    refreshStatusLine();
    return true;
}

Status Workspace::rename(int slot, const std::string& typed) {
    const std::string before = catalogue_.at(slot).customName;
    catalogue_.rename(slot, typed);
    const std::string& after = catalogue_.at(slot).customName;
    // The comparison uses the stored result of rename, which can differ from what was typed; a
    // name of equal or shorter length is accepted without the budget check.
    if (after.size() <= before.size()) return {};
    // A longer name takes more of the image: the one budget rule.
    const std::int64_t total = namesBytes(catalogue_) + melodiesBytes(catalogue_, env_.fs);
    if (total <= imageRoom(javaSize_)) return {};
    // This is copied because `after` refers to customName, which the next line overwrites, and the
    // message must show the refused name.
    const std::string typedName = after;
    catalogue_.at(slot).customName = before;
    return Status::failure("The name \"" + typedName + "\" does not fit: with it the names and melodies would take " +
                           std::to_string(total) + " bytes, and the phone has room for " +
                           std::to_string(imageRoom(javaSize_)) + " (" + std::to_string(stock::kMelodyBudgetKb) +
                           " KB shared with Java, in blocks of 64 KB). The name was not changed: choose a shorter "
                           "one, or remove a melody.");
}

const std::string& Workspace::restoreDefaultName(int slot) {
    catalogue_.clearName(slot);
    return catalogue_.displayName(slot);
}

bool Workspace::replacementPresent(int slot) const {
    const Slot& s = catalogue_.at(slot);
    return s.changed() && env_.fs.fileExists(s.file);
}

std::string Workspace::sizeHint(int slot) const {
    const Slot& s = catalogue_.at(slot);
    // A size of 900 bytes gives 0 here; a stock slot of 2048 bytes still gets a hint, with an
    // empty file part.
    if (s.size / 1024 == 0 && s.file.empty()) return {};  // a stock slot under 1 KB: nothing to say
    return kilobytesText(s.size) + " " + s.file;
}

bool Workspace::stockMelodiesPresent() const { return env_.fs.directoryExists(melodiesFolder()); }

std::string Workspace::previewPath(int slot) const {
    const Slot& s = catalogue_.at(slot);
    if (s.changed()) return s.file;
    // Only the FWMEL folder is checked here, not the slot's own file inside it.
    return stockMelodiesPresent() ? stockMelodyPath(slot) : std::string{};
}

std::string DropResult::notice() const {
    std::string text;
    // The first paragraph is added bare, and each later one follows a blank line.
    auto add = [&text](const std::string& paragraph) { text += (text.empty() ? "" : "\n\n") + paragraph; };
    if (!convertedPath.empty())
        add("The slot plays \"" + convertedPath + "\"" + (conversion.empty() ? std::string(".") : ":\n" + conversion));
    if (playsOnlyFirst84Seconds) add("Will be played only first 84 seconds");
    if (needsPatch)
        add("This melody is over 64 KB: the phone plays it only after the large-melody patch has been "
            "written into it (Tools > Support > 64KB melodies (patch)).");
    return text;
}

DropResult judgeDrop(const std::string& path, const MelodyFile& file, std::int64_t roomBytes) {
    DropResult result;
    const std::int64_t size = file.size;
    // A size that is negative or beyond int32 fails before any room or content check.
    if (size < 0 || size > INT32_MAX) {
        result.outcome = DropOutcome::Failed;
        result.status = Status::failure("Cannot read the size of \"" + path + "\".");
        return result;
    }
    result.roomBytes = roomBytes;
    // Only a strictly larger file is refused: a file of 65536 bytes with 65536 bytes of room fits.
    if (size > roomBytes) {
        result.outcome = DropOutcome::NoRoom;
        result.status = Status::failure(
            "\"" + path + "\" does not fit: it is " + kilobytesText(size) + ", and the melodies and names have room " +
            "for " + std::to_string(roomBytes / 1024) + " KB more in this slot (" + std::to_string(stock::kMelodyBudgetKb) +
            " KB shared with Java, in blocks of 64 KB). Nothing was changed.");
        return result;
    }
    // A read shorter than the size means the file was not read whole, and this counts as NotSmaf
    // even when the parser reported nothing.
    if (!file.problem.empty() || file.bytes.size() != static_cast<std::size_t>(size)) {
        result.outcome = DropOutcome::NotSmaf;
        result.status = Status::failure("\"" + path + "\" is not a SMAF melody (.mmf) that the phone can play: " +
                                        (file.problem.empty() ? std::string("it cannot be read whole") : file.problem) +
                                        ". Nothing was changed.");
        return result;
    }
    result.outcome = DropOutcome::Accepted;
    // A large file can set both flags, and notice then shows both paragraphs.
    result.playsOnlyFirst84Seconds = size > kLongMelody;
    result.needsPatch = size > kPatchlessMelodyBytes;
    return result;
}

std::string Workspace::previewProblem(const std::string& path) const {
    MelodyFile file;
    // The read is capped at four times the melody budget.
    if (Status st = readMelody(env_.fs, path, std::int64_t(stock::kMelodyBudgetKb) * 1024 * 4, file); !st)
        return "The melody cannot be played: " + st.message();
    // A short read here is reported as the file being larger than any melody the phone takes.
    if (file.bytes.size() != static_cast<std::size_t>(file.size))
        return "The melody \"" + path + "\" cannot be played: it is " + kilobytesText(file.size) +
               ", larger than any melody the phone takes.";
    if (!file.problem.empty())
        return "The melody \"" + path + "\" cannot be played: it is not a SMAF melody our engine can read (" +
               file.problem + ").";
    return {};
}

std::string Workspace::melodiesFolder() const { return env_.fs.join(env_.programDir, "FWMEL"); }

std::string Workspace::stockMelodyPath(int slot) const {
    return env_.fs.join(melodiesFolder(), catalogue_.at(slot).defaultName + ".mmf");
}

ExtractOutcome Workspace::extract(const std::string& dumpPath, int chosenFirmware) {
    if (extracting_) return ExtractOutcome::Busy;
    Busy busy(extracting_);
    std::string version;
    {
        // A dump that cannot be opened or is not recognised leaves version empty; the firmware
        // check is then skipped, and extractMelodies reports the problem.
        Status ignored;
        if (auto dump = env_.fs.open(dumpPath, OpenMode::Read, ignored))
            if (const stock::FirmwareProfile* fw = recogniseDump(*dump)) version = fw->version;
    }
    // The stock melodies play in place of the phone's own: a dump of another
    // firmware would give the sounds of another phone. Refused, not asked:
    // the settings name the phone's firmware, and changing them is the fix.
    const stock::FirmwareProfile* chosen = stock::profile(chosenFirmware < 0 ? options().firmware : chosenFirmware);
    // The dump is refused only when both firmwares are known and they differ.
    if (!version.empty() && chosen && version != chosen->version) {
        env_.view.showError("Nothing was extracted: \"" + dumpPath + "\" is a dump of firmware " + version +
                            ", but the firmware chosen in Tools > Settings is " + chosen->version +
                            ".\n\nIf this is a dump of your phone, choose " + version +
                            " in Tools > Settings and try again; otherwise choose a dump of your own phone.");
        return ExtractOutcome::OtherFirmware;
    }
    env_.view.setProgress(0);
    env_.view.showProgress(true);
    Status st;
    const ExtractOutcome outcome = extractMelodies(
        env_.fs, dumpPath, melodiesFolder(),
        [this](int position) {
            env_.view.setProgress(position);
            env_.view.pumpMessages();
        },
        st);
    // The progress bar is reset and hidden whatever the outcome.
    env_.view.setProgress(0);
    env_.view.showProgress(false);
    switch (outcome) {
    case ExtractOutcome::Extracted:
        env_.view.showMessage("The " + std::to_string(kSlotCount) + " stock melodies of firmware " + version +
                              " were extracted into\n" + melodiesFolder() + ".");
        break;
    case ExtractOutcome::NotRecognised:
        env_.view.showError("Nothing was extracted: \"" + dumpPath +
                            "\" is not a dump of the phone's flash with firmware C100XEDB2 or C100XEDD1.");
        break;
    case ExtractOutcome::Failed: env_.view.showError(st.message()); break;
    // Nothing is shown for these: Busy is ignored, and OtherFirmware already showed its error
    // above.
    case ExtractOutcome::Busy:
    case ExtractOutcome::OtherFirmware: break;
    }
    return outcome;
}

}  // namespace melodies
