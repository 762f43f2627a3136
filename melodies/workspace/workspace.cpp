#include "workspace/workspace.hpp"

#include <climits>
#include <utility>
#include <vector>

#include "model/cp1251.hpp"
#include "model/utf8.hpp"

namespace melodies {

namespace {

constexpr std::int64_t kLongMelody = 262144;  // longer ones play only 84 seconds

// Sets a flag for the lifetime of an operation.
class Busy {
public:
    explicit Busy(bool& flag) : flag_(flag) { flag_ = true; }
    ~Busy() { flag_ = false; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    bool& flag_;
};

}  // namespace

Workspace::Workspace(Environment env) : env_(std::move(env)) {}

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
    roundedKb_ = line.roundedKb;
    return line;
}

Status Workspace::saveCatalogue() { return melodies::saveCatalogue(catalogue_, env_.melIni, env_.fs); }

void Workspace::close() {
    if (!flashing_) {
        env_.view.setStatusPanel(0, "Saving...");
        env_.view.pumpMessages();
        if (Status st = saveCatalogue(); !st) env_.view.showError(st.message());
    }
    env_.registry.writeInt32("MelSize", static_cast<std::int32_t>(std::int64_t(roundedKb_) * 1024));
}

Status Workspace::closeWarning(bool dontShowAgain, bool& firstRun) {
    firstRun = !env_.cfgIni.exists();
    return writeNoWarning(env_.cfgIni, dontShowAgain);
}

bool Workspace::clearSlot(int slot) {
    if (!catalogue_.at(slot).changed()) return false;
    catalogue_.reset(slot);
    refreshStatusLine();
    return true;
}

const std::string& Workspace::rename(int slot, const std::string& typed) {
    catalogue_.rename(slot, typed);
    return catalogue_.displayName(slot);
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
    if (s.size / 1024 == 0 && s.file.empty()) return {};  // a stock slot under 1 KB: nothing to say
    return kilobytesText(s.size) + " " + s.file;
}

bool Workspace::stockMelodiesPresent() const { return env_.fs.directoryExists(melodiesFolder()); }

std::string Workspace::previewPath(int slot) const {
    const Slot& s = catalogue_.at(slot);
    if (s.changed()) return s.file;
    return stockMelodiesPresent() ? stockMelodyPath(slot) : std::string{};
}

std::string DropResult::notice() const {
    std::string text;
    auto add = [&text](const std::string& paragraph) { text += (text.empty() ? "" : "\n\n") + paragraph; };
    if (playsOnlyFirst84Seconds) add("Will be played only first 84 seconds");
    if (needsPatch)
        add("This melody is over 64 KB: the phone plays it only after the large-melody patch has been "
            "written into it (Tools > Support > 64KB melodies (patch)).");
    return text;
}

DropResult judgeDrop(const std::string& path, std::string_view head, std::int64_t size, std::int64_t roomBytes) {
    DropResult result;
    if (size < 0 || size > INT32_MAX) {
        result.outcome = DropOutcome::Failed;
        result.status = Status::failure("Cannot read the size of \"" + path + "\".");
        return result;
    }
    if (!isSmaf(head, size)) {
        result.outcome = DropOutcome::NotSmaf;
        result.status = Status::failure("\"" + path + "\" is not a SMAF melody (.mmf): it does not begin with an " +
                                        "\"MMMD\" block as long as the file. Nothing was changed.");
        return result;
    }
    result.roomBytes = roomBytes;
    if (size > roomBytes) {
        result.outcome = DropOutcome::NoRoom;
        result.status = Status::failure(
            "\"" + path + "\" does not fit: it is " + kilobytesText(size) + ", and the melodies have room for " +
            std::to_string(roomBytes / 1024) + " KB more in this slot (" + std::to_string(stock::kMelodyBudgetKb) +
            " KB shared with Java, in blocks of 64 KB). Nothing was changed.");
        return result;
    }
    result.outcome = DropOutcome::Accepted;
    result.playsOnlyFirst84Seconds = size > kLongMelody;
    result.needsPatch = size > kPatchlessMelodyBytes;
    return result;
}

DropResult Workspace::drop(int slot, const std::string& path, bool nameIt) {
    DropResult result;
    catalogue_.at(slot);  // a slot number out of range throws before anything changes
    // mel.ini must be able to name the file again at the next start.
    if (std::string stored; !(result.status = env_.fs.storedPath(path, stored))) {
        result.outcome = DropOutcome::Failed;
        return result;
    }
    std::int64_t size = -1;
    std::string head(8, '\0');
    {
        auto file = env_.fs.open(path, OpenMode::Read, result.status);
        if (!file) {
            result.outcome = DropOutcome::Failed;
            return result;
        }
        size = file->size();
        std::size_t got = 0;
        if (Status st = file->read(head.data(), head.size(), got); !st) {
            result.outcome = DropOutcome::Failed;
            result.status = std::move(st);
            return result;
        }
        head.resize(got);
    }
    result = judgeDrop(path, head, size, roomForMelody(catalogue_, env_.fs, javaSize_, slot));
    if (result.outcome != DropOutcome::Accepted) return result;
    catalogue_.assign(slot, path, static_cast<std::int32_t>(size));
    // Paths are UTF-8, names are kept in code page 1251.
    if (nameIt && slot <= kNamedSlots) catalogue_.at(slot).customName = toCp1251(utf16FromUtf8(nameFromFile(path)));
    refreshStatusLine();
    return result;
}

FlashRun Workspace::runFor(const Options& o, int fileCount) const {
    FlashRun run;
    run.port = o.comPort + 1;
    run.fileCount = fileCount;
    run.fastSpeed = o.comSpeed != 0;
    run.english = !o.russianFlasher;
    run.useDownloadTool = o.useDownloadTool;
    run.trace = o.recordTrace;
    return run;
}

Status Workspace::refuseStandIn(const std::string& path) const {
    if (readSimulatedPhone(env_.cfgIni)) return {};
    Status st;
    auto file = env_.fs.open(path, OpenMode::Read, st);
    if (!file) return {};
    constexpr std::size_t kChunk = 65536;
    std::vector<std::uint8_t> bytes;
    for (std::size_t got = kChunk; got == kChunk;) {
        const std::size_t at = bytes.size();
        bytes.resize(at + kChunk);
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
    env_.view.pumpMessages();

    const stock::FirmwareProfile* fw = stock::profile(options.firmware);
    if (!fw) return fail(Status::failure("Unknown firmware choice " + std::to_string(options.firmware) + "."));
    if (Status st = refuseStandIn(env_.fs.join(env_.programDir, fw->slotTableFile)); !st) return fail(std::move(st));
    if (!options.notUpdateNames) {
        if (Status st = refuseStandIn(env_.fs.join(env_.programDir, fw->nameTableFile)); !st)
            return fail(std::move(st));
    }
    if (Status st = buildFlashFiles(catalogue_, *fw, env_.fs, env_.programDir, result.build); !st)
        return fail(std::move(st));

    const int fileCount = 1 + (options.notUpdateNames ? 0 : 1) + (result.build.imageNeeded ? 1 : 0);
    result.run = runFor(options, fileCount);
    if (!env_.flasher.initFlash(result.run)) {
        result.outcome = FlashOutcome::NotStarted;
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
    if (flashing_ || patching_) {
        result.outcome = FlashOutcome::Busy;
        return result;
    }
    Busy busy(patching_);
    const stock::FirmwareProfile* fw = stock::profile(options.firmware);
    if (!fw) {
        result.status = Status::failure("Unknown firmware choice " + std::to_string(options.firmware) + ".");
        env_.view.showError(result.status.message());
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

std::string Workspace::patchQuestion(const Options& options) const {
    const stock::FirmwareProfile* fw = stock::profile(options.firmware);
    const std::string file = fw ? fw->patchFile : "the patch file";
    const std::string version = fw ? fw->version : "the chosen firmware";
    return "Write the large-melody patch " + file + " into the phone's firmware at " +
           addressText(stock::kPatchAddress) + "?\n\nIt changes the phone's own program so that it plays melodies " +
           "over 64 KB, and it is made for firmware " + version + " only. Go on only if the phone runs " + version +
           " (dial *#5830# to see its firmware).";
}

std::string Workspace::melodiesFolder() const { return env_.fs.join(env_.programDir, "FWMEL"); }

std::string Workspace::stockMelodyPath(int slot) const {
    return env_.fs.join(melodiesFolder(), catalogue_.at(slot).defaultName + ".mmf");
}

ExtractOutcome Workspace::extract(const std::string& dumpPath) {
    if (extracting_) return ExtractOutcome::Busy;
    Busy busy(extracting_);
    std::string version;
    {
        Status ignored;
        if (auto dump = env_.fs.open(dumpPath, OpenMode::Read, ignored))
            if (const stock::FirmwareProfile* fw = recogniseDump(*dump)) version = fw->version;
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
    case ExtractOutcome::Busy: break;
    }
    return outcome;
}

}  // namespace melodies
