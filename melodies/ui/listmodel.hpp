// The melody list's rules, free of window types: which slots each tab shows,
// how a row maps to its slot, the row colours, and the decisions of a drop,
// a rename and the settings window's port enumeration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
// 1 + position of `text` among the 114 default names (case-insensitive, as
// the default names differ also without regard to case); 0 when none.
int slotByDefaultName(std::string_view text);

// Background of a row. Window stands for the system window colour.
enum class RowColour { Window, Lime, Yellow, Aqua, Silver, White };
RowColour rowColour(int tab, bool changed, bool renamed, bool selected);
// 0x00RRGGBB of the fixed colours (Window has none and gives 0xFFFFFFFF).
std::uint32_t rgbOf(RowColour colour);

// Custom name given by a dropped file: the name without its folder and its
// last four characters, every "_" turned into a space.
std::string nameFromFile(std::string_view path);

// Outcome of "OK" in the rename dialog.
struct Rename {
    std::string customName;  // empty: the slot shows its default name
    std::string rowText;
};
Rename renameTo(std::string_view typed, std::string_view defaultName);

// Text of the size hint over a row: size div 1024, " KB ", the file path.
// Empty when there is nothing to show ("0 KB " alone).
std::string sizeHintText(std::int32_t size, std::string_view file);

// Port number 1..6 of a registered serial port text ("COM3"); anything else
// (two-digit ports, other names) gives nothing.
std::optional<int> portFromName(std::string_view text);
// A stored radio-group index outside 0..count-1 falls back to the first choice.
int validChoice(long long stored, int count);

// The folder tree leaves out the first floppy drive "A:\" (exact path).
bool treeShowsFolder(std::string_view fullPath);
// The file list shows only ".mmf" files (extension in any case), no folders.
bool listShowsFile(std::string_view name, bool isFolder);

// The preview candidate of a double click on a slot (empty: nothing plays).
std::string previewCandidate(bool fwmelExists, const std::string& programDir,
                             std::string_view defaultName, const std::string& replacementFile);

}  // namespace ui
