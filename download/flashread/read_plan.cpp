// What flashread reads and what it says of it: the spans of a dump, the
// files of a backup and the command lines that write them back, the time a
// reading takes and its progress line.
#include <cstdio>

#include "flashread/flashread_run.hpp"

namespace dl {

namespace {
#if defined(_WIN32)
constexpr const char* kFolderSeparator = "\\";
#else
constexpr const char* kFolderSeparator = "/";
#endif
}  // namespace

// Formats the value as 0x followed by at least seven upper-case hex digits, so 0x1140000 prints as
// "0x1140000" and 0x10000 as "0x0010000".
std::string hex7(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%07lX", static_cast<unsigned long>(v));
    return text;
}

// The two sector images come first, then `blocks` melody blocks counted down from the melody
// area's top, then the patch sector, giving blocks + 3 files. With blocks = 2 the melody files sit
// one and two blocks below the top, each named flash-ADDRESS.bin.
std::vector<BackupFile> backup_files(const stock::FirmwareProfile& fw, int blocks) {
    std::vector<BackupFile> files = {
        {fw.slotTableFile, stock::kSlotTableSector, stock::kSectorImageSize, "slot table sector"},
        {fw.nameTableFile, stock::kNameTableSector, stock::kSectorImageSize, "name table sector"},
    };
    auto flash_file = [](std::uint32_t address) {
        char name[32];
        std::snprintf(name, sizeof name, "flash-%07lX.bin", static_cast<unsigned long>(address));
        return std::string(name);
    };
    // From the top down: every melody image takes the top block.
    for (int b = 1; b <= blocks; ++b) {
        const std::uint32_t address =
            stock::kFlashBase + stock::kMelodyAreaTop - static_cast<std::uint32_t>(b) * stock::kMelodyBlock;
        files.push_back({flash_file(address), address, stock::kMelodyBlock, "melody area block"});
    }
    files.push_back({flash_file(stock::kPatchAddress), stock::kPatchAddress, stock::kMelodyBlock, "patch sector"});
    return files;
}

std::vector<std::string> restore_commands(const std::vector<BackupFile>& files, int port_number,
                                          const std::string& folder) {
    constexpr std::size_t kFilesPerRun = 10;
    std::vector<std::string> commands;
    // Files are split into commands of at most ten, so 23 files give three commands of 10, 10 and
    // 3. Each command ends with the loader options and the port number.
    for (std::size_t i = 0; i < files.size(); i += kFilesPerRun) {
        std::string c = "download";
        for (std::size_t k = i; k < files.size() && k < i + kFilesPerRun; ++k)
            c += " " + (folder.empty() ? files[k].name : folder + kFolderSeparator + files[k].name) + ":" +
                 hex7(files[k].address);
        c += " /c:0 /f:1000k_cs0.s37 /l /" + std::to_string(port_number);
        commands.push_back(c);
    }
    return commands;
}

std::string reading_time_text(std::uint64_t bytes) { return stock::bootRomReadingText(bytes); }

std::string writing_time_text(std::uint64_t blocks, const std::string& speed) {
    // Seconds per block depend on the speed; any other value, including none, counts 7.
    const std::uint64_t per_block = speed == "s:460" ? 3 : speed == "s:230" ? 4 : 7;
    const std::uint64_t seconds = 15 + blocks * per_block;
    // Under 90 seconds the time rounds up to a multiple of five, otherwise to the nearest minute.
    // For example, 12 blocks at s:460 give 15 + 36 = 51, shown as 55 seconds; 20 blocks at the
    // default give 155, shown as 3 minutes.
    if (seconds < 90) return "about " + std::to_string((seconds + 4) / 5 * 5) + " seconds";
    return "about " + std::to_string((seconds + 30) / 60) + " minutes";
}

std::vector<FlashSpan> version_spans() {
    std::vector<FlashSpan> spans;
    for (const auto& fw : stock::kProfiles) {
        // A profile with no version offset adds no span.
        if (fw.versionDumpOffset == 0) continue;
        spans.push_back({stock::kFlashBase + fw.versionDumpOffset, static_cast<std::uint32_t>(stock::kVersionTextLength)});
    }
    return spans;
}

std::vector<FlashSpan> dump_spans(const stock::FirmwareProfile& fw) {
    // The version spans lead the list, so a caller can skip them by their count, as run_dump does.
    std::vector<FlashSpan> spans = version_spans();
    spans.push_back({fw.regionStart, stock::kStockRegionLength});
    spans.push_back({stock::kSlotTableSector, stock::kSectorImageSize});
    spans.push_back({stock::kNameTableSector, stock::kSectorImageSize});
    return spans;
}

std::string progress_text(std::uint64_t done, std::uint64_t total, std::uint32_t elapsed_ms) {
    const unsigned percent = total ? static_cast<unsigned>(done * 100 / total) : 100;
    char text[96];
    // No rate is shown in the first half second or before any byte is done. For example, 50000 of
    // 200000 done after 10000 ms gives 25%, 5000 bytes/s and 0:30 left, with the time left rounded
    // up.
    if (elapsed_ms < 500 || done == 0) {
        std::snprintf(text, sizeof text, "%4u%%", percent);
    } else {
        const std::uint64_t rate = done * 1000 / elapsed_ms;
        const std::uint64_t left = rate ? (total - done + rate - 1) / rate : 0;
        std::snprintf(text, sizeof text, "%4u%%  %6llu bytes/s  %llu:%02llu left", percent,
                      static_cast<unsigned long long>(rate), static_cast<unsigned long long>(left / 60),
                      static_cast<unsigned long long>(left % 60));
    }
    std::string line = text;
    line.resize(40, ' ');  // covers a longer line shown before
    return line;
}

}  // namespace dl
