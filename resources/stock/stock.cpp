/*
 * Looks up firmware profiles and derives the stock slot and name tables from the constant data.
 * Slots are numbered from 1. regionOrder and slotAtRegionPosition map between slots and positions
 * in the stock region, where slot kJavaOpeningSlot comes last. stockSlotTable lays the melodies
 * back to back in that order, and slotTableBytes serialises the result. recogniseFirmware and
 * tablesInPlace check flash contents against a profile.
 */
#include "stock/stock.hpp"

#include <algorithm>
#include <cstdio>

namespace stock {

const FirmwareProfile* profile(int index) {
    // An index outside 0..kFirmwareCount-1 gives nullptr instead of reading past the array.
    if (index < 0 || index >= kFirmwareCount) return nullptr;
    return &kProfiles[static_cast<std::size_t>(index)];
}

const FirmwareProfile* profileByVersion(std::string_view version) {
    // Exact text comparison; the first profile that matches is returned.
    for (const auto& p : kProfiles)
        if (version == p.version) return &p;
    return nullptr;
}

const FirmwareProfile* recogniseFirmware(const FlashReader& read) {
    // Profiles are tried in array order, and each version text is looked for only at its own
    // profile's offset.
    for (const auto& fw : kProfiles) {
        // An offset of 0 marks a profile with no known place, and that profile is skipped.
        if (fw.versionDumpOffset == 0) continue;
        // A reader that returns fewer than kVersionTextLength bytes can never equal a full version
        // text, so a short dump is not recognised.
        if (read(kFlashBase + fw.versionDumpOffset, kVersionTextLength) == fw.version) return &fw;
    }
    return nullptr;
}

bool tablesInPlace(const FirmwareProfile& fw, const std::uint8_t* slotSector, std::size_t slotSize,
                   const std::uint8_t* nameSector, std::size_t nameSize, std::string& why) {
    // The melody image, and so every melody, lies within the melody budget.
    constexpr std::uint32_t kLongestMelody = kMelodyBudgetKb * 1024;
    constexpr std::uint64_t kFlashEnd = std::uint64_t(kFlashBase) + kFlashSize;
    auto inFlash = [](std::uint32_t a) { return a >= kFlashBase && a < kFlashEnd; };
    // Both sizes are checked before any read, so every record and both name tables lie inside the
    // buffers. Only the second name table's end is tested, since it lies after the first.
    if (slotSize < fw.slotTableOffset + kSlotTableBytes || nameSize < fw.secondNameTableOffset + kNameTableBytes) {
        why = "the sectors are too short";
        return false;
    }
    char text[120];
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        // Each slot record is 8 bytes: a little-endian address, then a length.
        const std::uint8_t* r = slotSector + fw.slotTableOffset + 8 * (slot - 1);
        const std::uint32_t address = getLe32(r);
        const std::uint32_t length = getLe32(r + 4);
        // A record fails when its address lies outside the flash, when it is empty, when it is
        // longer than 1152 x 1024 = 1179648 bytes, or when it runs past 0x2000000. The 64-bit sum
        // keeps address + length from wrapping.
        if (!inFlash(address) || length == 0 || length > kLongestMelody ||
            static_cast<std::uint64_t>(address) + length > kFlashEnd) {
            std::snprintf(text, sizeof text, "slot %d's record (0x%08lX, %lu bytes) points outside the flash", slot,
                          static_cast<unsigned long>(address), static_cast<unsigned long>(length));
            why = text;
            return false;
        }
    }
    // Both name tables must hold kNamedSlots 4-byte addresses inside the flash. Only the addresses
    // are checked, never the strings they point to.
    for (std::uint32_t table : {fw.nameTableOffset, fw.secondNameTableOffset}) {
        for (int n = 1; n <= kNamedSlots; ++n) {
            const std::uint32_t address = getLe32(nameSector + table + 4 * (n - 1));
            if (!inFlash(address)) {
                std::snprintf(text, sizeof text, "the name of slot %d lies at 0x%08lX, outside the flash", n,
                              static_cast<unsigned long>(address));
                why = text;
                return false;
            }
        }
    }
    return true;
}

std::string bootRomReadingText(std::uint64_t bytes) {
    // Rounds up to whole words and then whole seconds. For 65536 bytes: 16384 words x 9500 us =
    // 155.648 s, rounded up to 156 s, and (156 + 30) / 60 = 3 gives "about 3 minutes".
    const std::uint64_t words = (bytes + 3) / 4;
    const std::uint64_t seconds = (words * kBootRomWordMicros + 999999) / 1000000;
    if (seconds < 60) return "under a minute";
    return "about " + std::to_string((seconds + 30) / 60) + " minutes";
}

const char* defaultName(int slot) {
    // An out-of-range slot gives an empty string, not nullptr.
    if (slot < 1 || slot > kSlotCount) return "";
    return kDefaultNames[static_cast<std::size_t>(slot - 1)];
}

std::uint32_t stockLength(int slot) {
    // An out-of-range slot gives length 0.
    if (slot < 1 || slot > kSlotCount) return 0;
    return kStockLengths[static_cast<std::size_t>(slot - 1)];
}

int regionOrder(int slot) {
    // Slots below 53 keep their order, slot 53 moves to the last position, 113, and later slots
    // shift down by one, so slot 54 is position 52.
    if (slot < kJavaOpeningSlot) return slot - 1;
    if (slot == kJavaOpeningSlot) return kSlotCount - 1;
    return slot - 2;
}

int slotAtRegionPosition(int position) {
    // Inverse of regionOrder: positions 0..51 are slots 1..52, position 113 is slot 53, and
    // positions 52..112 are slots 54..114.
    if (position < kJavaOpeningSlot - 1) return position + 1;
    if (position == kSlotCount - 1) return kJavaOpeningSlot;
    return position + 2;
}

std::array<SlotRecord, kSlotCount> stockSlotTable(const FirmwareProfile& fw) {
    std::array<SlotRecord, kSlotCount> table{};
    // Addresses accumulate in region order while records are stored by slot. Slot 53 therefore
    // starts at regionStart + kStockRegionLength - 1261.
    std::uint32_t address = fw.regionStart;
    for (int position = 0; position < kSlotCount; ++position) {
        const int slot = slotAtRegionPosition(position);
        table[static_cast<std::size_t>(slot - 1)] = {address, stockLength(slot)};
        address += stockLength(slot);
    }
    return table;
}

std::vector<std::uint8_t> slotTableBytes(const FirmwareProfile& fw) {
    // 912 bytes, with slot n's record at offset 8 x (n - 1): slot order, not region order.
    std::vector<std::uint8_t> bytes(kSlotTableBytes);
    const auto table = stockSlotTable(fw);
    for (std::size_t i = 0; i < table.size(); ++i) {
        putLe32(&bytes[i * 8], table[i].address);
        putLe32(&bytes[i * 8 + 4], table[i].length);
    }
    return bytes;
}

std::vector<std::uint8_t> nameTableBytes(const FirmwareProfile& fw) {
    std::vector<std::uint8_t> bytes(kNameTableBytes);
    // 38 addresses of 4 bytes fill all 152 bytes of the table.
    for (std::size_t i = 0; i < fw.nameAddresses.size(); ++i)
        putLe32(&bytes[i * 4], fw.nameAddresses[i]);
    return bytes;
}

bool holdsStandInMark(const std::uint8_t* data, std::size_t size) {
    const auto* mark = reinterpret_cast<const std::uint8_t*>(kStandInMark.data());
    // Searches the whole range, not only kStandInMarkOffset, and the terminating zero is not part
    // of the match. An empty range gives false.
    return std::search(data, data + size, mark, mark + kStandInMark.size()) != data + size;
}

}  // namespace stock
