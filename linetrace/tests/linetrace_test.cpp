// The trace file: what the writer records reads back as the same bytes,
// directions and speeds; the path the variable picks; text that is not a
// trace is refused with its line.
#include "linetrace/trace.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh folder under the temporary folder, named by the process id and removed
// before and after, so files left by an earlier run cannot make a name look taken.
class TraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("linetrace-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Binary mode keeps any CR as written, so parse sees the file exactly as it is.
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
};

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

TEST_F(TraceTest, WhatIsRecordedReadsBack) {
    const fs::path file = dir_ / "t.txt";
    {
        // The writer lives in an inner block, so its destructor flushes and closes the file before
        // it is read.
        auto w = linetrace::Writer::open(file.string(), "test");
        ASSERT_TRUE(w);
        const std::uint8_t announce = 0x81, answer = 0x7E;
        w->received(&announce, 1);
        w->sent(&answer, 1);
        w->note("port COM12 opened");
        w->speed(115200);
        // 40 bytes in pieces without a pause: joined, cut every 16 bytes.
        std::vector<std::uint8_t> block(40);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
        w->sent(block.data(), 10);
        w->sent(block.data() + 10, 30);
        // A pause starts a new entry even in the same direction.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // "OK\n\r" and "NEXT\n\r" come without a pause, so they join into one 10-byte entry whose
        // text column is "OK..NEXT..".
        w->received("OK\n\r", 4);
        w->received("NEXT\n\r", 6);
    }
    const std::string text = slurp(file);
    EXPECT_NE(text.find("# serial trace of test"), std::string::npos);
    EXPECT_NE(text.find("port COM12 opened"), std::string::npos);
    EXPECT_NE(text.find("|OK..NEXT..|"), std::string::npos) << text;
    std::vector<linetrace::Entry> entries;
    std::string error;
    ASSERT_TRUE(linetrace::parse(text, entries, &error)) << error;
    // Seven entries: the 0x81, the 0x7E, the speed, 16 + 16 + 8 of the block and the joined reply;
    // the note is a comment and is not counted.
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[0].dir, '<');
    EXPECT_EQ(entries[0].bytes, std::vector<std::uint8_t>{0x81});
    EXPECT_EQ(entries[1].dir, '>');
    EXPECT_EQ(entries[2].dir, '=');
    EXPECT_EQ(entries[2].baud, 115200u);
    std::vector<std::uint8_t> sent;
    for (int i = 3; i <= 5; ++i) {
        EXPECT_EQ(entries[i].dir, '>');
        sent.insert(sent.end(), entries[i].bytes.begin(), entries[i].bytes.end());
    }
    EXPECT_EQ(entries[3].bytes.size(), linetrace::kEntryBytes);
    std::vector<std::uint8_t> block(40);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(sent, block);
    EXPECT_EQ(entries[6].bytes, bytesOf("OK\n\rNEXT\n\r"));
    // The reply starts after the 5 ms sleep, so its time is at least 5000 us after the start of
    // the block's last entry.
    EXPECT_GE(entries[6].timeUs, entries[5].timeUs + 5000);
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].number, i + 1);
}

TEST_F(TraceTest, TheVariablePicksTheFile) {
    // The stamp is made with local time, as in resolvePath, so the expected name matches in any
    // time zone.
    const std::time_t when = 1'800'000'000;
    char stamp[32];
    std::tm local{};
    localtime_r(&when, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string name = std::string("download-trace-") + stamp + ".txt";
    const std::string folder = dir_.string();
    struct Case {
        const char* value;
        std::string expected;
    } cases[] = {
        {nullptr, ""},
        {"", ""},
        {"0", ""},
        {"1", folder + "/" + name},
        {folder.c_str(), folder + "/" + name},             // an existing folder
        {"C:\\traces\\", "C:\\traces\\" + name},            // a folder by its separator
        {"mine.log", "mine.log"},
    };
    // Each value is checked against the path it must give; the value is printed when a case fails,
    // with "(unset)" for null.
    for (const auto& c : cases)
        EXPECT_EQ(linetrace::resolvePath(c.value, folder, "download", when), c.expected)
            << (c.value ? c.value : "(unset)");
    // A Windows folder keeps its separator.
    EXPECT_EQ(linetrace::resolvePath("1", "C:\\prog", "flasher", when).substr(0, 16), "C:\\prog\\flasher-");
    // An existing file is never replaced.
    std::ofstream(dir_ / name) << "x";
    // With the plain name and the "-2" name both taken, the third try, "-3", is the first free
    // one.
    std::ofstream(dir_ / ("download-trace-" + std::string(stamp) + "-2.txt")) << "x";
    EXPECT_EQ(linetrace::resolvePath("1", folder, "download", when),
              folder + "/download-trace-" + stamp + "-3.txt");
}

// Each text must fail, and its error must contain the given words, which also pins the line that
// is named.
TEST(TraceParse, RefusesWhatIsNotATrace) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "no entries"},
        {"# only a comment\n", "no entries"},
        {"12 > 41 4\n", "line 1: \"4\" is not a byte"},
        {"# head\n12 > 41 XY |A.|\n", "line 2: \"XY"},
        {"12 >\n", "line 1: an entry without bytes"},
        {"> 41\n", "line 1: no time"},
        {"12 ? 41\n", "line 1: unknown direction"},
        {"12 = fast\n", "line 1: a speed entry without a bit rate"},
    };
    for (const auto& c : cases) {
        std::vector<linetrace::Entry> entries;
        std::string error;
        EXPECT_FALSE(linetrace::parse(c.text, entries, &error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
    }
    // CR LF line ends (a trace that went through a Windows mail program) read the same.
    std::vector<linetrace::Entry> entries;
    // A null error pointer is allowed; leading spaces and CR LF line ends are accepted.
    ASSERT_TRUE(linetrace::parse("# x\r\n  5 < 30 31 |01|\r\n  9 =   460800\r\n", entries, nullptr));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].bytes, bytesOf("01"));
    // line counts the comment line before the entry, while number counts entries only.
    EXPECT_EQ(entries[0].line, 2u);
    EXPECT_EQ(entries[1].baud, 460800u);
}

}  // namespace
