// The slot list as the main window shows it, free of window types: which
// slots each tab lists, how a row maps to its slot, the row colours. The
// rules of the slots themselves are the workspace's.
#pragma once

#include <cstdint>
#include <vector>

namespace ui {

inline constexpr int kTabCount = 4;
inline constexpr int kTabMelodies = 0;
inline constexpr int kTabKeys = 1;
inline constexpr int kTabSms = 2;
inline constexpr int kTabOther = 3;
inline constexpr const char* kTabCaptions[kTabCount] = {"Melodies", "Keys", "SMS Sound", "Other"};

inline constexpr int kRowHeight = 13;

// Slots shown by a tab, in row order (slot numbers 1..114).
const std::vector<int>& tabSlots(int tab);
// Slot of row `row` of tab `tab` as the row painter finds it; 0 when the row
// does not exist.
int rowSlot(int tab, int row);
// Background of a row. Window stands for the system window colour.
enum class RowColour { Window, Lime, Yellow, Aqua, Silver, White };
RowColour rowColour(int tab, bool changed, bool renamed, bool selected);
// 0x00RRGGBB of the fixed colours (Window has none and gives 0xFFFFFFFF).
std::uint32_t rgbOf(RowColour colour);

}  // namespace ui
