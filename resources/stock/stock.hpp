// Facts about the phone and its three supported firmware versions that every
// part of the suite shares: slot numbering, default names, stock melody
// lengths, the firmware profiles and the stock slot and name tables.
//
// Portable: no platform headers. Slots are numbered 1..114 in every public
// function; arrays are indexed by slot - 1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stock {

inline constexpr int kSlotCount = 114;       // replaceable sound positions
inline constexpr int kNamedSlots = 38;       // slots 1..38 carry a name in the phone
inline constexpr int kFirmwareCount = 3;
inline constexpr int kJavaOpeningSlot = 53;  // stored last in the stock region

// Phone flash map.
inline constexpr std::uint32_t kFlashBase = 0x1000000;
inline constexpr std::uint32_t kFlashSize = 0x1000000;  // 16 MiB, 0x1000000..0x1FFFFFF
inline constexpr std::uint32_t kMelodyAreaTop = 0x800000;  // offset from kFlashBase
inline constexpr std::uint32_t kSlotTableSector = 0x16D0000;
inline constexpr std::uint32_t kNameTableSector = 0x13F0000;
inline constexpr std::uint32_t kPatchAddress = 0x1140000;
inline constexpr std::uint32_t kSectorImageSize = 0x10000;  // the shipped sector images
inline constexpr std::uint32_t kMelodyBlock = 65536;        // melody rounding unit
inline constexpr std::uint32_t kMelodyBudgetKb = 1152;      // shared with the Java area
// Lowest address a melody image may start at: the budget ends the slot-table sector.
inline constexpr std::uint32_t kLowestImageAddress = 0x16E0000;

inline constexpr std::uint32_t kStockRegionLength = 578578;
inline constexpr std::size_t kSlotTableBytes = kSlotCount * 8;    // 912
inline constexpr std::size_t kNameTableBytes = kNamedSlots * 4;   // 152
inline constexpr std::size_t kVersionTextLength = 9;

// Reading the flash through the boot ROM (flashread): one 32-bit word a
// memory read at 38400 bit/s, command, reply and the boot ROM's turnaround
// about 9.5 ms a word (measured against the simulated phone's real line
// times): 2.6 minutes for 64 KB. The one estimate flashread and the melody
// manager say.
inline constexpr std::uint32_t kBootRomWordMicros = 9500;
// "under a minute", "about 10 minutes": the time to read `bytes` that way.
std::string bootRomReadingText(std::uint64_t bytes);
// A backup of `blocks` melody area blocks reads them, the two table sectors
// and the patch sector: (blocks + 3) x 64 KB.
inline constexpr std::uint64_t backupBytes(int blocks) {
    return static_cast<std::uint64_t>(blocks + 3) * kSectorImageSize;
}

extern const std::array<const char*, kSlotCount> kDefaultNames;
extern const std::array<std::uint32_t, kSlotCount> kStockLengths;

struct FirmwareProfile {
    int index;                     // the settings window's firmware choice
    const char* version;           // "C100XEDA2", ...
    const char* slotTableResource; // RT_RCDATA name in melodies.exe
    const char* nameTableResource;
    const char* slotTableFile;     // sector image beside the program
    const char* nameTableFile;
    const char* patchFile;         // large-melody patch
    std::uint32_t slotTableOffset;        // within the slot table file
    std::uint32_t nameTableOffset;        // first name table, within the name table file
    std::uint32_t nameTableGap;           // from the end of the first table to the second
    std::uint32_t secondNameTableOffset;  // nameTableOffset + 152 + gap
    std::uint32_t regionStart;     // flash address of the stock melody region (slot 1)
    std::uint32_t versionDumpOffset;  // where a dump carries the version text; 0: not recognised
    std::array<std::uint32_t, kNamedSlots> nameAddresses;  // stock name strings
};

extern const std::array<FirmwareProfile, kFirmwareCount> kProfiles;

// Profile by settings index 0..2; nullptr for anything else.
const FirmwareProfile* profile(int index);
// Profile whose version text equals `version`; nullptr when none does.
const FirmwareProfile* profileByVersion(std::string_view version);

// Firmware recognition, the one rule that the dump extraction, flashread and
// the pre-flash check share: the firmware whose version text lies at its
// known place (C100XEDB2 is tried before C100XEDD1); nullptr when none does.
// C100XEDA2 has no known place and is never recognised. `read` gives the
// bytes at a flash address, fewer (or none) where there are none.
using FlashReader = std::function<std::string(std::uint32_t address, std::size_t length)>;
const FirmwareProfile* recogniseFirmware(const FlashReader& read);

// Whether two table sector images (the slot table sector at 0x16D0000 and
// the name table sector at 0x13F0000) hold the firmware's tables where it
// keeps them: 114 slot records and both name tables pointing into the flash.
// False with the reason otherwise (sectors of another firmware, erased
// sectors), so that nothing patches tables that are not there.
bool tablesInPlace(const FirmwareProfile& fw, const std::uint8_t* slotSector, std::size_t slotSize,
                   const std::uint8_t* nameSector, std::size_t nameSize, std::string& why);

struct SlotRecord {
    std::uint32_t address;  // flash address (0x01000000 + offset)
    std::uint32_t length;   // bytes
    friend bool operator==(const SlotRecord&, const SlotRecord&) = default;
};

// Default name of slot 1..114.
const char* defaultName(int slot);
// Stock length of slot 1..114.
std::uint32_t stockLength(int slot);
// Position of slot 1..114 in the stock melody region (0-based): 1..52, 54..114, 53.
int regionOrder(int slot);
// Slot stored at region position 0..113.
int slotAtRegionPosition(int position);

// The stock slot table: melodies back to back from the region start in region order.
std::array<SlotRecord, kSlotCount> stockSlotTable(const FirmwareProfile& fw);
// The tables as the raw little-endian bytes of the resources "MTD?" (912) and "MTND?" (152).
std::vector<std::uint8_t> slotTableBytes(const FirmwareProfile& fw);
std::vector<std::uint8_t> nameTableBytes(const FirmwareProfile& fw);

// The mark of the stand-in firmware data (firmware/): every stand-in sector
// image and patch file carries this text, zero-terminated, at
// kStandInMarkOffset of its 64 KiB sector, and the stand-in dumps carry it
// there in those three sectors. No table and nothing the phone reads lies
// there. A file that holds it was made for the simulated phone: written into
// a real phone it would replace the phone's own sector with invented content.
inline constexpr std::string_view kStandInMark = "C100 SUITE STAND-IN, FOR THE SIMULATED PHONE ONLY";
inline constexpr std::uint32_t kStandInMarkOffset = 0x40;
// Whether the bytes hold the stand-in mark anywhere.
bool holdsStandInMark(const std::uint8_t* data, std::size_t size);

// Little-endian helpers for the tables.
inline void putLe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline std::uint32_t getLe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

}  // namespace stock
