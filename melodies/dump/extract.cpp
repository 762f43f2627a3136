/*
 * Finds the stock melodies in a firmware dump and copies them out. recogniseDump maps flash
 * addresses to dump offsets and reads text there to pick the firmware. extractMelodies then passes
 * over the stock region twice. The first pass feeds SignatureScanner until all kSlotCount starts
 * are found, reporting progress. The second seeks back to the region start and copies each
 * melody's length in turn into a file named after its slot.
 */
#include "dump/extract.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace melodies {

namespace {

constexpr std::size_t kReadPiece = 1 << 20;   // dump reads and file copies
constexpr std::size_t kScanStep = 4096;       // progress is looked at between steps
constexpr std::uint64_t kLastMelodyLength = 1261;  // JavaOpening, stored last

// Capped at 99, so 100 is never reported. Consuming the whole region length gives 100, shown as
// 99.
int percentOf(std::uint64_t consumed) {
    const std::uint64_t p = consumed * 100 / stock::kStockRegionLength;
    return static_cast<int>(std::min<std::uint64_t>(p, 99));
}

}  // namespace

const stock::FirmwareProfile* recogniseDump(File& dump) {
    const std::int64_t size = dump.size();
    return stock::recogniseFirmware([&](std::uint32_t address, std::size_t length) {
        // Flash address minus kFlashBase is the dump offset. Past the dump's end, or when seek or
        // read fails, the text comes back empty; a short read returns only what was read.
        const std::int64_t at = static_cast<std::int64_t>(address - stock::kFlashBase);
        std::string text(length, '\0');
        std::size_t got = 0;
        if (at >= size || !dump.seek(static_cast<std::uint64_t>(at)) || !dump.read(text.data(), length, got))
            got = 0;
        text.resize(got);
        return text;
    });
}

// state_, found_ and consumed_ persist across calls, so input cut into any pieces gives the same
// starts. Trace "MMMMD" from offset 0: three 'M's reach state 3, the fourth 'M' moves to state 4,
// and 'D' records consumed 5 - 4 = 1, the second 'M'. "MMMD" records 0.
std::size_t SignatureScanner::feed(const std::uint8_t* data, std::size_t size) {
    std::size_t i = 0;
    while (i < size && !complete()) {
        const std::uint8_t b = data[i++];
        ++consumed_;
        // state_: 0..2 "M"s read; 3: the fourth byte; 4: the fifth byte after "MMMM".
        if (state_ < 3) {
            // Any non-'M' restarts the attempt at that byte's successor; nothing already read is
            // looked at again.
            state_ = b == 'M' ? state_ + 1 : 0;
        } else if (state_ == 3) {
            if (b == 'D') {
                starts_[found_++] = consumed_ - 4;
                state_ = 0;
            } else {
                state_ = 4;
            }
        } else {
            if (b == 'D') starts_[found_++] = consumed_ - 4;
            state_ = 0;
        }
    }
    return i;
}

std::uint64_t SignatureScanner::length(int k) const {
    // Needs a complete scan: the last start has no successor, so its length is fixed.
    if (k == stock::kSlotCount - 1) return kLastMelodyLength;
    return starts_[k + 1] - starts_[k];
}

ExtractOutcome extractMelodies(FileSystem& fs, const std::string& dumpPath, const std::string& outDir,
                               const std::function<void(int)>& progress, Status& status) {
    // Cleared so that a NotRecognised outcome carries no stale message.
    status = {};
    auto report = [&](int value) {
        if (progress) progress(value);
    };
    auto dump = fs.open(dumpPath, OpenMode::Read, status);
    if (!dump) return ExtractOutcome::Failed;
    const stock::FirmwareProfile* fw = recogniseDump(*dump);
    if (!fw) return ExtractOutcome::NotRecognised;
    const std::uint64_t regionStart = fw->regionStart - stock::kFlashBase;

    // The scan, in large reads; the window hears of every new percent.
    SignatureScanner scan;
    std::vector<std::uint8_t> buffer(kReadPiece);
    if (!(status = dump->seek(regionStart))) return ExtractOutcome::Failed;
    int shown = -1;
    while (!scan.complete()) {
        std::size_t got = 0;
        if (!(status = dump->read(buffer.data(), buffer.size(), got))) return ExtractOutcome::Failed;
        // End of file before the 114th signature.
        if (got == 0) {
            status = Status::failure("The dump \"" + dumpPath + "\" ends after " + std::to_string(scan.found()) +
                                     " of the 114 melodies; it is incomplete or damaged. Nothing was extracted.");
            return ExtractOutcome::Failed;
        }
        // Feeding in 4096-byte steps lets progress move within one 1 MiB read. report is called
        // only when the percent changes.
        for (std::size_t at = 0; at < got && !scan.complete(); at += kScanStep) {
            if (const int p = percentOf(scan.consumed()); p != shown) report(shown = p);
            scan.feed(buffer.data() + at, std::min(kScanStep, got - at));
        }
        if (const int p = percentOf(scan.consumed()); p != shown) report(shown = p);
    }

    // The copy: the region again from its start, melody after melody.
    if (!(status = dump->seek(regionStart))) return ExtractOutcome::Failed;
    if (!(status = fs.makeDirectory(outDir))) return ExtractOutcome::Failed;
    for (int k = 0; k < stock::kSlotCount; ++k) {
        // Region position k maps to a slot, whose default name names the file.
        const int slot = stock::slotAtRegionPosition(k);
        const std::string path = fs.join(outDir, std::string(stock::defaultName(slot)) + ".mmf");
        auto out = fs.open(path, OpenMode::Create, status);
        if (!out) return ExtractOutcome::Failed;
        // Short reads just loop; a read of 0 bytes means the dump ended inside this melody.
        for (std::uint64_t left = scan.length(k); left > 0;) {
            std::size_t got = 0;
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
            if (!(status = dump->read(buffer.data(), want, got))) return ExtractOutcome::Failed;
            if (got == 0) {
                status = Status::failure("The dump \"" + dumpPath + "\" ends inside the melody " +
                                         stock::defaultName(slot) + ".");
                return ExtractOutcome::Failed;
            }
            if (!(status = out->write(buffer.data(), got))) return ExtractOutcome::Failed;
            left -= got;
        }
    }
    return ExtractOutcome::Extracted;
}

}  // namespace melodies
