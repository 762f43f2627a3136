// The melody list's rules as tables: tab contents, row colours, drop and
// rename decisions, port names.
#include "ui/listmodel.hpp"

#include <gtest/gtest.h>

#include "stock/stock.hpp"

namespace ui {
namespace {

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
        EXPECT_EQ(rowSlot(c.tab, static_cast<int>(c.rows)), 0);
        EXPECT_EQ(rowSlot(c.tab, -1), 0);
        // The other tabs find a row's slot by its text; both ways agree.
        if (c.tab != kTabMelodies) {
            for (std::size_t r = 0; r < slots.size(); ++r)
                EXPECT_EQ(slotByDefaultName(stock::defaultName(slots[r])), slots[r]);
        }
    }
}

TEST(Tabs, DefaultNamesAreFoundWithoutRegardToCase) {
    EXPECT_EQ(slotByDefaultName("piano[0]"), 109);
    EXPECT_EQ(slotByDefaultName("SMSFULL"), 56);
    EXPECT_EQ(slotByDefaultName("My Tune"), 0);
}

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
    EXPECT_EQ(rgbOf(RowColour::Lime), 0x00FF00u);
    EXPECT_EQ(rgbOf(RowColour::Yellow), 0xFFFF00u);
    EXPECT_EQ(rgbOf(RowColour::Aqua), 0x00FFFFu);
    EXPECT_EQ(rgbOf(RowColour::Silver), 0xC0C0C0u);
    EXPECT_EQ(rgbOf(RowColour::White), 0xFFFFFFu);
}

TEST(Drop, NameComesFromTheFileName) {
    EXPECT_EQ(nameFromFile("C:\\tunes\\My_Tune.mmf"), "My Tune");
    EXPECT_EQ(nameFromFile("Z:/a_b/__x_.MMF"), "  x ");
    EXPECT_EQ(nameFromFile("C:\\t\\a.mmf"), "a");
    EXPECT_EQ(nameFromFile("C:\\t\\.mmf"), "");
}

TEST(Rename, EmptyOrDefaultTextClearsTheCustomName) {
    struct Case {
        const char* typed;
        const char* custom;
        const char* row;
    } cases[] = {
        {"", "", "Jungle"},
        {"Jungle", "", "Jungle"},
        {"jungle", "jungle", "jungle"},  // case counts
        {"Forest", "Forest", "Forest"},
    };
    for (const auto& c : cases) {
        const Rename r = renameTo(c.typed, "Jungle");
        EXPECT_EQ(r.customName, c.custom) << c.typed;
        EXPECT_EQ(r.rowText, c.row) << c.typed;
    }
}

TEST(SizeHint, ShowsKilobytesAndThePath) {
    EXPECT_EQ(sizeHintText(120 * 1024 + 5, "C:\\a.mmf"), "120 KB C:\\a.mmf");
    EXPECT_EQ(sizeHintText(0, ""), "");
    EXPECT_EQ(sizeHintText(1023, ""), "");
    EXPECT_EQ(sizeHintText(1024, ""), "1 KB ");
    EXPECT_EQ(sizeHintText(0, "C:\\a.mmf"), "0 KB C:\\a.mmf");
}

TEST(Ports, OnlyComOneToSixCount) {
    struct Case {
        const char* text;
        int port;  // 0: ignored
    } cases[] = {
        {"COM1", 1}, {"COM3", 3}, {"COM6", 6}, {"com2", 2}, {"COM7", 0}, {"COM0", 0},
        {"COM10", 0}, {"COM12", 0}, {"\\Device\\Serial0", 0}, {"", 0}, {"LPT1", 0}, {"COM", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(portFromName(c.text).value_or(0), c.port) << c.text;
}

TEST(Settings, StoredChoicesOutsideTheGroupFallBackToTheFirst) {
    EXPECT_EQ(validChoice(2, 3), 2);
    EXPECT_EQ(validChoice(3, 3), 0);
    EXPECT_EQ(validChoice(-1, 6), 0);
    EXPECT_EQ(validChoice(5, 6), 5);
    EXPECT_EQ(validChoice(1, 2), 1);
    EXPECT_EQ(validChoice(4000000000LL, 2), 0);
}

TEST(Browser, LeavesOutTheFloppyAndNonMelodies) {
    EXPECT_FALSE(treeShowsFolder("A:\\"));
    EXPECT_TRUE(treeShowsFolder("A:\\music\\"));
    EXPECT_TRUE(treeShowsFolder("C:\\"));
    EXPECT_TRUE(listShowsFile("tune.MMF", false));
    EXPECT_TRUE(listShowsFile("tune.mmf", false));
    EXPECT_FALSE(listShowsFile("dir.mmf", true));
    EXPECT_FALSE(listShowsFile("tune.mid", false));
    EXPECT_FALSE(listShowsFile("mmf", false));
}

TEST(Preview, ReplacementFileWinsOverTheExtractedMelody) {
    EXPECT_EQ(previewCandidate(true, "C:\\p\\", "Jungle", ""), "C:\\p\\FWMEL\\Jungle.mmf");
    EXPECT_EQ(previewCandidate(true, "C:\\p\\", "Jungle", "D:\\x.mmf"), "D:\\x.mmf");
    EXPECT_EQ(previewCandidate(false, "C:\\p\\", "Jungle", ""), "");
    EXPECT_EQ(previewCandidate(false, "C:\\p\\", "Jungle", "D:\\x.mmf"), "D:\\x.mmf");
}

}  // namespace
}  // namespace ui
