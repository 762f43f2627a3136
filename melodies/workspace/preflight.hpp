// What "Flash!" and the large-melody patch prove before anything reaches the
// phone: that the owner's sector images hold the chosen firmware's tables,
// that the phone is the one they were made from (ranges of its flash that
// no write of ours changes, compared by the flasher before any erase), and
// what the phone's name table points at.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/platform.hpp"
#include "stock/stock.hpp"

namespace melodies {

// A file read whole (the sector images, the record of the name table).
Status readWholeFile(FileSystem& fs, const std::string& path, std::vector<std::uint8_t>& out);

// One range of the phone's flash that must equal `bytes` before anything is
// erased. The flasher compares a file with the flash, so each range is
// written into a probe file of its own holding exactly those bytes.
struct PhoneProbe {
    enum class Kind { VersionText, SlotSector, NameSector, NameTable };
    Kind kind = Kind::VersionText;
    std::uint32_t address = 0;  // flash address of the range
    std::vector<std::uint8_t> bytes;
    std::string path;           // the probe file, once written
};

// The ranges that prove the phone runs `fw` and is the phone the sector
// images come from: the version text where its place is known (C100XEDB2,
// C100XEDD1), then the two table sectors outside the table records that
// "Flash!" rewrites (the slot table; both name tables), as the images hold
// them. Works for C100XEDA2 too, whose version text has no known place.
std::vector<PhoneProbe> phoneProbes(const stock::FirmwareProfile& fw, const std::vector<std::uint8_t>& slotSector,
                                    const std::vector<std::uint8_t>& nameSector);
// With "Not update names" the names stay where the phone's name tables
// point, so those must be the tables the program folder knows of (`table`:
// the one last flashed from it, else the stock one); an image written over
// names flashed from elsewhere would leave other text in the menu. Both
// tables, as Flash! writes them.
std::vector<PhoneProbe> nameTableProbes(const stock::FirmwareProfile& fw,
                                        const std::array<std::uint32_t, stock::kNamedSlots>& table);
// Writes each probe into `dir` (created when missing) as probe<N>.bin.
Status writeProbes(FileSystem& fs, const std::string& dir, std::vector<PhoneProbe>& probes);

// What the owner is told when the phone's range differs from the probe:
// what differs, that nothing was written, and what to do.
std::string probeMismatchText(const stock::FirmwareProfile& fw, const PhoneProbe& probe);

// The first name table held by a name table sector image (38 addresses),
// or nothing when the image is too short.
bool nameTableOf(const stock::FirmwareProfile& fw, const std::vector<std::uint8_t>& nameSector,
                 std::array<std::uint32_t, stock::kNamedSlots>& table);

// File beside the program that keeps the name table sector as it was last
// really flashed ("ntdb.last" for C100XEDB2): "Flash!" patches ntdX.bin even
// when the names are not flashed, so that file is no record of the phone.
std::string lastNameTableFile(const stock::FirmwareProfile& fw);

}  // namespace melodies
