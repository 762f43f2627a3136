#include "standin/firmware.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "smafwriter/smafwriter.hpp"
#include "standin/tunes.hpp"

namespace standin {

namespace {

constexpr std::uint32_t kBase = stock::kFlashBase;
constexpr std::size_t kHeaderField = 64;  // header text field at the patch address

// Slots whose melody ends in the byte "M", so that the melody after it in
// the region starts right behind an "M" and the dump reader must take the
// run M, M, M, M, D as a melody start.
constexpr int kEndsWithM[] = {45, 114};

bool endsWithM(int slot) {
    return std::find(std::begin(kEndsWithM), std::end(kEndsWithM), slot) != std::end(kEndsWithM);
}

// True when the melody cannot confuse the dump reader's scan: no run of
// three "M" after its own signature, and no "MM" at its end.
bool scanSafe(const Bytes& file) {
    for (std::size_t i = 1; i + 2 < file.size(); ++i)
        if (file[i] == 'M' && file[i + 1] == 'M' && file[i + 2] == 'M') return false;
    return !(file[file.size() - 1] == 'M' && file[file.size() - 2] == 'M');
}

void put(Bytes& dump, std::uint32_t address, const std::uint8_t* data, std::size_t size) {
    if (address < kBase || address - kBase + size > dump.size())
        throw std::logic_error("stand-in firmware: write outside the flash");
    std::memcpy(dump.data() + (address - kBase), data, size);
}

void put(Bytes& dump, std::uint32_t address, const Bytes& data) {
    put(dump, address, data.data(), data.size());
}

void putHeader(Bytes& sector, const std::string& text) {
    std::fill(sector.begin(), sector.begin() + kHeaderField, 0);
    std::memcpy(sector.data(), text.data(), std::min(text.size(), kHeaderField - 1));
}

}  // namespace

Bytes stockMelody(int slot) {
    const std::uint32_t size = stock::stockLength(slot);
    if (size == 0) throw std::invalid_argument("no such slot");
    smafwriter::Melody melody = slotTune(slot);
    // Room for the filler tag where the checksum has to be steered.
    const std::size_t reserve = endsWithM(slot) ? 5 : 0;
    while (!melody.notes.empty() && smafwriter::minimumSize(melody) + reserve > size) {
        melody.notes.pop_back();
        melody.length = 0;  // end with the last note kept
    }
    // The filler tag changes the closing checksum without changing the tune:
    // try tags until the melody ends as wanted and stays clear of the scan.
    for (std::uint32_t tag = 0; tag < 100000; ++tag) {
        melody.fillerTag = tag;
        Bytes file = smafwriter::build(melody, size);
        if (!scanSafe(file)) continue;
        if (endsWithM(slot) != (file.back() == 'M')) continue;
        return file;
    }
    throw std::logic_error("stand-in melody of slot " + std::to_string(slot) +
                           " cannot be made scan-safe");
}

Bytes stockRegion() {
    Bytes region;
    region.reserve(stock::kStockRegionLength);
    std::vector<std::uint32_t> starts;
    for (int position = 0; position < stock::kSlotCount; ++position) {
        starts.push_back(static_cast<std::uint32_t>(region.size()));
        const Bytes melody = stockMelody(stock::slotAtRegionPosition(position));
        region.insert(region.end(), melody.begin(), melody.end());
    }
    if (region.size() != stock::kStockRegionLength)
        throw std::logic_error("stand-in melody region has the wrong length");
    // The dump reader must find every melody, and only these.
    if (scanMelodies(region.data(), region.size(), stock::kSlotCount + 1) != starts)
        throw std::logic_error("dump scan does not find the stand-in melodies");
    return region;
}

std::uint8_t background(const stock::FirmwareProfile& fw, std::uint32_t offset) {
    // A hash of the word's offset and the firmware: looks like code, differs
    // between firmware versions, and is never 0xFF.
    std::uint32_t x = (offset >> 2) * 0x9E3779B1u ^ static_cast<std::uint32_t>(fw.index + 1) * 0x85EBCA77u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    x *= 0x297A2D39u;
    x ^= x >> 15;
    const auto b = static_cast<std::uint8_t>(x >> (8 * (offset & 3)));
    return b == 0xFF ? 0x5A : b;
}

// The headers name the firmware without its version text, which the image
// carries in one place only.
std::string stockCodeHeader(const stock::FirmwareProfile& fw) {
    return std::string("STAND-IN CODE ") + (fw.version + 4) + ": melodies up to 64 KB";
}

std::string patchHeader(const stock::FirmwareProfile& fw) {
    return std::string("STAND-IN PATCH ") + (fw.version + 4) + ": melodies over 64 KB";
}

Bytes stockDump(const stock::FirmwareProfile& fw) {
    Bytes dump(stock::kFlashSize);
    for (std::uint32_t i = 0; i < dump.size(); ++i) dump[i] = background(fw, i);

    const std::uint32_t versionOffset = fw.versionDumpOffset ? fw.versionDumpOffset : kA2VersionOffset;
    put(dump, kBase + versionOffset, reinterpret_cast<const std::uint8_t*>(fw.version),
        std::strlen(fw.version) + 1);

    Bytes header(kHeaderField);
    putHeader(header, stockCodeHeader(fw));
    put(dump, stock::kPatchAddress, header);

    put(dump, fw.regionStart, stockRegion());

    // The stand-in mark in each sector that becomes a sector image or a
    // patch file, where the phone reads nothing.
    static_assert(kHeaderField <= stock::kStandInMarkOffset, "the mark follows the patch header");
    Bytes mark(stock::kStandInMark.begin(), stock::kStandInMark.end());
    mark.push_back(0);
    for (std::uint32_t sector : {stock::kSlotTableSector, stock::kNameTableSector, stock::kPatchAddress})
        put(dump, sector + stock::kStandInMarkOffset, mark);

    put(dump, stock::kSlotTableSector + fw.slotTableOffset, stock::slotTableBytes(fw));
    const Bytes names = stock::nameTableBytes(fw);
    put(dump, stock::kNameTableSector + fw.nameTableOffset, names);
    put(dump, stock::kNameTableSector + fw.secondNameTableOffset, names);

    // The 38 names, zero-terminated at their stock addresses; those that lie
    // back to back form a string table, with small gaps cleared.
    std::vector<int> byAddress;
    for (int slot = 1; slot <= stock::kNamedSlots; ++slot) byAddress.push_back(slot);
    std::sort(byAddress.begin(), byAddress.end(),
              [&fw](int a, int b) { return fw.nameAddresses[a - 1] < fw.nameAddresses[b - 1]; });
    std::uint32_t previousEnd = 0;
    const std::uint32_t tables[2][2] = {
        {stock::kNameTableSector + fw.nameTableOffset, std::uint32_t(stock::kNameTableBytes)},
        {stock::kNameTableSector + fw.secondNameTableOffset, std::uint32_t(stock::kNameTableBytes)}};
    for (int slot : byAddress) {
        const std::uint32_t address = fw.nameAddresses[slot - 1];
        const char* name = stock::defaultName(slot);
        const std::uint32_t end = address + static_cast<std::uint32_t>(std::strlen(name)) + 1;
        if (address < previousEnd) throw std::logic_error("stock names overlap");
        for (const auto& t : tables)
            if (address < t[0] + t[1] && t[0] < end) throw std::logic_error("stock name over a table");
        if (previousEnd != 0 && address - previousEnd < 64)
            std::fill(dump.begin() + (previousEnd - kBase), dump.begin() + (address - kBase), 0);
        put(dump, address, reinterpret_cast<const std::uint8_t*>(name), end - address);
        previousEnd = end;
    }
    return dump;
}

Bytes sectorImage(const Bytes& dump, std::uint32_t sector) {
    if (sector < kBase || sector - kBase + stock::kSectorImageSize > dump.size())
        throw std::invalid_argument("sector outside the dump");
    const auto begin = dump.begin() + (sector - kBase);
    return Bytes(begin, begin + stock::kSectorImageSize);
}

Bytes patchFile(const Bytes& dump, const stock::FirmwareProfile& fw) {
    Bytes patch = sectorImage(dump, stock::kPatchAddress);
    static_assert(kPatchSize == stock::kSectorImageSize);
    putHeader(patch, patchHeader(fw));
    return patch;
}

std::vector<std::uint32_t> scanMelodies(const std::uint8_t* data, std::size_t size, int count) {
    std::vector<std::uint32_t> starts;
    std::size_t consumed = 0;
    auto read = [&](std::uint8_t& b) {
        if (consumed >= size) return false;
        b = data[consumed++];
        return true;
    };
    while (static_cast<int>(starts.size()) < count && consumed < size) {
        std::uint8_t b = 0;
        if (!read(b) || b != 'M' || !read(b) || b != 'M' || !read(b) || b != 'M' || !read(b))
            continue;
        if (b != 'D' && (!read(b) || b != 'D')) continue;
        starts.push_back(static_cast<std::uint32_t>(consumed - 4));
    }
    return starts;
}

}  // namespace standin
