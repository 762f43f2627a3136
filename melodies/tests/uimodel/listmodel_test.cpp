// The slot list as the main window shows it, as tables: tab contents and
// row colours.
#include "uimodel/listmodel.hpp"

#include <gtest/gtest.h>

#include "stock/stock.hpp"

namespace ui {
namespace {

// Rows map to slots through a table, not a fixed offset: melodies run from slot 1 to slot 38 and
// keys from 96 to 109 without gaps. The SMS tab jumps from slot 66 at row 10 to slot 86 at row 11.
// The other tab jumps from 49 at row 4 to 53 at row 5, then to 55 at row 6.
TEST(Tabs, ShowTheirSlotsInRowOrder) {
    struct Case {
        int tab;
        std::size_t rows;
        std::vector<std::pair<int, int>> rowToSlot;  // row, slot
        const char* firstName;
        const char* lastName;
    } cases[] = {
        {kTabMelodies, 38, {{0, 1}, {37, 38}}, "Arabesque", "Cat"},
        {kTabKeys, 14, {{0, 96}, {13, 109}}, "Cool[123]", "Piano[0]"},
        {kTabSms, 21, {{0, 56}, {10, 66}, {11, 86}, {20, 95}}, "SmsFull", "ChordLow"},
        {kTabOther, 7, {{0, 45}, {4, 49}, {5, 53}, {6, 55}}, "PowerOn", "BatteryLow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        const auto& slots = tabSlots(c.tab);
        ASSERT_EQ(slots.size(), c.rows);
        for (auto [row, slot] : c.rowToSlot) EXPECT_EQ(rowSlot(c.tab, row), slot) << row;
        EXPECT_STREQ(stock::defaultName(slots.front()), c.firstName);
        EXPECT_STREQ(stock::defaultName(slots.back()), c.lastName);
        // A row one past the end, and row -1, both answer slot 0 rather than a neighbouring slot.
        EXPECT_EQ(rowSlot(c.tab, static_cast<int>(c.rows)), 0);
        EXPECT_EQ(rowSlot(c.tab, -1), 0);
    }
}

// Selection outweighs edits: selected alone is Silver, and selected with any change is White.
// Unselected, a change gives Lime, a rename Yellow, and both Aqua. Off the melody tab, renames are
// ignored: the SMS tab stays Window on a rename alone, and the other tab shows Lime even when
// renamed too.
TEST(Rows, TakeTheirColourFromTheirOwnSlotState) {
    struct Case {
        int tab;
        bool changed, renamed, selected;
        RowColour expected;
    } cases[] = {
        {kTabMelodies, false, false, false, RowColour::Window},
        {kTabMelodies, true, false, false, RowColour::Lime},
        {kTabMelodies, false, true, false, RowColour::Yellow},
        {kTabMelodies, true, true, false, RowColour::Aqua},
        {kTabMelodies, false, false, true, RowColour::Silver},
        {kTabMelodies, true, false, true, RowColour::White},
        {kTabMelodies, false, true, true, RowColour::White},
        {kTabMelodies, true, true, true, RowColour::White},
        {kTabKeys, true, false, false, RowColour::Lime},
        {kTabSms, false, true, false, RowColour::Window},  // no names off the first tab
        {kTabOther, true, true, false, RowColour::Lime},
        {kTabOther, false, false, true, RowColour::Silver},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rowColour(c.tab, c.changed, c.renamed, c.selected), c.expected)
            << c.tab << c.changed << c.renamed << c.selected;
    // These values are in 0xRRGGBB order: Yellow, red plus green, is 0xFFFF00, and Aqua, green
    // plus blue, is 0x00FFFF.
    EXPECT_EQ(rgbOf(RowColour::Lime), 0x00FF00u);
    EXPECT_EQ(rgbOf(RowColour::Yellow), 0xFFFF00u);
    EXPECT_EQ(rgbOf(RowColour::Aqua), 0x00FFFFu);
    EXPECT_EQ(rgbOf(RowColour::Silver), 0xC0C0C0u);
    EXPECT_EQ(rgbOf(RowColour::White), 0xFFFFFFu);
}

}  // namespace
}  // namespace ui
