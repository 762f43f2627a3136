// libFuzzer target: the dump scan and the extraction. The first byte picks
// the firmware whose version text the dump carries (or none) and how the
// scan is fed; the rest is the dump's stock melody region. The scanner
// finds the same signatures however its input is cut into pieces, and the
// extraction either writes the 114 melodies, as many bytes as their
// lengths add up to and all from the region, or stops with a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dump/extract.hpp"
#include "memory_platform.hpp"

namespace {

class DumpFiles final : public melodies::FileSystem {
public:
    DumpFiles(const stock::FirmwareProfile* fw, const std::uint8_t* region, std::size_t size)
        : fw_(fw), region_(region), regionSize_(size) {}
    std::unique_ptr<melodies::File> open(const std::string& path, melodies::OpenMode mode,
                                         melodies::Status& status) override {
        if (mode == melodies::OpenMode::Create) {
            ++created;
            return std::make_unique<melfuzz::MadeUpFile>(0, nullptr, &written);
        }
        if (path != "dump.bin") {
            status = melodies::Status::failure("The system cannot find the file specified.");
            return nullptr;
        }
        // Zeros, the version text where the firmware keeps it, and the
        // region from its start on; the dump ends with the region.
        const std::uint64_t start = fw_->regionStart - stock::kFlashBase;
        const std::uint64_t version = fw_->versionDumpOffset;
        return std::make_unique<melfuzz::MadeUpFile>(
            static_cast<std::int64_t>(start + regionSize_), [=, this](std::uint64_t at, std::uint8_t* p, std::size_t n) {
                for (std::size_t i = 0; i < n; ++i) {
                    const std::uint64_t x = at + i;
                    if (x >= start)
                        p[i] = region_[x - start];
                    else if (x >= version && x < version + stock::kVersionTextLength)
                        p[i] = static_cast<std::uint8_t>(fw_->version[x - version]);
                    else
                        p[i] = 0;
                }
            });
    }
    bool fileExists(const std::string& path) override { return path == "dump.bin"; }
    bool directoryExists(const std::string&) override { return true; }
    melodies::Status makeDirectory(const std::string&) override { return {}; }
    melodies::Status replaceFile(const std::string&, const std::string&) override {
        return melodies::Status::failure("Cannot rename file.");
    }
    void removeFile(const std::string&) override {}
    std::string join(const std::string& dir, std::string_view name) override { return dir + "\\" + std::string(name); }

    int created = 0;
    std::uint64_t written = 0;

private:
    const stock::FirmwareProfile* fw_;
    const std::uint8_t* region_;
    std::size_t regionSize_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned pick = data[0];
    const std::uint8_t* region = data + 1;
    const std::size_t n = size - 1;

    // The scan, whole and in pieces of 1..8 bytes.
    melodies::SignatureScanner whole, pieces;
    const std::size_t used = whole.feed(region, n);
    const std::size_t step = (pick >> 4) % 8 + 1;
    std::size_t fed = 0;
    while (fed < n && !pieces.complete()) fed += pieces.feed(region + fed, std::min(step, n - fed));
    if (whole.found() != pieces.found() || whole.consumed() != pieces.consumed() || used != whole.consumed())
        std::abort();
    for (int k = 0; k < whole.found(); ++k)
        if (whole.start(k) != pieces.start(k) || whole.start(k) + 4 > whole.consumed()) std::abort();

    // The extraction from a dump of a recognised firmware (or of none).
    const stock::FirmwareProfile* fw = nullptr;
    for (const auto& p : stock::kProfiles)
        if (p.versionDumpOffset != 0 && (pick & 3) == static_cast<unsigned>(p.index)) fw = &p;
    if (!fw) return 0;
    DumpFiles fs(fw, region, n);
    melodies::Status status;
    const auto outcome = melodies::extractMelodies(fs, "dump.bin", "FWMEL", nullptr, status);
    if (outcome == melodies::ExtractOutcome::Extracted) {
        if (!whole.complete() || fs.created != stock::kSlotCount || !status) std::abort();
        // The copy runs from the region's start, melody after melody.
        const std::uint64_t total = whole.start(stock::kSlotCount - 1) - whole.start(0) + 1261;
        if (fs.written != total || total > n) std::abort();
    } else if (outcome == melodies::ExtractOutcome::Failed) {
        if (status || status.message().empty()) std::abort();
    } else {
        std::abort();  // the version text is there
    }
    return 0;
}
