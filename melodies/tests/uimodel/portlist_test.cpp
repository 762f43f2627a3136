// The serial ports the settings window offers, as tables: a port's number
// from its registered name, and the list built from the registered ports.
#include "uimodel/portlist.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace ui {
namespace {

TEST(Ports, EveryDigitOfTheNumberCounts) {
    struct Case {
        const char* text;
        int port;  // 0: ignored
    } cases[] = {
        {"COM1", 1},   {"COM3", 3},    {"COM6", 6},     {"com2", 2},   {"COM7", 7},  {"COM0", 0},
        {"COM10", 10}, {"COM12", 12},  {"COM256", 256}, {"COM257", 0}, {"COM012", 0}, {"COM1X", 0},
        {"COM1 ", 0},  {"\\Device\\Serial0", 0}, {"", 0}, {"LPT1", 0}, {"COM", 0}, {"COM99999", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(portFromName(c.text).value_or(0), c.port) << c.text;
}

}  // namespace
}  // namespace ui

namespace {

TEST(Ports, TheListOffersEveryRegisteredPortOnce) {
    using ui::PortChoice;
    const std::vector<std::string> registered = {"COM12", "COM1", "LPT1", "COM3", "COM12", "COM10"};
    const std::map<int, std::string> friendly = {{12, "USB Serial Port (COM12)"},
                                                 {3, "Communications Port"}};
    struct Case {
        int chosen;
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
