/*
 * Holds the slot catalogue in an array of Slot records and answers the Workspace calls from it
 * alone. drop judges a file against the room left beside the other slots' melodies and records it
 * only when it is accepted. It then calls refreshStatus, which rebuilds the status line and the
 * rounded size that roundedKb returns.
 */
#include "ui/memworkspace.hpp"

#include <cstdio>
#include <filesystem>

#include "workspace/workspace.hpp"
#include "ui/listmodel.hpp"
#include "stock/stock.hpp"

namespace ui {

std::string MemoryWorkspace::defaultName(int slot) const { return stock::defaultName(slot); }

// Slot 1 maps to index 0. Any other number yields none_, which is cleared first, so a write to it
// touches no real slot.
MemoryWorkspace::Slot& MemoryWorkspace::at(int slot) {
    if (slot < 1 || slot > stock::kSlotCount) return none_ = Slot{};
    return slots_[static_cast<std::size_t>(slot - 1)];
}

const MemoryWorkspace::Slot& MemoryWorkspace::at(int slot) const {
    if (slot < 1 || slot > stock::kSlotCount) return none_;
    return slots_[static_cast<std::size_t>(slot - 1)];
}

Workspace::DropResult MemoryWorkspace::drop(int slot, const std::string& path, bool nameIt) {
    DropResult r;
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // A failed size lookup or a failed open ends the drop with the error text, and nothing is
    // recorded.
    if (ec || !f) {
        if (f) std::fclose(f);
        r.error = "Cannot open \"" + path + "\".";
        return r;
    }
    char head[8];
    const std::size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    std::int64_t others = 0;
    for (int n = 1; n <= stock::kSlotCount; ++n) {
        const Slot& s = at(n);
        // Neither the dropped slot's old melody nor a file that no longer exists counts against
        // the room.
        if (n != slot && !s.file.empty() && std::filesystem::exists(s.file, ec)) others += s.size;
    }
    const melodies::DropResult verdict = melodies::judgeDrop(path, std::string_view(head, got),
                                                              static_cast<std::int64_t>(bytes),
                                                              melodies::roomForMelody(others, javaSize_));
    if (verdict.outcome != melodies::DropOutcome::Accepted) {
        r.error = verdict.status.message();
        return r;
    }
    r.outcome = Drop::Accepted;
    r.notice = verdict.notice();
    at(slot).size = static_cast<std::int32_t>(bytes);
    at(slot).file = path;
    if (nameIt && slot <= stock::kNamedSlots) at(slot).customName = nameFromFile(path);
    refreshStatus();
    return r;
}

StatusLine MemoryWorkspace::refreshStatus() {
    std::int32_t s = 0;
    for (const Slot& slot : slots_) {
        std::error_code ec;
        if (!slot.file.empty() && std::filesystem::exists(slot.file, ec)) s += slot.size;
    }
    // Rounds up to the next 64 KB block: 70000 bytes give r = 131072, shown as 128 KB [68 KB], and
    // a hint of 0x800000 - 131072 printed as 0x017E0000.
    const std::int32_t r = s == 0 ? 0 : (s / 65536 + 1) * 65536;
    const std::int32_t bracket = (s == 0 ? -65536 : s) / 1024;
    StatusLine line;
    line.panel0 = "Melodies size: " + std::to_string(r / 1024) + " KB [" + std::to_string(bracket) + " KB]";
    line.panel1 = "JAVA: " + std::to_string(1152 - javaSize_ / 1024 - r / 1024) + " KB";
    if (r != 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(0x800000 - r));
        line.hint = std::string("Flashing from: 0x01") + hex;
    }
    roundedKb_ = r / 1024;
    return line;
}

}  // namespace ui
