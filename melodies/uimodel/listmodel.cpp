/*
 * Fixed tab-to-slot tables and row colours. rowSlot maps a row through tabSlots, and rgbOf turns
 * the RowColour picked by rowColour into a fixed value.
 */
#include "uimodel/listmodel.hpp"

namespace ui {

namespace {

std::vector<int> range(int first, int last) {
    std::vector<int> v;
    // Inclusive at both ends: range(1, 38) gives 38 slots.
    for (int s = first; s <= last; ++s) v.push_back(s);
    return v;
}

std::vector<int> concat(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

const std::vector<int>& tabSlots(int tab) {
    // Built once, on the first call. In tab 2, rows 0–10 hold slots 56–66 and rows 11–20 hold
    // slots 86–95.
    static const std::vector<int> tabs[kTabCount] = {
        range(1, 38),
        range(96, 109),
        concat(range(56, 66), range(86, 95)),
        concat(range(45, 49), {53, 55}),
    };
    static const std::vector<int> none;
    // An unknown tab gets an empty list, which also makes rowSlot return 0.
    if (tab < 0 || tab >= kTabCount) return none;
    return tabs[tab];
}

int rowSlot(int tab, int row) {
    const auto& slots = tabSlots(tab);
    if (row < 0 || row >= static_cast<int>(slots.size())) return 0;
    return slots[static_cast<std::size_t>(row)];
}

RowColour rowColour(int tab, bool changed, bool renamed, bool selected) {
    RowColour c = RowColour::Window;
    if (tab == kTabMelodies) {
        if (changed && renamed) c = RowColour::Aqua;
        else if (changed) c = RowColour::Lime;
        else if (renamed) c = RowColour::Yellow;
    } else if (changed) {
        c = RowColour::Lime;
    }
    // A selected row turns silver if it was uncoloured and white if it was coloured, so its own
    // colour does not show while selected.
    if (selected) c = c == RowColour::Window ? RowColour::Silver : RowColour::White;
    return c;
}

std::uint32_t rgbOf(RowColour colour) {
    switch (colour) {
    case RowColour::Lime: return 0x00FF00;
    case RowColour::Yellow: return 0xFFFF00;
    case RowColour::Aqua: return 0x00FFFF;
    case RowColour::Silver: return 0xC0C0C0;
    case RowColour::White: return 0xFFFFFF;
    case RowColour::Window: break;
    }
    // Window has no fixed colour.
    return 0xFFFFFFFF;
}

}  // namespace ui
