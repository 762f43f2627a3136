// The command line, the usage text and the loader name.
#include <gtest/gtest.h>

#include <sstream>

#include "core/bootrom.hpp"
#include "core/options.hpp"

namespace {

using dl::LinkMode;
using dl::Options;
using dl::Target;

// Splits on whitespace into argv-style words; empty text gives no words, which is the first
// grammar case.
std::vector<std::string> split(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Lines are counted after the leading newline, each ending at a '\n', so 49 lines means 49
// newlines after the first, the last one ending the text.
TEST(UsageText, HasItsFortyNineLinesEachAfterALineBreak) {
    const std::string text = dl::usage_text();
    ASSERT_EQ(text.front(), '\n');
    ASSERT_EQ(text.substr(text.size() - 1), "\n");
    std::vector<std::string> lines;
    std::string cur;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += text[i];
        }
    }
    ASSERT_EQ(lines.size(), 49u);
    EXPECT_EQ(lines[0], "Command line syntax:");
    EXPECT_EQ(lines[1], "USAGE : download {filename[:addr]} [/[1-2]] [/t:[qd5|r27]] [/[w|d]]");
    EXPECT_EQ(lines[8], "        /[1-9]   : download using one of COM1-COM9");
    EXPECT_EQ(lines[24], "        /v:      : Verify the integrity of the code in the flash without downloading the binary");
    EXPECT_EQ(lines[29], ">download gsmflcrc.bin:0x1000000  /1 /c:0 /t:qd5 /f:1000k_cs0.s37");
    EXPECT_EQ(lines[44], "\t   downloading any image");
    EXPECT_EQ(lines[48], "\t   gsmflcrc2.bin without actually downloading any image");
    for (const std::string& l : lines) EXPECT_EQ(l.find('\r'), std::string::npos);
}

// One file argument, the name it should yield, and the address it should yield.
struct FileCase {
    const char* arg;
    const char* name;
    std::int32_t address;
};

TEST(FileArgument, NamesAndAddresses) {
    const FileCase cases[] = {
        {"image.bin", "image.bin", 0x400000},
        {"image.bin:0x1000000", "image.bin", 0x1000000},
        {"image.bin:16D0000", "image.bin", 0x16D0000},
        {"c:\\work\\image.bin:0x13F0000", "c:\\work\\image.bin", 0x13F0000},  // drive letter with address
        {"c:\\work\\image.bin", "c:\\work\\image.bin", 0x400000},            // drive letter without
        {"name:0", "name:0", 0x400000},        // a zero address is part of the name
        {"c:ab.bin", "c", 0xAB},               // hex digits after a drive letter
        {"img.bin:FFFFFFFF", "img.bin", -1},   // addresses are signed 32-bit
    };
    for (const FileCase& c : cases) {
        dl::FileArg f;
        ASSERT_TRUE(dl::parse_file_argument(c.arg, f)) << c.arg;
        EXPECT_EQ(f.name, c.name) << c.arg;
        EXPECT_EQ(f.address, c.address) << c.arg;
    }
    // Here a zero address after a drive letter's path is rejected outright, while a plain "name:0"
    // is accepted as a whole name.
    dl::FileArg f;
    EXPECT_FALSE(dl::parse_file_argument("c:\\image.bin:0", f)) << "zero after a drive letter's path";
}

// Words of one command line, whether parsing should succeed, and checks that run only when it
// does.
struct LineCase {
    const char* args;
    bool ok;
    std::function<void(const Options&)> check;
};

TEST(CommandLine, Grammar) {
    const LineCase cases[] = {
        {"", false, nullptr},
        {"/1", false, nullptr},  // no file
        {"a.bin", true,
         [](const Options& o) {
             // The default of 1 is the same index that /2 gives, since /1 gives 0.
             EXPECT_EQ(o.port_index, 1);
             EXPECT_EQ(o.target, Target::Qd5);
             EXPECT_EQ(o.link, LinkMode::Wire);
             EXPECT_EQ(o.chip_select, 1);
             EXPECT_EQ(o.speed, 115200);
             EXPECT_EQ(o.loader_location, 0);
             EXPECT_EQ(o.mode(), dl::Mode::Download);
         }},
        {"a.bin /12", true, [](const Options& o) { EXPECT_EQ(o.port_index, 11); }},
        {"a.bin /1", true, [](const Options& o) { EXPECT_EQ(o.port_index, 0); }},
        {"a.bin /3x", true, [](const Options& o) { EXPECT_EQ(o.port_index, 2); }},
        // A port number past any port stays past any port (the open then
        // fails) instead of wrapping around.
        {"a.bin /2147483648", true, [](const Options& o) { EXPECT_GT(o.port_index, 99999); }},
        {"a.bin /99999999999999999999", true, [](const Options& o) { EXPECT_GT(o.port_index, 99999); }},
        {"a.bin /0", false, nullptr},
        {"a.bin /", false, nullptr},
        {"a.bin /x", false, nullptr},
        {"a.bin /c:0", true, [](const Options& o) { EXPECT_EQ(o.chip_select, 0); }},
        {"a.bin /C:7", true, [](const Options& o) { EXPECT_EQ(o.chip_select, 7); }},
        {"a.bin /c:2", false, nullptr},
        {"a.bin /c:00", false, nullptr},
        {"a.bin /d", true, [](const Options& o) { EXPECT_EQ(o.link, LinkMode::Dongle); }},
        {"a.bin /d /W", true, [](const Options& o) { EXPECT_EQ(o.link, LinkMode::Wire); }},
        {"a.bin /f:1000k_cs0.s37 /l", true,
         [](const Options& o) {
             EXPECT_TRUE(o.loader_named);
             EXPECT_EQ(o.loader_name, "1000k_cs0.s37");
             EXPECT_EQ(o.loader_location, 1);
         }},
        {"a.bin /f:a_loader_name_far_longer_than_fifteen.s37", true,
         [](const Options& o) { EXPECT_EQ(o.loader_name, "a_loader_name_far_longer_than_fifteen.s37"); }},
        {"a.bin /fx1000k.s37", false, nullptr},
        {"a.bin /p", true, [](const Options& o) { EXPECT_EQ(o.loader_location, 2); }},
        {"a.bin /h /v", true,
         [](const Options& o) {
             EXPECT_TRUE(o.skip_enq);
             EXPECT_EQ(o.mode(), dl::Mode::Verify);
         }},
        {"a.bin /V /I", true, [](const Options& o) { EXPECT_EQ(o.mode(), dl::Mode::ImageInfo); }},
        {"a.bin /s:230", true, [](const Options& o) { EXPECT_EQ(o.speed, 230400); }},
        {"a.bin /s:460", true, [](const Options& o) { EXPECT_EQ(o.speed, 460800); }},
        {"a.bin /s:115", false, nullptr},
        {"a.bin /S:460 /d", false, nullptr},       // speed needs wire mode
        {"a.bin /s:460 /t:r27", false, nullptr},   // and target qd5
        {"a.bin /s:460 /t:qd5dsp", false, nullptr},  // qd5dsp is not qd5 here
        {"a.bin /t:r27", true, [](const Options& o) { EXPECT_EQ(o.target, Target::R27); }},
        {"a.bin /t:QD5", false, nullptr},          // words after the colon match exactly
        {"a.bin:0x1000000 /t:qd5dsp", true,
         [](const Options& o) {
             EXPECT_EQ(o.target, Target::Qd5);
             ASSERT_EQ(o.files.size(), 1u);
             // With /t:qd5dsp and exactly one file, the target stays Qd5 and the file's address
             // becomes 0x700000 whatever was written.
             EXPECT_EQ(o.files[0].address, 0x700000);
         }},
        {"a.bin b.bin /t:qd5dsp", false, nullptr},
        {"c:\\x.bin:0", false, nullptr},
        {"1 2 3 4 5 6 7 8 9 10", true, [](const Options& o) { EXPECT_EQ(o.files.size(), 10u); }},
        {"1 2 3 4 5 6 7 8 9 10 11", false, nullptr},  // the file table holds ten
        {"melodies.bin:0x16E0000 mt.bin:0x16D0000 nt.bin:0x13F0000 /c:0 /f:1000k_cs0.s37 /l /2 /s:460", true,
         [](const Options& o) {
             ASSERT_EQ(o.files.size(), 3u);
             EXPECT_EQ(o.files[2].name, "nt.bin");
             EXPECT_EQ(o.files[2].address, 0x13F0000);
             EXPECT_EQ(o.port_index, 1);
             EXPECT_EQ(o.speed, 460800);
         }},
    };
    // Each case starts from fresh Options, so no earlier case can leak values into the next.
    for (const LineCase& c : cases) {
        Options o;
        EXPECT_EQ(dl::parse_command_line(split(c.args), o), c.ok) << c.args;
        if (c.ok && c.check) c.check(o);
    }
}

// The default name comes from the target, with an "i" prefix in dongle mode; a name given with /f
// overrides both.
TEST(LoaderName, FromTargetAndLinkOrGiven) {
    Options o;
    EXPECT_EQ(dl::loader_name(o), "qd5.s37");
    o.target = Target::R27;
    EXPECT_EQ(dl::loader_name(o), "r27.s37");
    o.link = LinkMode::Dongle;
    EXPECT_EQ(dl::loader_name(o), "ir27.s37");
    o.target = Target::Qd5;
    EXPECT_EQ(dl::loader_name(o), "iqd5.s37");
    o.loader_named = true;
    o.loader_name = "1000k_cs0.s37";
    EXPECT_EQ(dl::loader_name(o), "1000k_cs0.s37");
}

}  // namespace
