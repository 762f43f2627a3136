#include "workspace/workspace.hpp"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>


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

Status Workspace::rename(int slot, const std::string& typed) {
    const std::string before = catalogue_.at(slot).customName;
    catalogue_.rename(slot, typed);
    const std::string& after = catalogue_.at(slot).customName;
    if (after.size() <= before.size()) return {};
    // A longer name takes more of the image: the one budget rule.
    const std::int64_t total = namesBytes(catalogue_) + melodiesBytes(catalogue_, env_.fs);
    if (total <= imageRoom(javaSize_)) return {};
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
    if (size < 0 || size > INT32_MAX) {
        result.outcome = DropOutcome::Failed;
        result.status = Status::failure("Cannot read the size of \"" + path + "\".");
        return result;
    }
    result.roomBytes = roomBytes;
    if (size > roomBytes) {
        result.outcome = DropOutcome::NoRoom;
        result.status = Status::failure(
            "\"" + path + "\" does not fit: it is " + kilobytesText(size) + ", and the melodies and names have room " +
            "for " + std::to_string(roomBytes / 1024) + " KB more in this slot (" + std::to_string(stock::kMelodyBudgetKb) +
            " KB shared with Java, in blocks of 64 KB). Nothing was changed.");
        return result;
    }
    if (!file.problem.empty() || file.bytes.size() != static_cast<std::size_t>(size)) {
        result.outcome = DropOutcome::NotSmaf;
        result.status = Status::failure("\"" + path + "\" is not a SMAF melody (.mmf) that the phone can play: " +
                                        (file.problem.empty() ? std::string("it cannot be read whole") : file.problem) +
                                        ". Nothing was changed.");
        return result;
    }
    result.outcome = DropOutcome::Accepted;
    result.playsOnlyFirst84Seconds = size > kLongMelody;
    result.needsPatch = size > kPatchlessMelodyBytes;
    return result;
}

std::string Workspace::previewProblem(const std::string& path) const {
    MelodyFile file;
    if (Status st = readMelody(env_.fs, path, std::int64_t(stock::kMelodyBudgetKb) * 1024 * 4, file); !st)
        return "The melody cannot be played: " + st.message();
    if (file.bytes.size() != static_cast<std::size_t>(file.size))
        return "The melody \"" + path + "\" cannot be played: it is " + kilobytesText(file.size) +
               ", larger than any melody the phone takes.";
    if (!file.problem.empty())
        return "The melody \"" + path + "\" cannot be played: it is not a SMAF melody our engine can read (" +
               file.problem + ").";
    return {};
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

Status Workspace::recheckMelodies(std::vector<int>& vanished) {
    vanished.clear();
    std::int64_t melodies = 0;
    for (int n = 1; n <= kSlotCount; ++n) {
        Slot& s = catalogue_.at(n);
        if (s.file.empty()) continue;
        if (!env_.fs.fileExists(s.file)) {
            vanished.push_back(n);
            continue;
        }
        const std::string slotName = "slot " + std::to_string(n) + " (" + s.defaultName + ")";
        MelodyFile file;
        if (Status st = readMelody(env_.fs, s.file, imageRoom(javaSize_), file); !st)
            return Status::failure("Nothing was flashed: the melody of " + slotName + ", \"" + s.file +
                                   "\", cannot be read: " + st.message());
        if (file.bytes.size() != static_cast<std::size_t>(file.size) || !file.problem.empty()) {
            const std::string why = file.problem.empty()
                                        ? "it is now " + kilobytesText(file.size) + ", more than the phone has room for"
                                        : "it is no longer a SMAF melody the phone can play (" + file.problem + ")";
            return Status::failure("Nothing was flashed: the melody of " + slotName + ", \"" + s.file +
                                   "\", changed since it was put there: " + why +
                                   ".\n\nPut a melody on that slot again, or delete the slot's melody, then press "
                                   "Flash! again.");
        }
        s.size = static_cast<std::int32_t>(file.size);  // the size that will be flashed
        melodies += file.size;
    }
    const std::int64_t total = namesBytes(catalogue_) + melodies;
    if (total > imageRoom(javaSize_))
        return Status::failure("Nothing was flashed: the melodies and names now take " + std::to_string(total) +
                               " bytes, and the phone has room for " + std::to_string(imageRoom(javaSize_)) + " (" +
                               std::to_string(stock::kMelodyBudgetKb) +
                               " KB shared with Java, in blocks of 64 KB). A melody file grew since it was put on "
                               "its slot: remove a melody or shorten names, then press Flash! again.");
    return {};
}

std::string Workspace::vanishedQuestion(const std::vector<int>& vanished) const {
    std::string list;
    for (int n : vanished) {
        const Slot& s = catalogue_.at(n);
        list += "\n- slot " + std::to_string(n) + " (" + s.defaultName + "): \"" + s.file + "\"";
        if (s.renamed()) list += "; the phone still gets the name \"" + s.customName + "\"";
    }
    return "These melody files are gone:" + list +
           "\n\nThose slots keep their stock melodies, under the names shown above where a slot has its own name. "
           "Flash the rest anyway?\n\n(To stop, answer No: put the files back, or delete those slots' melodies, "
           "and press Flash! again.)";
}

Status Workspace::readSectorImages(const stock::FirmwareProfile& fw, std::vector<std::uint8_t>& slotSector,
                                   std::vector<std::uint8_t>& nameSector) const {
    const std::string slotPath = env_.fs.join(env_.programDir, fw.slotTableFile);
    const std::string namePath = env_.fs.join(env_.programDir, fw.nameTableFile);
    for (const std::string* path : {&slotPath, &namePath})
        if (!env_.fs.fileExists(*path))
            return Status::failure("Nothing was written: \"" + *path + "\" is missing. " + fw.slotTableFile + " and " +
                                   fw.nameTableFile + ", the two table sectors backed up from your phone with "
                                   "flashread sectors, must lie beside the program for firmware " + fw.version +
                                   " (see the owner's guide).");
    if (Status st = readWholeFile(env_.fs, slotPath, slotSector); !st) return st;
    if (Status st = readWholeFile(env_.fs, namePath, nameSector); !st) return st;
    std::string why;
    if (!stock::tablesInPlace(fw, slotSector.data(), slotSector.size(), nameSector.data(), nameSector.size(), why))
        return Status::failure("Nothing was written: " + std::string(fw.slotTableFile) + " and " + fw.nameTableFile +
                               " beside the program do not hold the tables of firmware " + fw.version +
                               " where that firmware keeps them: " + why +
                               ".\n\nChoose the phone's firmware in Tools > Settings, or back up this phone's two "
                               "table sectors again with flashread (see the owner's guide).");
    return {};
}

std::array<std::uint32_t, kNamedSlots> Workspace::knownNameTable(const stock::FirmwareProfile& fw,
                                                                 bool& recorded) const {
    std::array<std::uint32_t, kNamedSlots> table = fw.nameAddresses;
    std::vector<std::uint8_t> last;
    recorded = readWholeFile(env_.fs, env_.fs.join(env_.programDir, lastNameTableFile(fw)), last) &&
               nameTableOf(fw, last, table);
    if (!recorded) table = fw.nameAddresses;  // a short record is no record
    return table;
}

bool Workspace::namesWhereThePhoneLooks(const stock::FirmwareProfile& fw, const ImageBuild& build,
                                        std::string& why) const {
    bool recorded = false;
    const std::array<std::uint32_t, kNamedSlots> phone = knownNameTable(fw, recorded);
    for (int n = 1; n <= kNamedSlots; ++n) {
        const std::size_t i = static_cast<std::size_t>(n - 1);
        if (build.nameTable[i] == phone[i]) continue;
        const Slot& s = catalogue_.at(n);
        why = "slot " + std::to_string(n) + " (" + s.defaultName + "): the phone looks for its name at " +
              addressText(phone[i]) + ", but this image puts " +
              (s.renamed() ? "\"" + s.customName + "\" at " + addressText(build.nameTable[i])
                           : std::string("no name of ours there (the slot has its default name now)")) +
              (recorded ? "" : "; no name table was flashed from this folder yet (" + lastNameTableFile(fw) +
                                   " is missing), so the phone is taken to hold the stock one");
        return false;
    }
    return true;
}

bool Workspace::checkPhone(const stock::FirmwareProfile& fw, std::vector<PhoneProbe>& probes, FlashResult& result) {
    for (const PhoneProbe& p : probes) {
        if (env_.flasher.flashCheck(p.path, addressText(p.address))) continue;
        const RunReport report = env_.flasher.outcome();
        result.outcome = FlashOutcome::NotThisPhone;
        if (report.outcome == RunOutcome::notThisPhone || report.outcome == RunOutcome::none ||
            report.outcome == RunOutcome::incomplete)
            result.status = Status::failure(probeMismatchText(fw, p));
        else
            result.status = Status::failure("Nothing was written into the phone: the check of the phone before "
                                            "writing did not complete (the flasher's window said why). Check the "
                                            "cable, the phone and the COM port (Tools > Settings), then try again.");
        return false;
    }
    return true;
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
    auto stop = [&](FlashOutcome outcome, Status st) {
        result.outcome = outcome;
        result.status = std::move(st);
        if (!result.status.message().empty()) env_.view.showError(result.status.message());
        env_.view.setFlashEnabled(true);
        return result;
    };
    auto fail = [&](Status st) { return stop(FlashOutcome::Failed, std::move(st)); };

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
    // The files as they are now, not as they were at the drop.
    std::vector<int> vanished;
    if (Status st = recheckMelodies(vanished); !st) return fail(std::move(st));
    if (!vanished.empty() && !env_.view.ask(vanishedQuestion(vanished)))
        return stop(FlashOutcome::Cancelled, Status::failure(""));
    std::vector<std::uint8_t> slotSector, nameSector;
    if (Status st = readSectorImages(*fw, slotSector, nameSector); !st) return fail(std::move(st));
    std::vector<PhoneProbe> probes = phoneProbes(*fw, slotSector, nameSector);
    if (Status st = buildFlashFiles(catalogue_, *fw, env_.fs, env_.programDir, result.build); !st)
        return fail(std::move(st));

    result.namesFlashed = !options.notUpdateNames;
    if (options.notUpdateNames) {
        std::string why;
        if (!namesWhereThePhoneLooks(*fw, result.build, why)) {
            if (!env_.view.ask("\"Not update names\" is checked, but the names in the phone would not match "
                               "this image: " + why + ". Left as it is, the phone's menu would show pieces of "
                               "other text in place of those names.\n\nFlash the names too? Yes writes the name "
                               "table with this image, so the menu shows these names. No flashes nothing: the "
                               "names stay where the phone expects them; to keep it that way, put back the "
                               "melodies and names of the last flash, or uncheck \"Not update names\"."))
                return stop(FlashOutcome::Cancelled, Status::failure(""));
            if (Status st = refuseStandIn(result.build.nameTablePath); !st) return fail(std::move(st));
            result.namesFlashed = true;
        }
    }
    if (!result.namesFlashed) {
        // The phone keeps its names: its name tables must be the ones the
        // names of this image were checked against.
        bool recorded = false;
        for (PhoneProbe& p : nameTableProbes(*fw, knownNameTable(*fw, recorded))) probes.push_back(std::move(p));
    }
    if (Status st = writeProbes(env_.fs, env_.fs.join(env_.programDir, "phonecheck"), probes); !st)
        return fail(std::move(st));

    const int fileCount = 1 + (result.namesFlashed ? 1 : 0) + (result.build.imageNeeded ? 1 : 0);
    result.run = runFor(options, fileCount);
    if (!env_.flasher.initFlash(result.run)) {
        result.outcome = FlashOutcome::NotStarted;
        env_.view.setFlashEnabled(true);
        return result;
    }
    if (!checkPhone(*fw, probes, result)) return stop(result.outcome, result.status);
    env_.flasher.flashFile(result.build.slotTablePath, addressText(stock::kSlotTableSector));
    if (result.namesFlashed) env_.flasher.flashFile(result.build.nameTablePath, addressText(stock::kNameTableSector));
    if (result.build.imageNeeded) env_.flasher.flashFile(result.build.imagePath, result.build.placement.addressText());
    result.outcome = FlashOutcome::Flashed;
    if (result.namesFlashed) {
        // Keep what the phone's name table now is, for a later "Not update names".
        const RunReport report = env_.flasher.outcome();
        const bool written = report.outcome == RunOutcome::verified ||
                             (report.files.size() > 1 && report.files[1] >= FileState::written);
        if (written) {
            Status st;
            std::vector<std::uint8_t> flashed;
            if (readWholeFile(env_.fs, result.build.nameTablePath, flashed))
                if (auto last = env_.fs.open(env_.fs.join(env_.programDir, lastNameTableFile(*fw)), OpenMode::Create, st))
                    last->write(flashed.data(), flashed.size());
        }
    }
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
    auto fail = [&](FlashOutcome outcome, Status st) {
        result.outcome = outcome;
        result.status = std::move(st);
        env_.view.showError(result.status.message());
        return result;
    };
    const stock::FirmwareProfile* fw = stock::profile(options.firmware);
    if (!fw)
        return fail(FlashOutcome::Failed,
                    Status::failure("Unknown firmware choice " + std::to_string(options.firmware) + "."));
    const std::string patch = env_.fs.join(env_.programDir, fw->patchFile);
    if (Status st = refuseStandIn(patch); !st) return fail(FlashOutcome::Failed, std::move(st));
    // The patch is code for one firmware: the phone must be proven to run it.
    std::vector<std::uint8_t> slotSector, nameSector;
    if (Status st = readSectorImages(*fw, slotSector, nameSector); !st) return fail(FlashOutcome::Failed, std::move(st));
    std::vector<PhoneProbe> probes = phoneProbes(*fw, slotSector, nameSector);
    if (Status st = writeProbes(env_.fs, env_.fs.join(env_.programDir, "phonecheck"), probes); !st)
        return fail(FlashOutcome::Failed, std::move(st));
    result.run = runFor(options, 1);
    if (!env_.flasher.initFlash(result.run)) {
        result.outcome = FlashOutcome::NotStarted;
        return result;
    }
    if (!checkPhone(*fw, probes, result)) return fail(result.outcome, result.status);
    env_.flasher.flashFile(patch, addressText(stock::kPatchAddress));
    result.outcome = FlashOutcome::Flashed;
    return result;
}

std::string Workspace::backupCommand(const Options& options) const {
    // The next image: the converted names (one byte a character, and a 0x00
    // each) and the melodies whose files are there, as "Flash!" writes it.
    std::uint64_t total = 0;
    for (int n = 1; n <= kNamedSlots; ++n) {
        const std::string& name = catalogue_.at(n).customName;
        if (!name.empty()) total += name.size() + 1;
    }
    for (int n = 1; n <= kSlotCount; ++n) {
        const std::string& path = catalogue_.at(n).file;
        if (path.empty()) continue;
        const std::int32_t size = probeSize(env_.fs, path);
        if (size > 0) total += static_cast<std::uint64_t>(size);
    }
    // An image that does not fit is refused by "Flash!"; the backup still
    // covers the whole melody area then.
    constexpr std::uint64_t kMostBlocks =
        (stock::kFlashBase + stock::kMelodyAreaTop - stock::kLowestImageAddress) / stock::kMelodyBlock;
    const std::uint64_t blocks = std::min(placeImage(total).blocks / stock::kMelodyBlock, kMostBlocks);
    std::string command = "flashread backup /" + std::to_string(options.comPort + 1) + " /blocks:" +
                          std::to_string(blocks);
    // This firmware is not recognised from its version text.
    if (options.firmware == 0) command += " /fw:C100XEDA2";
    return command;
}

std::string Workspace::backupAdvice(const Options& options) const {
    return "Before you press Flash! or apply the patch, back up what they change in the phone.\n\n"
           "Switch the phone off and connect it. Open a command prompt in this program's folder, run\n\n    " +
           backupCommand(options) +
           "\n\nand switch the phone on. flashread only reads the phone: the two table sectors, the blocks "
           "that the melodies and names on the slots now will take, and the patch sector (about 2.5 minutes "
           "for every 64 KB). Switch the phone off when it has finished.\n\n"
           "Keep the files it writes somewhere safe: written back with download.exe, they restore your "
           "phone (GUIDE.txt, \"The way back\"). Files from an earlier backup are kept and not read again.";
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

ExtractOutcome Workspace::extract(const std::string& dumpPath, int chosenFirmware) {
    if (extracting_) return ExtractOutcome::Busy;
    Busy busy(extracting_);
    std::string version;
    {
        Status ignored;
        if (auto dump = env_.fs.open(dumpPath, OpenMode::Read, ignored))
            if (const stock::FirmwareProfile* fw = recogniseDump(*dump)) version = fw->version;
    }
    // The stock melodies play in place of the phone's own: a dump of another
    // firmware would give the sounds of another phone. Refused, not asked:
    // the settings name the phone's firmware, and changing them is the fix.
    const stock::FirmwareProfile* chosen = stock::profile(chosenFirmware < 0 ? options().firmware : chosenFirmware);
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
    case ExtractOutcome::Busy:
    case ExtractOutcome::OtherFirmware: break;
    }
    return outcome;
}

}  // namespace melodies
