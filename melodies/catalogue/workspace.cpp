/*
 * Implements the workspace operations over the Environment's references: mel.ini and the registry
 * for state, the file system for melody and firmware files, the flasher for hand-offs, the view
 * for every visible effect. startup must run first, because javaSize_ and roundedKb_ feed the drop
 * limit and the MelSize written on close, and roundedKb_ only changes in refreshStatusLine. flash,
 * flashPatch and extract each hold a flag through a Busy guard while they run, so a request that
 * arrives during a message pump returns Busy instead of starting a second run.
 */
#include "catalogue/workspace.hpp"

#include <climits>
#include <utility>
#include <vector>

namespace melodies {

namespace {

// A dropped file over this many bytes (256 KiB) sets the notice flag.
constexpr std::int64_t kLongMelody = 262144;  // longer ones play only 84 seconds

// Sets a flag for the lifetime of an operation.
class Busy {
public:
    // The flag is cleared on every way out of the scope, early returns and exceptions included.
    explicit Busy(bool& flag) : flag_(flag) { flag_ = true; }
    ~Busy() { flag_ = false; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    bool& flag_;
};

}  // namespace

Workspace::Workspace(Environment env) : env_(std::move(env)) {}

// JavaSize is read before the status line is computed, since the figures use it.
void Workspace::startup() {
    javaSize_ = env_.registry.readInt32("JavaSize").value_or(0);
    loadCatalogue(catalogue_, env_.melIni, env_.fs);
    refreshStatusLine();
    firstTab_ = true;
}

StatusLine Workspace::refreshStatusLine() {
    StatusLine line = computeStatusLine(catalogue_, env_.fs, javaSize_);
    env_.view.setStatusPanel(0, line.panel0);
    env_.view.setStatusPanel(1, line.panel1);
    if (line.hint) env_.view.setStatusHint(*line.hint);
    // Kept so dropAllowed and close use the figure last shown.
    roundedKb_ = line.roundedKb;
    return line;
}

Status Workspace::saveCatalogue() { return melodies::saveCatalogue(catalogue_, env_.melIni, env_.fs); }

void Workspace::close() {
    // While a flash runs the save is skipped, but MelSize is still written.
    if (!flashing_) {
        env_.view.setStatusPanel(0, "Saving...");
        env_.view.pumpMessages();
        if (Status st = saveCatalogue(); !st) env_.view.showError(st.message());
    }
    // Widened before multiplying so R * 1024 is not computed in 32 bits: 900 KB gives 921600.
    env_.registry.writeInt32("MelSize", static_cast<std::int32_t>(std::int64_t(roundedKb_) * 1024));
}

bool Workspace::dropAllowed() const {
    // Example: JavaSize 204800 is 200 KB; with R at 952 the sum reaches 1152 and drops stop, with
    // 951 they pass.
    return javaSize_ / 1024 + roundedKb_ < static_cast<std::int32_t>(stock::kMelodyBudgetKb);
}

DropResult Workspace::drop(int slot, const std::string& path, bool nameIt) {
    DropResult result;
    catalogue_.at(slot);  // a slot number out of range throws before anything changes
    if (!dropAllowed()) return result;
    std::int64_t size = -1;
    {
        // The block closes the file before the slot is assigned.
        auto file = env_.fs.open(path, OpenMode::Read, result.status);
        if (!file) {
            result.outcome = DropOutcome::Failed;
            return result;
        }
        size = file->size();
    }
    // Slots keep an int32 size, so a larger file fails, as does -1 from an unreadable size.
    if (size < 0 || size > INT32_MAX) {
        result.outcome = DropOutcome::Failed;
        result.status = Status::failure("Cannot read the size of \"" + path + "\".");
        return result;
    }
    result.outcome = DropOutcome::Accepted;
    result.playsOnlyFirst84Seconds = size > kLongMelody;
    catalogue_.assign(slot, path, static_cast<std::int32_t>(size));
    // Only slots up to kNamedSlots take a name from the file.
    if (nameIt && slot <= kNamedSlots) catalogue_.at(slot).customName = nameFromFile(path);
    refreshStatusLine();
    return result;
}

FlashRun Workspace::runFor(const Options& o, int fileCount) const {
    FlashRun run;
    // The options count ports from 0, the flasher from 1: choice 0 becomes port 1; any non-zero
    // speed choice means fast.
    run.port = o.comPort + 1;
    run.fileCount = fileCount;
    run.fastSpeed = o.comSpeed != 0;
    run.english = !o.russianFlasher;
    run.useDownloadTool = o.useDownloadTool;
    return run;
}

Status Workspace::refuseStandIn(const std::string& path) const {
    if (env_.cfgIni && readSimulatedPhone(*env_.cfgIni)) return {};
    Status st;
    auto file = env_.fs.open(path, OpenMode::Read, st);
    if (!file) return {};
    constexpr std::size_t kChunk = 65536;
    std::vector<std::uint8_t> bytes;
    // Reads the whole file in 64 KiB chunks until a short one: 150000 bytes arrive as 65536,
    // 65536, 18928.
    for (std::size_t got = kChunk; got == kChunk;) {
        const std::size_t at = bytes.size();
        bytes.resize(at + kChunk);
        // A file that cannot be opened or read passes here; the step that reads it reports it.
        if (!file->read(bytes.data() + at, kChunk, got)) return {};
        bytes.resize(at + got);
    }
    if (!stock::holdsStandInMark(bytes.data(), bytes.size())) return {};
    return Status::failure("Nothing was flashed: \"" + path +
                           "\" is a stand-in made for the simulated phone, not firmware of your phone. Written into "
                           "a real phone it would replace part of the phone's firmware with invented content.\n\n"
                           "Put the files backed up from your own phone beside the program instead (see the "
                           "owner's guide).");
}

FlashResult Workspace::flash(const Options& options) {
    FlashResult result;
    if (flashing_) {
        result.outcome = FlashOutcome::Busy;
        return result;
    }
    Busy busy(flashing_);
    env_.view.stopPreview();
    env_.view.setFlashEnabled(false);
    // Shows the error and re-enables "Flash!"; the Busy guard clears flashing_ when the result is
    // returned.
    auto fail = [&](Status st) {
        result.outcome = FlashOutcome::Failed;
        result.status = std::move(st);
        env_.view.showError(result.status.message());
        env_.view.setFlashEnabled(true);
        return result;
    };

    if (options.saveMelodies) {
        env_.view.setStatusPanel(0, "Saving...");
        env_.view.pumpMessages();
        if (Status st = saveCatalogue(); !st) return fail(std::move(st));
        refreshStatusLine();
    }
    // Lets the window repaint before the checks and the build.
    env_.view.pumpMessages();

    const stock::FirmwareProfile* fw = stock::profile(options.firmware);
    if (!fw) return fail(Status::failure("Unknown firmware choice " + std::to_string(options.firmware) + "."));
    // The slot table is always checked and the name table only when names are updated, matching
    // the files handed over below.
    if (Status st = refuseStandIn(env_.fs.join(env_.programDir, fw->slotTableFile)); !st) return fail(std::move(st));
    if (!options.notUpdateNames) {
        if (Status st = refuseStandIn(env_.fs.join(env_.programDir, fw->nameTableFile)); !st)
            return fail(std::move(st));
    }
    if (Status st = buildFlashFiles(catalogue_, *fw, env_.fs, env_.programDir, result.build); !st)
        return fail(std::move(st));

    // Must equal the flashFile calls below: slot table always, name table unless notUpdateNames,
    // image when needed; names and image together give 3.
    const int fileCount = 1 + (options.notUpdateNames ? 0 : 1) + (result.build.imageNeeded ? 1 : 0);
    result.run = runFor(options, fileCount);
    if (!env_.flasher.initFlash(result.run)) {
        result.outcome = FlashOutcome::NotStarted;
        // The flasher has told the user, so no error is shown here.
        env_.view.setFlashEnabled(true);
        return result;
    }
    env_.flasher.flashFile(result.build.slotTablePath, addressText(stock::kSlotTableSector));
    if (!options.notUpdateNames) env_.flasher.flashFile(result.build.nameTablePath, addressText(stock::kNameTableSector));
    if (result.build.imageNeeded) env_.flasher.flashFile(result.build.imagePath, result.build.placement.addressText());
    result.outcome = FlashOutcome::Flashed;
    env_.view.setFlashEnabled(true);
    return result;
}

FlashResult Workspace::flashPatch(const Options& options) {
    FlashResult result;
    // Refused while a full flash runs too; unlike flash, the preview and the "Flash!" button are
    // left as they are.
    if (flashing_ || patching_) {
        result.outcome = FlashOutcome::Busy;
        return result;
    }
    Busy busy(patching_);
    const stock::FirmwareProfile* fw = stock::profile(options.firmware);
    if (!fw) {
        result.status = Status::failure("Unknown firmware choice " + std::to_string(options.firmware) + ".");
        env_.view.showError(result.status.message());
        // The outcome stays at its default, Failed.
        return result;
    }
    const std::string patch = env_.fs.join(env_.programDir, fw->patchFile);
    if (Status st = refuseStandIn(patch); !st) {
        result.status = std::move(st);
        env_.view.showError(result.status.message());
        return result;
    }
    result.run = runFor(options, 1);
    if (!env_.flasher.initFlash(result.run)) {
        result.outcome = FlashOutcome::NotStarted;
        return result;
    }
    env_.flasher.flashFile(patch, addressText(stock::kPatchAddress));
    result.outcome = FlashOutcome::Flashed;
    return result;
}

std::string Workspace::melodiesFolder() const { return env_.fs.join(env_.programDir, "FWMEL"); }

std::string Workspace::stockMelodyPath(int slot) const {
    // An out-of-range slot throws through at().
    return env_.fs.join(melodiesFolder(), catalogue_.at(slot).defaultName + ".mmf");
}

ExtractOutcome Workspace::extract(const std::string& dumpPath) {
    if (extracting_) return ExtractOutcome::Busy;
    Busy busy(extracting_);
    // The bar is reset before it is shown, so a previous run's position does not flash up.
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
    env_.view.setProgress(0);
    env_.view.showProgress(false);
    // Only a failure is shown here; every other outcome is left to the caller.
    if (outcome == ExtractOutcome::Failed) env_.view.showError(st.message());
    return outcome;
}

}  // namespace melodies
