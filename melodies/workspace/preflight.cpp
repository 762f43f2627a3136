/*
 * Builds the probes that prove the phone matches the chosen firmware and sector images before a
 * flash erases anything, and words the message shown when one does not match. phoneProbes and
 * nameTableProbes produce PhoneProbe ranges. writeProbes must then run on them, so that each probe
 * carries the path of its own probe<N>.bin file, and probeMismatchText explains a failed probe by
 * its kind and range. readWholeFile, nameTableOf and lastNameTableFile supply the sector images,
 * the name table and the name of its record file.
 */
#include "workspace/preflight.hpp"

#include <algorithm>

#include "image/image.hpp"

namespace melodies {

Status readWholeFile(FileSystem& fs, const std::string& path, std::vector<std::uint8_t>& out) {
    out.clear();
    Status st;
    auto file = fs.open(path, OpenMode::Read, st);
    if (!file) return st;
    constexpr std::size_t kChunk = 65536;
    // got starts at a full chunk so the loop runs at least once; it stops after the first short
    // read, so an empty file leaves out empty, and a file whose size is a multiple of 65536 takes
    // one more read.
    for (std::size_t got = kChunk; got == kChunk;) {
        const std::size_t at = out.size();
        out.resize(at + kChunk);
        // On a failed read out is left at its enlarged size, which includes the unread chunk.
        if (!(st = file->read(out.data() + at, kChunk, got))) return st;
        out.resize(at + got);
    }
    return {};
}

std::vector<PhoneProbe> phoneProbes(const stock::FirmwareProfile& fw, const std::vector<std::uint8_t>& slotSector,
                                    const std::vector<std::uint8_t>& nameSector) {
    std::vector<PhoneProbe> probes;
    // A zero offset marks firmware whose version text has no known place; that firmware gets no
    // version probe.
    if (fw.versionDumpOffset != 0) {
        PhoneProbe p;
        p.kind = PhoneProbe::Kind::VersionText;
        p.address = stock::kFlashBase + fw.versionDumpOffset;
        // Exactly kVersionTextLength bytes are copied from fw.version, so the string must hold at
        // least that many.
        p.bytes.assign(fw.version, fw.version + stock::kVersionTextLength);
        probes.push_back(std::move(p));
    }
    // The parts of a sector between the table records, as [from, to).
    auto spans = [&probes](PhoneProbe::Kind kind, std::uint32_t sector, const std::vector<std::uint8_t>& image,
                           std::vector<std::pair<std::uint32_t, std::uint32_t>> holes) {
        std::uint32_t from = 0;
        // A closing hole at the image's end makes the loop emit the tail after the last table.
        // Example: a 100-byte image with the hole [10, 20) gives the probes [0, 10) and [20, 100).
        holes.emplace_back(static_cast<std::uint32_t>(image.size()), static_cast<std::uint32_t>(image.size()));
        for (const auto& [start, end] : holes) {
            // A hole that starts past the image's end is clipped, so no span reads beyond the
            // image.
            const std::uint32_t to = std::min<std::uint32_t>(start, static_cast<std::uint32_t>(image.size()));
            if (to > from) {
                PhoneProbe p;
                p.kind = kind;
                p.address = sector + from;
                p.bytes.assign(image.begin() + from, image.begin() + to);
                probes.push_back(std::move(p));
            }
            // max keeps from from moving backward, so holes that are out of ascending order never
            // emit bytes twice.
            from = std::max(from, end);
        }
    };
    spans(PhoneProbe::Kind::SlotSector, stock::kSlotTableSector, slotSector,
          {{fw.slotTableOffset, fw.slotTableOffset + static_cast<std::uint32_t>(stock::kSlotTableBytes)}});
    spans(PhoneProbe::Kind::NameSector, stock::kNameTableSector, nameSector,
          {{fw.nameTableOffset, fw.nameTableOffset + static_cast<std::uint32_t>(stock::kNameTableBytes)},
           {fw.secondNameTableOffset, fw.secondNameTableOffset + static_cast<std::uint32_t>(stock::kNameTableBytes)}});
    return probes;
}

std::vector<PhoneProbe> nameTableProbes(const stock::FirmwareProfile& fw,
                                        const std::array<std::uint32_t, stock::kNamedSlots>& table) {
    std::vector<std::uint8_t> bytes(stock::kNameTableBytes);
    // Each address goes in as four bytes, lowest first, at 4 * i; any bytes past 4 * kNamedSlots
    // stay zero.
    for (std::size_t i = 0; i < table.size(); ++i)
        for (std::size_t b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<std::uint8_t>(table[i] >> (8 * b));
    std::vector<PhoneProbe> probes;
    for (std::uint32_t offset : {fw.nameTableOffset, fw.secondNameTableOffset}) {
        PhoneProbe p;
        p.kind = PhoneProbe::Kind::NameTable;
        p.address = stock::kNameTableSector + offset;
        p.bytes = bytes;
        probes.push_back(std::move(p));
    }
    return probes;
}

Status writeProbes(FileSystem& fs, const std::string& dir, std::vector<PhoneProbe>& probes) {
    if (Status st = fs.makeDirectory(dir); !st) return st;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        PhoneProbe& p = probes[i];
        // Numbering starts at 1 and follows the vector's order. The path is set before the file is
        // opened, so after a failure the failing probe has its path too, and later probes are left
        // untouched.
        p.path = fs.join(dir, "probe" + std::to_string(i + 1) + ".bin");
        Status st;
        auto file = fs.open(p.path, OpenMode::Create, st);
        if (!file) return st;
        // The first failure ends the loop; files already written stay in dir.
        if (!(st = file->write(p.bytes.data(), p.bytes.size()))) return st;
    }
    return {};
}

std::string probeMismatchText(const stock::FirmwareProfile& fw, const PhoneProbe& probe) {
    const std::string version = fw.version;
    const std::string what = "Nothing was written into the phone.\n\n";
    const std::string todo =
        "\n\nChoose the phone's own firmware in Tools > Settings (dial *#5830# on the phone to see it), and put "
        "the slot table and name table sectors backed up from this phone with flashread (" +
        std::string(fw.slotTableFile) + " and " + fw.nameTableFile + ") beside the program; see the owner's guide.";
    // The last address is inclusive: a 16-byte probe at A ends at A + 15.
    const std::string end = addressText(probe.address + static_cast<std::uint32_t>(probe.bytes.size()) - 1);
    switch (probe.kind) {
    case PhoneProbe::Kind::VersionText:
        return what + "The phone does not run firmware " + version + ", the firmware chosen in Tools > Settings: " +
               "the version text at " + addressText(probe.address) + " is not \"" + version + "\"." + todo;
    case PhoneProbe::Kind::SlotSector:
        return what + "The phone's slot table sector differs from " + fw.slotTableFile + " beside the program at " +
               addressText(probe.address) + ".." + end + " (outside the slot table that Flash! rewrites). So " +
               fw.slotTableFile + " was not made from this phone, or the phone does not run " + version + "." + todo;
    case PhoneProbe::Kind::NameSector:
        return what + "The phone's name table sector differs from " + fw.nameTableFile + " beside the program at " +
               addressText(probe.address) + ".." + end + " (outside the name tables that Flash! rewrites). So " +
               fw.nameTableFile + " was not made from this phone, or the phone does not run " + version + "." + todo;
    case PhoneProbe::Kind::NameTable:
        return what + "\"Not update names\" is checked, but the phone's name table at " +
               addressText(probe.address) + ".." + end + " is not the one this program folder knows of (the one " +
               "last flashed from here, kept in " + lastNameTableFile(fw) + ", or else the stock one): the " +
               "phone's names were flashed from elsewhere. Written without the names, this image could cover " +
               "them, and the phone's menu would show pieces of other text in their place.\n\nUncheck \"Not "
               "update names\" in Tools > Settings to flash the names with this image, or flash from the "
               "folder that flashed the phone's names.";
    }
    // Reached only for a kind outside the four cases, and then gives just the nothing-written
    // line.
    return what;
}

bool nameTableOf(const stock::FirmwareProfile& fw, const std::vector<std::uint8_t>& nameSector,
                 std::array<std::uint32_t, stock::kNamedSlots>& table) {
    // The image must reach the end of the first table. Only that table is read; the second is not
    // compared with it.
    if (nameSector.size() < fw.nameTableOffset + stock::kNameTableBytes) return false;
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = stock::getLe32(nameSector.data() + fw.nameTableOffset + 4 * i);
    return true;
}

std::string lastNameTableFile(const stock::FirmwareProfile& fw) {
    std::string name = fw.nameTableFile;  // "ntdb.bin"
    // rfind finds only the last dot. With no dot it gives npos, so substr keeps the whole name and
    // ".last" is added after it.
    return name.substr(0, name.rfind('.')) + ".last";
}

}  // namespace melodies
