#include "image/image.hpp"

#include <memory>
#include <vector>

namespace melodies {

namespace {

// Phone codes of the code-page 1251 letters 0xC0 ("А") to 0xFF ("я").
constexpr std::uint8_t kCyrillic[64] = {
    0x41, 0x81, 0x42, 0x03, 0x82, 0x45, 0x83, 0x84,  // 0xC0
    0x85, 0x97, 0x4B, 0x86, 0x4D, 0x48, 0x4F, 0x10,  // 0xC8
    0x50, 0x43, 0x54, 0xDD, 0x16, 0x58, 0x87, 0x88,  // 0xD0
    0x89, 0x8A, 0x06, 0x09, 0x62, 0x8B, 0x8D, 0x8E,  // 0xD8
    0x61, 0x02, 0x05, 0x07, 0x11, 0x65, 0x15, 0x1A,  // 0xE0
    0xFE, 0xF0, 0x7B, 0x7D, 0x7F, 0x91, 0x6F, 0x98,  // 0xE8
    0x70, 0x63, 0x99, 0x79, 0x9A, 0x78, 0xA6, 0xB1,  // 0xF0
    0xBA, 0xC3, 0xDE, 0xE3, 0xCC, 0xFD, 0xCD, 0xD2,  // 0xF8
};

constexpr std::size_t kCopyPiece = 131072;

// Largest image total that still starts at or above the lowest address.
constexpr std::uint64_t kMaxTotal =
    (stock::kFlashBase + stock::kMelodyAreaTop - stock::kLowestImageAddress) - 1;

struct Replacement {
    int slot;
    std::string path;
    std::uint64_t size;  // measured before the build, then the bytes copied
};

// Copies a sector image (checking that its tables lie inside it and that it
// is no larger than the one sector it is flashed into) to `to`, and opens the
// copy for patching. The owner's image itself is only read.
std::unique_ptr<File> copySectorImage(FileSystem& fs, const std::string& from, const std::string& to,
                                      std::uint32_t tablesEnd, Status& status) {
    auto source = fs.open(from, OpenMode::Read, status);
    if (!source) return nullptr;
    const std::int64_t size = source->size();
    if (size < static_cast<std::int64_t>(tablesEnd) || size > static_cast<std::int64_t>(stock::kSectorImageSize)) {
        status = Status::failure("The firmware file \"" + from + "\" is " + std::to_string(size) +
                                 " bytes long; it must be one sector of at most " +
                                 std::to_string(stock::kSectorImageSize) + " bytes holding its tables (" +
                                 std::to_string(tablesEnd) + " bytes). Nothing was flashed.");
        return nullptr;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t got = 0;
    if (!(status = source->read(bytes.data(), bytes.size(), got))) return nullptr;
    if (got != bytes.size()) {
        status = Status::failure("Cannot read \"" + from + "\" whole. Nothing was flashed.");
        return nullptr;
    }
    source.reset();
    {
        auto copy = fs.open(to, OpenMode::Create, status);
        if (!copy || !(status = copy->write(bytes.data(), bytes.size()))) return nullptr;
    }
    return fs.open(to, OpenMode::Update, status);
}

// The sector images are the owner's own: they come from the phone itself.
Status missingSectorImage(const stock::FirmwareProfile& fw, const std::string& path) {
    return Status::failure("The firmware file \"" + path + "\" is missing. Make " + fw.slotTableFile + " and " +
                           fw.nameTableFile + " from your own phone with flashread: connect the phone switched off, "
                           "run the command Tools > Backup command shows in this program's folder and switch the "
                           "phone on, then copy both files from the backup folder it writes beside the program "
                           "(\"flashread sectors\" reads only these two, into the folder it runs in). Keep the "
                           "backup. Nothing was flashed.");
}

Status tooLarge(std::uint64_t total) {
    return Status::failure("The melodies and names take " + std::to_string(total) +
                           " bytes, more than the phone's melody area holds (1152 KB: at most " +
                           std::to_string(kMaxTotal) +
                           " bytes). Remove some melodies or shorten names. Nothing was flashed.");
}

// The converted names' bytes (each with its 0x00); refuses a name longer
// than the phone takes.
Status measureNames(const Catalogue& catalogue, std::uint64_t& namesTotal) {
    namesTotal = 0;
    for (int n = 1; n <= kNamedSlots; ++n) {
        const std::string& name = catalogue.at(n).customName;
        if (name.empty()) continue;
        if (name.size() > kMaxNameBytes)
            return Status::failure("The name of slot " + std::to_string(n) + " (" + catalogue.at(n).defaultName +
                                   ") is " + std::to_string(name.size()) + " bytes long; the phone takes at most " +
                                   std::to_string(kMaxNameBytes) + ". Nothing was flashed.");
        namesTotal += name.size() + 1;
    }
    return {};
}

// The slots whose replacement file exists, in slot order, with their sizes;
// refuses them when they and the names would not fit.
Status measureReplacements(const Catalogue& catalogue, FileSystem& fs, std::uint64_t namesTotal,
                           std::vector<Replacement>& replacements) {
    std::uint64_t measured = 0;
    for (int n = 1; n <= kSlotCount; ++n) {
        const std::string& path = catalogue.at(n).file;
        if (path.empty() || !fs.fileExists(path)) continue;
        Status st;
        const auto file = fs.open(path, OpenMode::Read, st);
        if (!file) return st;
        const std::int64_t size = file->size();
        if (size < 0) return Status::failure("Cannot read the size of \"" + path + "\".");
        replacements.push_back({n, path, static_cast<std::uint64_t>(size)});
        measured += static_cast<std::uint64_t>(size);
        if (namesTotal + measured > kMaxTotal) return tooLarge(namesTotal + measured);
    }
    return {};
}

// Appends one replacement's bytes to the image; `before`: the image's bytes
// so far. r.size becomes what was copied.
Status copyMelody(FileSystem& fs, File& image, Replacement& r, std::uint64_t before, std::vector<std::uint8_t>& buffer) {
    Status st;
    auto in = fs.open(r.path, OpenMode::Read, st);
    if (!in) return st;
    std::uint64_t copied = 0;
    for (;;) {
        std::size_t got = 0;
        if (!(st = in->read(buffer.data(), buffer.size(), got))) return st;
        if (got == 0) break;
        copied += got;
        // A file that grew since it was measured must not slip past the limit.
        if (before + copied > kMaxTotal) return tooLarge(before + copied);
        if (!(st = image.write(buffer.data(), got))) return st;
    }
    r.size = copied;
    return {};
}

// melodies.bin: converted names, then the melodies, in slot order;
// `melTotal`: the melodies' bytes.
Status writeImage(const Catalogue& catalogue, FileSystem& fs, const std::string& path, std::uint64_t namesTotal,
                  std::vector<Replacement>& replacements, std::uint64_t& melTotal) {
    Status st;
    auto image = fs.open(path, OpenMode::Create, st);
    if (!image) return st;
    for (int n = 1; n <= kNamedSlots; ++n) {
        const std::string& name = catalogue.at(n).customName;
        if (name.empty()) continue;
        std::string converted = toPhoneText(name);
        converted.push_back('\0');
        if (!(st = image->write(converted.data(), converted.size()))) return st;
    }
    std::vector<std::uint8_t> buffer(kCopyPiece);
    std::uint64_t copiedTotal = 0;
    for (Replacement& r : replacements) {
        if (!(st = copyMelody(fs, *image, r, namesTotal + copiedTotal, buffer))) return st;
        copiedTotal += r.size;
    }
    melTotal = copiedTotal;
    return {};
}

// The tables: replaced slots and named slots point into the image, in the
// order the image holds them; every other record is the stock one.
void fillTables(const Catalogue& catalogue, const stock::FirmwareProfile& fw,
                const std::vector<Replacement>& replacements, ImageBuild& out) {
    const auto base = static_cast<std::uint32_t>(stock::kFlashBase + out.placement.base);
    const auto stockSlots = stock::stockSlotTable(fw);
    std::uint32_t running = base + out.namesTotal;
    std::size_t next = 0;
    for (int n = 1; n <= kSlotCount; ++n) {
        auto& record = out.slotTable[static_cast<std::size_t>(n - 1)];
        if (next < replacements.size() && replacements[next].slot == n) {
            record = {running, static_cast<std::uint32_t>(replacements[next].size)};
            running += static_cast<std::uint32_t>(replacements[next].size);
            ++next;
        } else {
            record = stockSlots[static_cast<std::size_t>(n - 1)];
        }
    }
    running = base;
    for (int n = 1; n <= kNamedSlots; ++n) {
        const std::string& name = catalogue.at(n).customName;
        auto& address = out.nameTable[static_cast<std::size_t>(n - 1)];
        if (name.empty()) {
            address = fw.nameAddresses[static_cast<std::size_t>(n - 1)];
        } else {
            address = running;
            running += static_cast<std::uint32_t>(name.size() + 1);
        }
    }
}

// The new slot table and both name tables written into the sector images.
Status patchTables(const stock::FirmwareProfile& fw, const ImageBuild& out, File& slotFile, File& nameFile) {
    std::uint8_t slotBytes[stock::kSlotTableBytes];
    for (std::size_t i = 0; i < out.slotTable.size(); ++i) {
        stock::putLe32(&slotBytes[i * 8], out.slotTable[i].address);
        stock::putLe32(&slotBytes[i * 8 + 4], out.slotTable[i].length);
    }
    std::uint8_t nameBytes[stock::kNameTableBytes];
    for (std::size_t i = 0; i < out.nameTable.size(); ++i) stock::putLe32(&nameBytes[i * 4], out.nameTable[i]);

    Status st;
    if (!(st = slotFile.seek(fw.slotTableOffset)) || !(st = slotFile.write(slotBytes, sizeof slotBytes))) return st;
    if (!(st = nameFile.seek(fw.nameTableOffset)) || !(st = nameFile.write(nameBytes, sizeof nameBytes)) ||
        !(st = nameFile.seek(fw.secondNameTableOffset)) || !(st = nameFile.write(nameBytes, sizeof nameBytes)))
        return st;
    return {};
}

}  // namespace

std::uint8_t phoneChar(std::uint8_t c) {
    if (c == 0xA8) return 0x45;  // Ё -> E
    if (c == 0xB8) return 0x65;  // ё -> e
    if (c >= 0xC0) return kCyrillic[c - 0xC0];
    return c;
}

std::string toPhoneText(std::string_view name) {
    std::string out(name.size(), '\0');
    for (std::size_t i = 0; i < name.size(); ++i)
        out[i] = static_cast<char>(phoneChar(static_cast<std::uint8_t>(name[i])));
    return out;
}

std::string addressText(std::uint32_t address) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    do {
        s.insert(s.begin(), kDigits[address & 0xF]);
        address >>= 4;
    } while (address != 0);
    return "0x" + s;
}

bool Placement::fits() const {
    return base >= static_cast<std::int64_t>(stock::kLowestImageAddress - stock::kFlashBase);
}

std::string Placement::addressText() const {
    return melodies::addressText(static_cast<std::uint32_t>(stock::kFlashBase + base));
}

Placement placeImage(std::uint64_t total) {
    Placement p;
    p.total = total;
    p.blocks = (total / stock::kMelodyBlock + 1) * stock::kMelodyBlock;
    p.base = static_cast<std::int64_t>(stock::kMelodyAreaTop) - static_cast<std::int64_t>(p.blocks);
    return p;
}

Status buildFlashFiles(const Catalogue& catalogue, const stock::FirmwareProfile& fw, FileSystem& fs,
                       const std::string& programDir, ImageBuild& out) {
    out = ImageBuild{};
    out.imagePath = fs.join(programDir, "melodies.bin");
    const std::string tablesDir = fs.join(programDir, kFlashedTablesFolder);
    out.slotTablePath = fs.join(tablesDir, fw.slotTableFile);
    out.nameTablePath = fs.join(tablesDir, fw.nameTableFile);
    const std::string slotSource = fs.join(programDir, fw.slotTableFile);
    const std::string nameSource = fs.join(programDir, fw.nameTableFile);

    // Everything that can refuse the build is checked before a byte is written.
    std::uint64_t namesTotal = 0;
    if (Status st = measureNames(catalogue, namesTotal); !st) return st;
    std::vector<Replacement> replacements;
    if (Status st = measureReplacements(catalogue, fs, namesTotal, replacements); !st) return st;
    out.imageNeeded = namesTotal > 0 || !replacements.empty();
    out.replaced = static_cast<int>(replacements.size());

    for (const std::string* path : {&slotSource, &nameSource})
        if (!fs.fileExists(*path)) return missingSectorImage(fw, *path);
    Status st = fs.makeDirectory(tablesDir);
    if (!st) return st;
    const auto slotFile =
        copySectorImage(fs, slotSource, out.slotTablePath, fw.slotTableOffset + stock::kSlotTableBytes, st);
    if (!slotFile) return st;
    const auto nameFile =
        copySectorImage(fs, nameSource, out.nameTablePath, fw.secondNameTableOffset + stock::kNameTableBytes, st);
    if (!nameFile) return st;

    if (!(st = writeImage(catalogue, fs, out.imagePath, namesTotal, replacements, out.melTotal))) return st;
    out.namesTotal = static_cast<std::uint32_t>(namesTotal);
    out.placement = placeImage(namesTotal + out.melTotal);
    if (!out.placement.fits()) return tooLarge(out.placement.total);

    fillTables(catalogue, fw, replacements, out);
    return patchTables(fw, out, *slotFile, *nameFile);
}

}  // namespace melodies
