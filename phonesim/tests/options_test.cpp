/*
 * Checks parseOptions against a table of command lines, each given without the program name, then
 * checks the values that one accepted line stores in Options.
 */
#include "options.hpp"

#include <gtest/gtest.h>

using namespace phonesim;

// --help passes without the otherwise required --link and --flash. A fault's value must be a whole
// number, drop needs at least 1 and error needs a non-empty command, while a bare ram-fail is
// accepted.
TEST(Options, CommandLines) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::string error;  // a part of the message
    } cases[] = {
        {{"--link", "/tmp/l", "--flash", "f.bin"}, true, ""},
        {{"--help"}, true, ""},
        {{"--link", "/tmp/l"}, false, "--link and --flash are required"},
        {{"--link", "/tmp/l", "--flash"}, false, "--flash needs a value"},
        {{"--link", "/tmp/l", "--flash", "f", "--bogus"}, false, "unknown option \"--bogus\""},
        {{"--link", "l", "--flash", "f", "--fault", "silent=2", "--fault", "garbage=1", "--fault", "drop=9",
          "--fault", "error=AT##E", "--fault", "ram-fail", "--fault", "slow-erase=10"},
         true, ""},
        {{"--link", "l", "--flash", "f", "--fault", "silent"}, false, "silent needs a whole number"},
        {{"--link", "l", "--flash", "f", "--fault", "drop=0"}, false, "at least 1"},
        {{"--link", "l", "--flash", "f", "--fault", "drop=x"}, false, "whole number"},
        {{"--link", "l", "--flash", "f", "--fault", "error="}, false, "error needs"},
        {{"--link", "l", "--flash", "f", "--fault", "melt"}, false, "unknown fault \"melt\""},
        {{"--link", "l", "--flash", "f", "--firmware", "C100XEDZ9"}, false, "unknown firmware"},
        {{"--link", "l", "--flash", "f", "--identity", "ITEST.1"}, false, "without \".\""},
        {{"--link", "l", "--flash", "f", "--speed-check", "loose"}, false, "strict or warn"},
        {{"--link", "l", "--flash", "f", "--idle-reset", "-1"}, false, "--idle-reset"},
    };
    for (const Case& c : cases) {
        Options o;
        std::string error;
        // The message is checked only for refused lines, and only for containing the expected
        // text.
        EXPECT_EQ(parseOptions(c.args, o, error), c.ok) << testing::PrintToString(c.args);
        if (!c.ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
    Options o;
    std::string error;
    // ram-fail=2 sets two failures, a bare slow-erase sets sectorErase to 3'000'000, warn turns
    // strictSpeed off, and an idle-reset of 0 is accepted.
    ASSERT_TRUE(parseOptions({"--link", "l", "--flash", "f", "--fault", "ram-fail=2", "--fault", "slow-erase",
                              "--timing", "--speed-check", "warn", "--idle-reset", "0"},
                             o, error));
    EXPECT_EQ(o.phone.faults.ramFailures, 2);
    EXPECT_EQ(o.phone.faults.sectorErase, 3'000'000);
    EXPECT_TRUE(o.phone.timing);
    EXPECT_FALSE(o.phone.strictSpeed);
    EXPECT_EQ(o.phone.idleReset, 0);
}
