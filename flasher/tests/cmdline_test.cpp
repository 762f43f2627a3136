/*
 * Tests ToolCommand's command line: a fixed head with the port and, for fast speed, "/s:460", then
 * one "name:address" pair per added file in call order, each followed by a blank.
 */
#include "flasher/cmdline.hpp"

#include <gtest/gtest.h>

namespace flasher {
namespace {

TEST(ToolCommand, HeadPortAndSpeed) {
    EXPECT_EQ(ToolCommand(3, false).line(), "/c:0 /f:1000k_cs0.s37 /l /3 ");
    EXPECT_EQ(ToolCommand(1, true).line(), "/c:0 /f:1000k_cs0.s37 /l /1 /s:460 ");
}

TEST(ToolCommand, BareNamesAndAddressesInRunOrder) {
    ToolCommand c(2, true);
    // add returns the bare name that goes on the line; as these cases show, everything up to the
    // last backslash or colon of the path is dropped.
    EXPECT_EQ(c.add("C:\\Program Files\\c100\\mtdb.bin", "0x16D0000"), "mtdb.bin");
    EXPECT_EQ(c.add("D:ntdb.bin", "0x13F0000"), "ntdb.bin");
    EXPECT_EQ(c.add("melodies.bin", "0x16E0000"), "melodies.bin");
    EXPECT_EQ(c.line(), "/c:0 /f:1000k_cs0.s37 /l /2 /s:460 mtdb.bin:0x16D0000 ntdb.bin:0x13F0000 melodies.bin:0x16E0000 ");
}

TEST(ToolCommand, NoFileReplacesAnotherAndNoNameChangesTheCommandLine) {
    ToolCommand c(1, false);
    EXPECT_EQ(c.add("a\\x.bin", "0x1"), "x.bin");
    // These names are replaced by "file" plus the file's 1-based position: one repeating an
    // earlier name in any case, one holding a blank, an empty one, or one equal to the tool's own
    // files. A replacement that is already taken is replaced again, as file10 shows.
    EXPECT_EQ(c.add("b\\X.BIN", "0x2"), "file2.bin");       // same name, other case
    EXPECT_EQ(c.add("c\\my file.bin", "0x3"), "file3.bin");  // a blank
    EXPECT_EQ(c.add("c\\file4.bin", "0x4"), "file4.bin");
    EXPECT_EQ(c.add("c\\a:b", "0x5"), "b");
    EXPECT_EQ(c.add("d\\download.exe", "0x6"), "file6.bin");
    EXPECT_EQ(c.add("d\\1000K_CS0.S37", "0x7"), "file7.bin");
    EXPECT_EQ(c.add("e\\/c:0", "0x8"), "0");  // the bare name of that path is "0"
    EXPECT_EQ(c.add("f\\", "0x9"), "file9.bin");
    EXPECT_EQ(c.add("g\\file9.bin", "0xA"), "file10.bin");
    EXPECT_EQ(c.staged().size(), 10u);
    EXPECT_EQ(c.line(),
              "/c:0 /f:1000k_cs0.s37 /l /1 x.bin:0x1 file2.bin:0x2 file3.bin:0x3 file4.bin:0x4 b:0x5 file6.bin:0x6 "
              "file7.bin:0x7 0:0x8 file9.bin:0x9 file10.bin:0xA ");
}

TEST(ToolCommand, AnAddressThatIsNoAddressIsRefused) {
    ToolCommand c(1, false);
    // An address holding more than a hex number, or an empty one, gives an empty name and adds
    // nothing to the line.
    EXPECT_EQ(c.add("x.bin", "0x1 /s:460"), "");
    EXPECT_EQ(c.add("x.bin", ""), "");
    EXPECT_EQ(c.line(), "/c:0 /f:1000k_cs0.s37 /l /1 ");
}

}  // namespace
}  // namespace flasher
