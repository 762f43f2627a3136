// What the windows show, as tables: tab contents, row colours, the
// browser's folders and files, port names.
#include "ui/listmodel.hpp"
#include "ui/portlist.hpp"

#include <gtest/gtest.h>

#include "stock/stock.hpp"

namespace ui {
namespace {

// Checks the helpers behind the windows' tables against fixed case tables. It covers which stock
// slots each tab lists and in what row order, and the colour a row takes from its tab and its
// slot's flags. It also covers how a port name becomes a number, which folders and files the
// browser lists, and how the port list merges registered names, friendly names and the stored
// choice. Each test walks its own case array and tags failures with the case's key.
TEST(Tabs, ShowTheirSlotsInRowOrder) {
    struct Case {
        int tab;
        std::size_t rows;
        // Only some rows are sampled, with pairs on both sides of a jump in slot numbers: Sms rows
        // 10 and 11 give slots 66 and 86, so rows stay dense while slots skip.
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
        // An ASSERT here stops the case before front() and back() could be read on an empty list.
        ASSERT_EQ(slots.size(), c.rows);
        for (auto [row, slot] : c.rowToSlot) EXPECT_EQ(rowSlot(c.tab, row), slot) << row;
        EXPECT_STREQ(stock::defaultName(slots.front()), c.firstName);
        EXPECT_STREQ(stock::defaultName(slots.back()), c.lastName);
        // Both one past the last row and -1 give 0, so out-of-range rows yield 0 on either side.
        EXPECT_EQ(rowSlot(c.tab, static_cast<int>(c.rows)), 0);
        EXPECT_EQ(rowSlot(c.tab, -1), 0);
    }
}

TEST(Rows, TakeTheirColourFromTheirOwnSlotState) {
    struct Case {
        int tab;
        // The tab counts as well as the flags: a rename on kTabSms leaves the row at Window.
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
    // On the Melodies tab, selected plus any change gives White and selected alone gives Silver.
    // Unselected rows give changed Lime, renamed Yellow and both Aqua.
    for (const auto& c : cases)
        EXPECT_EQ(rowColour(c.tab, c.changed, c.renamed, c.selected), c.expected)
            << c.tab << c.changed << c.renamed << c.selected;
    // Only these five colours are pinned to 0xRRGGBB values; Window is not checked here.
    EXPECT_EQ(rgbOf(RowColour::Lime), 0x00FF00u);
    EXPECT_EQ(rgbOf(RowColour::Yellow), 0xFFFF00u);
    EXPECT_EQ(rgbOf(RowColour::Aqua), 0x00FFFFu);
    EXPECT_EQ(rgbOf(RowColour::Silver), 0xC0C0C0u);
    EXPECT_EQ(rgbOf(RowColour::White), 0xFFFFFFu);
}

TEST(Ports, EveryDigitOfTheNumberCounts) {
    struct Case {
        const char* text;
        // value_or(0) makes a refused name and a number of 0 alike. Accepted numbers here run 1 to
        // 256, the prefix matches without case, and a leading zero, a trailing space or a trailing
        // letter all give 0.
        int port;  // 0: ignored
    } cases[] = {
        {"COM1", 1},   {"COM3", 3},    {"COM6", 6},     {"com2", 2},   {"COM7", 7},  {"COM0", 0},
        {"COM10", 10}, {"COM12", 12},  {"COM256", 256}, {"COM257", 0}, {"COM012", 0}, {"COM1X", 0},
        {"COM1 ", 0},  {"\\Device\\Serial0", 0}, {"", 0}, {"LPT1", 0}, {"COM", 0}, {"COM99999", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(portFromName(c.text).value_or(0), c.port) << c.text;
}

TEST(Browser, LeavesOutTheFloppyAndWhatIsNeitherMelodyNorSong) {
    // Only the floppy root is hidden; a folder below it still shows.
    EXPECT_FALSE(treeShowsFolder("A:\\"));
    EXPECT_TRUE(treeShowsFolder("A:\\music\\"));
    EXPECT_TRUE(treeShowsFolder("C:\\"));
    struct Case {
        const char* name;
        bool folder;
        // A folder is never listed, even with a melody extension. For files the last extension
        // decides, without case, so "tune.mid.txt" is left out.
        bool listed;
    } cases[] = {
        {"tune.MMF", false, true}, {"tune.mmf", false, true},  {"dir.mmf", true, false},  {"mmf", false, false},
        {"tune.mid", false, true}, {"TUNE.MIDI", false, true}, {"tune.wav", false, true}, {"tune.Mp3", false, true},
        {"dir.mid", true, false},  {"tune.ogg", false, false}, {"tune.mid.txt", false, false}, {"mid", false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(listShowsFile(c.name, c.folder), c.listed) << c.name;
}

}  // namespace
}  // namespace ui

namespace {

TEST(Ports, TheListOffersEveryRegisteredPortOnce) {
    using ui::PortChoice;
    // COM12 appears twice and LPT1 is no COM port; each expected list holds COM12 once and no
    // LPT1.
    const std::vector<std::string> registered = {"COM12", "COM1", "LPT1", "COM3", "COM12", "COM10"};
    const std::map<int, std::string> friendly = {{12, "USB Serial Port (COM12)"},
                                                 {3, "Communications Port"}};
    struct Case {
        int chosen;
        // An unregistered choice (2) is slotted in by number as "(not connected)" with false. A
        // registered choice (12) or 0 adds nothing.
        std::vector<PortChoice> expected;
    } cases[] = {
        // In number order, friendly names where there are some, the port
        // name added where the friendly name lacks it.
        {2, {{1, "COM1", true}, {2, "COM2 (not connected)", false}, {3, "Communications Port (COM3)", true},
             {10, "COM10", true}, {12, "USB Serial Port (COM12)", true}}},
        {12, {{1, "COM1", true}, {3, "Communications Port (COM3)", true}, {10, "COM10", true},
              {12, "USB Serial Port (COM12)", true}}},
        {0, {{1, "COM1", true}, {3, "Communications Port (COM3)", true}, {10, "COM10", true},
             {12, "USB Serial Port (COM12)", true}}},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::portChoices(registered, friendly, c.chosen), c.expected) << c.chosen;
    // No ports at all: only the stored choice, shown as absent.
    EXPECT_EQ(ui::portChoices({}, {}, 14), (std::vector<PortChoice>{{14, "COM14 (not connected)", false}}));
    EXPECT_TRUE(ui::portChoices({}, {}, 0).empty());
}

}  // namespace
