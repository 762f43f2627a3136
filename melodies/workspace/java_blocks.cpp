/*
 * Works out which 64 KB melody blocks an image reaches beyond those the last verified flash took,
 * finds the newest finished backup that holds them, and asks the owner before they are erased.
 * javaBlocks turns the two block counts into a JavaBlocks and looks through the backup-VERSION-
 * folders with backupHolds, and javaBlocksQuestion words the prompt from the result.
 * Workspace::askJavaBlocks runs both before a flash and cancels it on No. recordFlashedBlocks
 * stores the reached count after a verified flash, and that count becomes the next call's
 * "before".
 */
#include "workspace/java_blocks.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "workspace/preflight.hpp"
#include "workspace/workspace.hpp"

namespace melodies {
namespace {

constexpr std::uint32_t kAreaTop = stock::kFlashBase + stock::kMelodyAreaTop;

std::string blockFileName(std::uint32_t address) {
    char name[32];
    std::snprintf(name, sizeof name, "flash-%07lX.bin", static_cast<unsigned long>(address));
    return name;
}

// Whether the backup folder's manifest is finished, names the firmware and
// lists a whole block file for each of the fresh blocks, which are there.
bool backupHolds(FileSystem& fs, const std::string& folder, const stock::FirmwareProfile& fw,
                 const JavaBlocks& blocks) {
    std::vector<std::uint8_t> bytes;
    if (!readWholeFile(fs, fs.join(folder, "backup.txt"), bytes)) return false;
    const std::string manifest(bytes.begin(), bytes.end());
    auto has = [&manifest](const std::string& line) {
        // A line counts only at the very start of the manifest or right after a newline, so text
        // inside another line never matches.
        return manifest.compare(0, line.size(), line) == 0 || manifest.find("\n" + line) != std::string::npos;
    };
    // Both line endings are tried so that a manifest with CRLF ends still matches, and the version
    // must be followed by the line end, so a longer version that starts the same way does not
    // match.
    if (!has("firmware: " + std::string(fw.version) + "\n") && !has("firmware: " + std::string(fw.version) + "\r"))
        return false;
    if (!has("finished: ")) return false;
    // Steps one block at a time from freshLow; freshHigh is a last byte, not a block start, so the
    // loop stops after the highest fresh block.
    for (std::uint32_t a = blocks.freshLow(); a < blocks.freshHigh(); a += stock::kMelodyBlock) {
        const std::string name = blockFileName(a);
        if (!has("file: " + name + " ")) return false;
        // Each block file must be exactly one block long.
        if (probeSize(fs, fs.join(folder, name)) != static_cast<std::int32_t>(stock::kMelodyBlock)) return false;
    }
    return true;
}

std::string kilobytes(int blocks) { return std::to_string(blocks * 64) + " KB"; }

}  // namespace

std::uint32_t JavaBlocks::freshLow() const {
    // Example with kMelodyBlock 0x10000, reached 3 and before 1: kAreaTop - 0x30000, the bottom of
    // the third block from the top.
    return kAreaTop - static_cast<std::uint32_t>(std::max(reached, before)) * stock::kMelodyBlock;
}

std::uint32_t JavaBlocks::freshHigh() const {
    // Same example: kAreaTop - 0x10000 - 1, the last byte of the second block from the top.
    return kAreaTop - static_cast<std::uint32_t>(std::min(reached, before)) * stock::kMelodyBlock - 1;
}

int imageBlocks(const ImageBuild& build) {
    if (!build.imageNeeded) return 0;
    // Integer division: whatever lies beyond whole blocks is not counted.
    return static_cast<int>(build.placement.blocks / stock::kMelodyBlock);
}

JavaBlocks javaBlocks(FileSystem& fs, const std::string& programDir, const stock::FirmwareProfile& fw, int reached,
                      int before) {
    JavaBlocks blocks;
    blocks.reached = reached;
    // A negative record counts as no earlier flash, so every reached block is fresh.
    blocks.before = std::max(before, 0);
    if (blocks.fresh() == 0) return blocks;
    std::vector<std::string> folders = fs.folders(programDir, "backup-" + std::string(fw.version) + "-");
    std::sort(folders.rbegin(), folders.rend());  // the newest first: the names carry the date
    for (const std::string& name : folders)
        if (backupHolds(fs, fs.join(programDir, name), fw, blocks)) {
            blocks.backupFolder = name;
            break;
        }
    return blocks;
}

std::string javaBlocksQuestion(const JavaBlocks& blocks, const std::string& backupCommand) {
    const int n = blocks.fresh();
    const std::string range = addressText(blocks.freshLow()) + ".." + addressText(blocks.freshHigh());
    std::string text = "This Flash! erases " + std::to_string(n) + (n == 1 ? " block" : " blocks") +
                       " of 64 KB (" + kilobytes(n) + ", " + range + ") of the memory that the phone shares with "
                       "Java, which ";
    text += blocks.before == 0 ? std::string("no confirmed flash from this folder has reached yet")
                               : "the last confirmed flash from this folder did not reach (it took the top " +
                                     kilobytes(blocks.before) + ")";
    text += ". Java applications and their data kept there are lost.\n\n";
    if (!blocks.backupFolder.empty())
        text += "Your backup " + blocks.backupFolder + " in this program's folder holds these blocks: "
                "\"flashread restore " + blocks.backupFolder + "\" writes them back (GUIDE.txt, \"The way "
                "back\").\n\n";
    else
        text += "No backup in this program's folder holds these blocks yet. To keep them, answer No and back "
                "them up first: switch the phone off, connect it, run\n\n    " + backupCommand +
                "\n\nin this program's folder and switch the phone on (Tools > Backup command says more).\n\n";
    return text + "Erase these blocks and flash?";
}

bool Workspace::askJavaBlocks(const Options& options, const stock::FirmwareProfile& fw, FlashResult& result) {
    if (!readAskJavaBlocks(env_.cfgIni)) return true;
    const JavaBlocks blocks = javaBlocks(env_.fs, env_.programDir, fw, imageBlocks(result.build),
                                         readFlashedBlocks(env_.cfgIni));
    if (blocks.fresh() == 0) return true;
    bool dontAskAgain = false;
    const bool yes = env_.view.askOrSkip(javaBlocksQuestion(blocks, backupCommand(options)), dontAskAgain);
    // Not asking again is stored only on Yes; a No with the box ticked is asked again next time.
    if (yes && dontAskAgain) writeAskJavaBlocks(env_.cfgIni, false);
    if (yes) return true;
    result.outcome = FlashOutcome::Cancelled;
    result.status = Status::failure("");
    return false;
}

void Workspace::recordFlashedBlocks(const ImageBuild& build) {
    // Only a verified write updates the record, so after a failed flash the earlier count stays
    // the baseline, and a smaller new count replaces a larger one.
    if (env_.flasher.outcome().outcome != RunOutcome::Verified) return;
    writeFlashedBlocks(env_.cfgIni, imageBlocks(build));
}

}  // namespace melodies
