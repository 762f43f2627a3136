// "Flash!" and the large-melody patch: every check before the flasher is
// called (stand-in files, the melody files again, the sector images, the
// names), the run itself with the phone check before any erase, and the
// backup command that covers what they change.
#include "workspace/workspace.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "workspace/busy.hpp"

namespace melodies {

// Maps the settings onto the flasher's run. comPort counts from zero, so 2 gives port 3. Any
// nonzero comSpeed means fast, and english is the reverse of russianFlasher.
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
    std::vector<std::uint8_t> bytes;
    if (!readWholeFile(env_.fs, path, bytes)) return {};
    if (!stock::holdsStandInMark(bytes.data(), bytes.size())) return {};
    return Status::failure("Nothing was flashed: \"" + path +
                           "\" is a stand-in made for the simulated phone, not firmware of your phone. Written into "
                           "a real phone it would replace part of the phone's firmware with invented content.\n\n"
                           "Put the files backed up from your own phone beside the program instead (see the "
                           "owner's guide).");
}

Status Workspace::checkPatchFile(const Options& options) const {
    const stock::FirmwareProfile* fw = stock::profile(options.firmware);
    if (!fw) return Status::failure("Unknown firmware choice " + std::to_string(options.firmware) + ".");
    const std::string patch = env_.fs.join(env_.programDir, fw->patchFile);
    std::vector<std::uint8_t> bytes;
    if (!env_.fs.fileExists(patch) || !readWholeFile(env_.fs, patch, bytes))
        return Status::failure("Nothing was written: the large-melody patch for firmware " + std::string(fw->version) +
                               ", \"" + patch + "\", is not there. This package holds no patch file: the owner's "
                               "guide (GUIDE.txt, \"Melodies over 64 KB: the large-melody patch\") tells where one "
                               "comes from. Put it beside the program, then choose the patch again.");
    if (bytes.empty() || bytes.size() > stock::kMelodyBlock)
        return Status::failure("Nothing was written: \"" + patch + "\" is " + std::to_string(bytes.size()) +
                               " bytes long; a patch is one 64 KB sector at most, written at " +
                               addressText(stock::kPatchAddress) + ". It is not a patch for " + fw->version + ".");
    return refuseStandIn(patch);
}

// Reads each slot's melody file again, with at most imageRoom(javaSize_) bytes of room. A missing
// file goes to vanished instead of failing, and the first unreadable or changed file stops the
// walk. Slots read before a failure keep their updated sizes.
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
        // Fewer bytes read than the file's size means it outgrew the room; a non-empty problem
        // means it is no longer playable.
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
    // The names count against the same room as the melodies, so a grown melody can push the total
    // over even when each file fits alone.
    const std::int64_t total = namesBytes(catalogue_) + melodies;
    if (total > imageRoom(javaSize_))
        return Status::failure("Nothing was flashed: the melodies and names now take " + std::to_string(total) +
                               " bytes, and the phone has room for " + std::to_string(imageRoom(javaSize_)) + " (" +
                               std::to_string(stock::kMelodyBudgetKb) +
                               " KB shared with Java, in blocks of 64 KB). A melody file grew since it was put on "
                               "its slot: remove a melody or shorten names, then press Flash! again.");
    return {};
}

// Builds one line per vanished slot, adding the custom name the phone will still show for that
// slot.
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
    // Both files are checked for presence before either is read, the slot table first, so the
    // message names the first one missing.
    for (const std::string* path : {&slotPath, &namePath})
        if (!env_.fs.fileExists(*path))
            return Status::failure("Nothing was written: \"" + *path + "\" is missing. " + fw.slotTableFile + " and " +
                                   fw.nameTableFile + ", the two table sectors backed up from your phone with "
                                   "flashread sectors, must lie beside the program for firmware " + fw.version +
                                   " (see the owner's guide).");
    if (Status st = readWholeFile(env_.fs, slotPath, slotSector); !st) return st;
    if (Status st = readWholeFile(env_.fs, namePath, nameSector); !st) return st;
    std::string why;
    // tablesInPlace checks that the two images hold this firmware's tables at its addresses, and
    // fills why for the message.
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
    // Starts from the stock addresses. The record of the last name table flashed from this folder
    // replaces them only when it is read and nameTableOf accepts it.
    std::array<std::uint32_t, kNamedSlots> table = fw.nameAddresses;
    std::vector<std::uint8_t> last;
    recorded = readWholeFile(env_.fs, env_.fs.join(env_.programDir, lastNameTableFile(fw)), last) &&
               nameTableOf(fw, last, table);
    if (!recorded) table = fw.nameAddresses;  // a short record is no record
    return table;
}

bool Workspace::namesWhereThePhoneLooks(const ImageBuild& build, const std::array<std::uint32_t, kNamedSlots>& phone,
                                        bool recorded, const stock::FirmwareProfile& fw, std::string& why) const {
    // Only the first slot whose name address differs is reported in why; slots that match are
    // passed over.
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

// Every probe must pass before anything is written, and the first that fails stops the walk and
// asks the flasher why. A report of a wrong phone, of nothing, or of an incomplete run names the
// failed probe; any other outcome means the check itself did not finish.
bool Workspace::checkPhone(const stock::FirmwareProfile& fw, std::vector<PhoneProbe>& probes, FlashResult& result) {
    for (const PhoneProbe& p : probes) {
        if (env_.flasher.flashCheck(p.path, addressText(p.address))) continue;
        const RunReport report = env_.flasher.outcome();
        // Set before the branch, so both messages carry NotThisPhone.
        result.outcome = FlashOutcome::NotThisPhone;
        if (report.outcome == RunOutcome::NotThisPhone || report.outcome == RunOutcome::None ||
            report.outcome == RunOutcome::Incomplete)
            result.status = Status::failure(probeMismatchText(fw, p));
        else
            result.status = Status::failure("Nothing was written into the phone: the check of the phone before "
                                            "writing did not complete (the flasher's window said why). Check the "
                                            "cable, the phone and the COM port (Tools > Settings), then try again.");
        return false;
    }
    return true;
}

// flashing_ stays set until busy goes out of scope at return, so a second press meanwhile gets
// Busy with an empty status and shows nothing.
FlashResult Workspace::flash(const Options& options) {
    FlashResult result;
    if (flashing_) {
        result.outcome = FlashOutcome::Busy;
        return result;
    }
    Busy busy(flashing_);
    // Preview stops and the Flash! button stays off through the checks and the run, until it is
    // turned on again at the end.
    env_.view.stopPreview();
    env_.view.setFlashEnabled(false);
    std::vector<PhoneProbe> probes;
    // prepareFlash returns null on any refusal or cancel, and then runFlash is not called.
    if (const stock::FirmwareProfile* fw = prepareFlash(options, probes, result)) runFlash(*fw, options, probes, result);
    // A refusal or a failed phone check is shown; an answer of the owner's
    // (no text) and a run the flasher tells of are not.
    if (!result.status.message().empty()) env_.view.showError(result.status.message());
    env_.view.setFlashEnabled(true);
    return result;
}

const stock::FirmwareProfile* Workspace::prepareFlash(const Options& options, std::vector<PhoneProbe>& probes,
                                                      FlashResult& result) {
    auto fail = [&result](Status st) -> const stock::FirmwareProfile* {
        result.outcome = FlashOutcome::Failed;
        result.status = std::move(st);
        return nullptr;
    };
    if (options.saveMelodies) {
        env_.view.setStatusPanel(0, "Saving...");
        env_.view.pumpMessages();
        // With saveMelodies set, a failed save stops the flash before any other check.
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
    // A vanished file stops the flash only when the owner answers No.
    if (!vanished.empty() && !env_.view.ask(vanishedQuestion(vanished))) {
        result.outcome = FlashOutcome::Cancelled;
        // An empty failure: flash shows no error for it, since the owner chose to stop.
        result.status = Status::failure("");
        return nullptr;
    }
    std::vector<std::uint8_t> slotSector, nameSector;
    if (Status st = readSectorImages(*fw, slotSector, nameSector); !st) return fail(std::move(st));
    // phoneProbes takes the two sector images; decideNames may add name-table probes before they
    // are written out.
    probes = phoneProbes(*fw, slotSector, nameSector);
    if (Status st = buildFlashFiles(catalogue_, *fw, env_.fs, env_.programDir, result.build); !st)
        return fail(std::move(st));
    if (!decideNames(options, *fw, probes, result)) return nullptr;
    if (!askJavaBlocks(options, *fw, result)) return nullptr;
    // Written only after decideNames, so the file in phonecheck also holds any name-table probes
    // it added.
    if (Status st = writeProbes(env_.fs, env_.fs.join(env_.programDir, "phonecheck"), probes); !st)
        return fail(std::move(st));
    return fw;
}

bool Workspace::decideNames(const Options& options, const stock::FirmwareProfile& fw,
                            std::vector<PhoneProbe>& probes, FlashResult& result) {
    // Names go with the image unless "Not update names" is checked. Then they are left out only
    // when the phone's name table already points where this image's names lie.
    result.namesFlashed = !options.notUpdateNames;
    if (result.namesFlashed) return true;
    bool recorded = false;
    const std::array<std::uint32_t, kNamedSlots> phone = knownNameTable(fw, recorded);
    std::string why;
    if (namesWhereThePhoneLooks(result.build, phone, recorded, fw, why)) {
        // The phone keeps its names: its name tables must be the ones the
        // names of this image were checked against.
        for (PhoneProbe& p : nameTableProbes(fw, phone)) probes.push_back(std::move(p));
        return true;
    }
    if (!env_.view.ask("\"Not update names\" is checked, but the names in the phone would not match "
                       "this image: " + why + ". Left as it is, the phone's menu would show pieces of "
                       "other text in place of those names.\n\nFlash the names too? Yes writes the name "
                       "table with this image, so the menu shows these names. No flashes nothing: the "
                       "names stay where the phone expects them; to keep it that way, put back the "
                       "melodies and names of the last flash, or uncheck \"Not update names\".")) {
        result.outcome = FlashOutcome::Cancelled;
        result.status = Status::failure("");
        return false;
    }
    // Checks the name table this image built, now that it will be written.
    if (Status st = refuseStandIn(result.build.nameTablePath); !st) {
        result.outcome = FlashOutcome::Failed;
        result.status = std::move(st);
        return false;
    }
    result.namesFlashed = true;
    return true;
}

void Workspace::runFlash(const stock::FirmwareProfile& fw, const Options& options, std::vector<PhoneProbe>& probes,
                         FlashResult& result) {
    // The slot table is always written, and the name table and the image add one each: names and
    // image give 3, neither gives 1.
    const int fileCount = 1 + (result.namesFlashed ? 1 : 0) + (result.build.imageNeeded ? 1 : 0);
    result.run = runFor(options, fileCount);
    // A flasher that does not start leaves status empty, so flash shows nothing more.
    if (!env_.flasher.initFlash(result.run)) {
        result.outcome = FlashOutcome::NotStarted;
        return;
    }
    // Nothing is written unless every probe passed.
    if (!checkPhone(fw, probes, result)) return;
    // This order sets each file's index in the flasher's report: 0 is the slot table, 1 the name
    // table when names go, then the image.
    env_.flasher.flashFile(result.build.slotTablePath, addressText(stock::kSlotTableSector));
    if (result.namesFlashed) env_.flasher.flashFile(result.build.nameTablePath, addressText(stock::kNameTableSector));
    if (result.build.imageNeeded) env_.flasher.flashFile(result.build.imagePath, result.build.placement.addressText());
    // Flashed is set once the files are handed over; whether each was written is read from the
    // flasher's report afterwards.
    result.outcome = FlashOutcome::Flashed;
    // Recorded only when names went with this run, so a later "Not update names" compares against
    // them.
    if (result.namesFlashed) recordFlashedNames(fw, result.build);
    recordFlashedBlocks(result.build);
}

void Workspace::recordFlashedNames(const stock::FirmwareProfile& fw, const ImageBuild& build) {
    // Keep what the phone's name table now is, for a later "Not update names".
    const RunReport report = env_.flasher.outcome();
    // Index 1 is the name table, since runFlash writes it second and this runs only when names
    // were flashed. A state at or above Written counts, as does a verified run.
    const bool written = report.outcome == RunOutcome::Verified ||
                         (report.files.size() > 1 && report.files[1] >= FileState::Written);
    if (!written) return;
    Status st;
    std::vector<std::uint8_t> flashed;
    // The built name table is copied into the record. If it cannot be read or the record cannot be
    // opened, nothing is written and the flash still counts as done.
    if (readWholeFile(env_.fs, build.nameTablePath, flashed))
        if (auto last = env_.fs.open(env_.fs.join(env_.programDir, lastNameTableFile(fw)), OpenMode::Create, st))
            last->write(flashed.data(), flashed.size());
}

FlashResult Workspace::flashPatch(const Options& options) {
    FlashResult result;
    // Refused while either Flash! or another patch is running.
    if (flashing_ || patching_) {
        result.outcome = FlashOutcome::Busy;
        return result;
    }
    Busy busy(patching_);
    // Unlike in flash, each refusal here is shown at once by fail.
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
    if (Status st = checkPatchFile(options); !st) return fail(FlashOutcome::Failed, std::move(st));
    // The patch is code for one firmware: the phone must be proven to run it.
    std::vector<std::uint8_t> slotSector, nameSector;
    // The table sectors serve only to build the probes: the patch is written only to a phone shown
    // to hold these tables.
    if (Status st = readSectorImages(*fw, slotSector, nameSector); !st) return fail(FlashOutcome::Failed, std::move(st));
    std::vector<PhoneProbe> probes = phoneProbes(*fw, slotSector, nameSector);
    if (Status st = writeProbes(env_.fs, env_.fs.join(env_.programDir, "phonecheck"), probes); !st)
        return fail(FlashOutcome::Failed, std::move(st));
    result.run = runFor(options, 1);
    // A flasher that does not start returns NotStarted without a message.
    if (!env_.flasher.initFlash(result.run)) {
        result.outcome = FlashOutcome::NotStarted;
        return result;
    }
    if (!checkPhone(*fw, probes, result)) return fail(result.outcome, result.status);
    env_.flasher.flashFile(patch, addressText(stock::kPatchAddress));
    result.outcome = FlashOutcome::Flashed;
    // The phone plays larger melodies from now on; songs are converted for it.
    writeLargeMelodies(env_.cfgIni, true);
    return result;
}

// Estimates the next image's bytes as Flash! would build it, then takes the 64 KB blocks
// placeImage gives for it. Example: custom names of 4 and 6 characters add 5 + 7 = 12 bytes, and a
// slot whose file size probes as zero or less adds nothing.
int Workspace::backupBlocks() const {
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
    // kMostBlocks is the count of 64 KB blocks from the lowest image address to the top of the
    // melody area; the result never exceeds it.
    return static_cast<int>(std::min(placeImage(total).blocks / stock::kMelodyBlock, kMostBlocks));
}

std::string Workspace::backupCommand(const Options& options) const {
    // Ports count from one here, as in runFor: comPort 0 gives /1.
    std::string command = "flashread backup /" + std::to_string(options.comPort + 1) + " /blocks:" +
                          std::to_string(backupBlocks());
    // This firmware is not recognised from its version text.
    if (options.firmware == 0) command += " /fw:C100XEDA2";
    return command;
}

std::string Workspace::backupAdvice(const Options& options) const {
    const stock::FirmwareProfile* fw = stock::profile(options.firmware);
    // Falls back to placeholder table names when the firmware choice is unknown.
    const std::string tables = fw ? std::string(fw->slotTableFile) + " and " + fw->nameTableFile : "mtdX.bin and ntdX.bin";
    const int blocks = backupBlocks();
    // blocks + 3 counts the melody blocks together with the two table sectors and the patch
    // sector: 2 blocks give 5 x 64 KB.
    return "Before you press Flash! or apply the patch, back up what they change in the phone.\n\n"
           "Switch the phone off and connect it. Open a command prompt in this program's folder, run\n\n    " +
           backupCommand(options) +
           "\n\nand switch the phone on. flashread only reads the phone: the two table sectors, the " +
           std::to_string(blocks) + " block(s) of 64 KB that the melodies and names on the slots now take, and the "
           "patch sector, " + std::to_string(blocks + 3) + " x 64 KB at about 2.6 minutes each: " +
           stock::bootRomReadingText(stock::backupBytes(blocks)) + ". Switch the phone off when it has finished.\n\n"
           "It writes a new folder here, backup-VERSION-DATE-TIME, with the files and their list (backup.txt); "
           "nothing else ever changes them. Copy " + tables + " from it beside this program (Flash! only reads "
           "them), and keep the whole folder somewhere safe: \"flashread restore FOLDER\" writes it back "
           "(GUIDE.txt, \"The way back\").";
}

std::string Workspace::patchQuestion(const Options& options) const {
    const stock::FirmwareProfile* fw = stock::profile(options.firmware);
    // Without a known firmware, generic words take the place of the file and the version.
    const std::string file = fw ? fw->patchFile : "the patch file";
    const std::string version = fw ? fw->version : "the chosen firmware";
    return "Write the large-melody patch " + file + " into the phone's firmware at " +
           addressText(stock::kPatchAddress) + "?\n\nIt changes the phone's own program so that it plays melodies " +
           "over 64 KB, and it is made for firmware " + version + " only. Go on only if the phone runs " + version +
           " (dial *#5830# to see its firmware).";
}

}  // namespace melodies
