// libFuzzer target: the values the melody manager reads from mel.ini and
// cfg.ini (and the registry's JavaSize), as a user or another program may
// have left them. The input is INI text: sections "MEL" (mel.ini), "CONFIG"
// and "FORM" (cfg.ini), "REG" (key JavaSize). The catalogue, the settings
// and the status line come out of any values without fault, and the
// figures agree with each other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/catalogue.hpp"
#include "model/settings.hpp"
#include "memory_platform.hpp"

namespace {

// Every path that ends in ".mmf" exists; its size follows from its text,
// from empty to the largest a 32-bit size holds.
class Files final : public melodies::FileSystem {
public:
    std::unique_ptr<melodies::File> open(const std::string& path, melodies::OpenMode mode,
                                         melodies::Status& status) override {
        if (mode != melodies::OpenMode::Read || !fileExists(path)) {
            status = melodies::Status::failure("The system cannot find the file specified.");
            return nullptr;
        }
        std::uint32_t h = 2166136261u;
        for (unsigned char c : path) h = (h ^ c) * 16777619u;
        const std::int64_t sizes[] = {0, 1, 65535, 65536, 262144, 1179648, 0x7FFFFFFF, 0x80000000LL};
        return std::make_unique<melfuzz::MadeUpFile>(sizes[h % 8], [](std::uint64_t, std::uint8_t* p, std::size_t n) {
            std::fill(p, p + n, 0);
        });
    }
    bool fileExists(const std::string& path) override {
        return path.size() >= 4 && path.compare(path.size() - 4, 4, ".mmf") == 0;
    }
    bool directoryExists(const std::string&) override { return true; }
    melodies::Status makeDirectory(const std::string&) override { return {}; }
    melodies::Status replaceFile(const std::string&, const std::string&) override {
        return melodies::Status::failure("Cannot rename file.");
    }
    void removeFile(const std::string&) override {}
    std::string join(const std::string& dir, std::string_view name) override { return dir + "\\" + std::string(name); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    melodies::MemorySettings mel, cfg, reg;
    melfuzz::readIniText(std::string_view(reinterpret_cast<const char*>(data), size),
                         [&](std::string_view section) -> melodies::SettingsStore* {
                             std::string s(section);
                             for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                             if (s == "MEL") return &mel;
                             if (s == "CONFIG" || s == "FORM") return &cfg;
                             if (s == "REG") return &reg;
                             return nullptr;
                         });
    Files fs;
    const melodies::Options options = melodies::readOptions(cfg);
    if (options.firmware < 0 || options.firmware > 2 || options.comPort < 0 || options.comPort > 255 ||
        options.comSpeed < 0 || options.comSpeed > 1)
        std::abort();
    (void)melodies::readLayout(cfg);
    (void)melodies::readNoWarning(cfg);
    (void)melodies::warningDue(cfg);

    melodies::Catalogue catalogue;
    melodies::loadCatalogue(catalogue, mel, fs);
    const std::int32_t javaSize = melodies::readInt(reg, "REG", "JavaSize", 0);
    const melodies::StatusLine line = melodies::computeStatusLine(catalogue, fs, javaSize);
    if ((line.total >= 0 && line.rounded < line.total) || line.rounded % 65536 != 0 || line.panel0.empty() || line.panel1.empty())
        std::abort();
    for (int n = 1; n <= melodies::kSlotCount; ++n) (void)catalogue.displayName(n);

    // What is read is written back and reads the same.
    melodies::MemorySettings again;
    if (!melodies::saveCatalogue(catalogue, again, fs)) std::abort();
    melodies::Catalogue reread;
    melodies::loadCatalogue(reread, again, fs);
    for (int n = 1; n <= melodies::kSlotCount; ++n)
        if (reread.at(n).file != catalogue.at(n).file || reread.at(n).customName != catalogue.at(n).customName)
            std::abort();
    return 0;
}
