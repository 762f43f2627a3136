// The melody image melodies.bin and the patched slot and name tables: what
// "Flash!" writes beside the program before it hands the files to the
// flasher.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/catalogue.hpp"
#include "model/platform.hpp"
#include "stock/stock.hpp"

namespace melodies {

// The phone's character codes for a code-page 1251 byte: 0x00..0xBF
// unchanged except "Ё" (0xA8) -> 0x45 and "ё" (0xB8) -> 0x65; the
// Cyrillic letters 0xC0..0xFF through the phone's table.
std::uint8_t phoneChar(std::uint8_t cp1251);
std::string toPhoneText(std::string_view name);

// The longest custom name the phone's name conversion takes, in bytes.
inline constexpr std::size_t kMaxNameBytes = 131071;

// Where an image of `total` bytes goes: whole 64 KB blocks (an exact
// multiple gains one more, an empty image takes one), ending at 0x1800000.
struct Placement {
    std::uint64_t total = 0;
    std::uint64_t blocks = 0;
    std::int64_t base = 0;       // flash offset from 0x1000000; negative when it does not fit
    bool fits() const;           // starts at or above 0x16E0000
    std::string addressText() const;  // "0x17F0000"
};
Placement placeImage(std::uint64_t total);

// Flash address text: "0x" and upper-case hex digits ("0x16D0000").
std::string addressText(std::uint32_t address);

// What one "Flash!" wrote (or would write).
struct ImageBuild {
    std::uint32_t namesTotal = 0;   // converted names with their 0x00 bytes
    std::uint64_t melTotal = 0;     // bytes of the replacement melodies
    int replaced = 0;               // slots whose replacement file exists
    bool imageNeeded = false;       // replaced > 0 or a custom name on 1..38
    Placement placement;
    std::array<stock::SlotRecord, stock::kSlotCount> slotTable{};
    std::array<std::uint32_t, stock::kNamedSlots> nameTable{};
    std::string imagePath;          // programDir + "melodies.bin"
    std::string slotTablePath;      // programDir + "tables/mtd?.bin" (the patched copy)
    std::string nameTablePath;      // programDir + "tables/ntd?.bin"
};

// The folder beside the program that holds the table images Flash! writes:
// copies of mtdX.bin and ntdX.bin made afresh for each build and patched
// there, so that nothing Flash! does changes the owner's backed-up sectors.
inline constexpr const char* kFlashedTablesFolder = "tables";

// Writes melodies.bin (converted names, then the melodies of the slots whose
// file exists, in slot order) and patches the new slot table and both name
// tables into copies of the firmware's sector images beside the program
// (kFlashedTablesFolder); the images themselves are only read. Refuses,
// before writing anything, a name over kMaxNameBytes and an image that would
// start below 0x16E0000; a sector image that is missing, shorter than its
// tables or longer than one 64 KB sector is an error too.
Status buildFlashFiles(const Catalogue& catalogue, const stock::FirmwareProfile& firmware,
                       FileSystem& fs, const std::string& programDir, ImageBuild& out);

}  // namespace melodies
