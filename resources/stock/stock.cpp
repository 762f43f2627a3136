#include "stock/stock.hpp"

#include <algorithm>

namespace stock {

const FirmwareProfile* profile(int index) {
    if (index < 0 || index >= kFirmwareCount) return nullptr;
    return &kProfiles[static_cast<std::size_t>(index)];
}

const FirmwareProfile* profileByVersion(std::string_view version) {
    for (const auto& p : kProfiles)
        if (version == p.version) return &p;
    return nullptr;
}

const char* defaultName(int slot) {
    if (slot < 1 || slot > kSlotCount) return "";
    return kDefaultNames[static_cast<std::size_t>(slot - 1)];
}

std::uint32_t stockLength(int slot) {
    if (slot < 1 || slot > kSlotCount) return 0;
    return kStockLengths[static_cast<std::size_t>(slot - 1)];
}

int regionOrder(int slot) {
    if (slot < kJavaOpeningSlot) return slot - 1;
    if (slot == kJavaOpeningSlot) return kSlotCount - 1;
    return slot - 2;
}

int slotAtRegionPosition(int position) {
    if (position < kJavaOpeningSlot - 1) return position + 1;
    if (position == kSlotCount - 1) return kJavaOpeningSlot;
    return position + 2;
}

std::array<SlotRecord, kSlotCount> stockSlotTable(const FirmwareProfile& fw) {
    std::array<SlotRecord, kSlotCount> table{};
    std::uint32_t address = fw.regionStart;
    for (int position = 0; position < kSlotCount; ++position) {
        const int slot = slotAtRegionPosition(position);
        table[static_cast<std::size_t>(slot - 1)] = {address, stockLength(slot)};
        address += stockLength(slot);
    }
    return table;
}

std::vector<std::uint8_t> slotTableBytes(const FirmwareProfile& fw) {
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
    for (std::size_t i = 0; i < fw.nameAddresses.size(); ++i)
        putLe32(&bytes[i * 4], fw.nameAddresses[i]);
    return bytes;
}

bool holdsStandInMark(const std::uint8_t* data, std::size_t size) {
    const auto* mark = reinterpret_cast<const std::uint8_t*>(kStandInMark.data());
    return std::search(data, data + size, mark, mark + kStandInMark.size()) != data + size;
}

}  // namespace stock
