// Checksum and CRC, block kinds and markers, progress rows, command texts,
// the reply line reader and the reply parser.
#include <gtest/gtest.h>

#include <cstring>

#include "core/bootrom.hpp"
#include "core/checksum.hpp"
#include "core/services.hpp"
#include "core/protocol.hpp"
#include "fakes.hpp"

namespace {

using dl::Reply;

// Feeds the whole string in one add call and closes it with finish(), so the checksum and CRC read
// afterwards cover any last partial word.
dl::FileSum sum_of(const std::string& bytes) {
    dl::FileSum s;
    s.add(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    s.finish();
    return s;
}

TEST(FileSum, WorkedExamples) {
    // These expectations show the checksum as a sum of little-endian 32-bit words, with a short
    // last word filled with 0xFF bytes: "abc" becomes 0x61, 0x62, 0x63, 0xFF, read as 0xFF636261.
    // Empty input leaves the CRC at its starting 0xFFFF and the sum at zero.
    EXPECT_EQ(sum_of("abc").checksum(), 0xFF636261u);
    EXPECT_EQ(sum_of("abc").crc(), 0x76CE);
    EXPECT_EQ(sum_of("").checksum(), 0u);
    EXPECT_EQ(sum_of("").crc(), 0xFFFF);
    // Two whole words, 1 and 2, add up to 3 with no fill.
    EXPECT_EQ(sum_of(std::string("\x01\x00\x00\x00\x02\x00\x00\x00", 8)).checksum(), 3u);
    // Words wrap modulo 2^32.
    EXPECT_EQ(sum_of(std::string(8, '\xFF')).checksum(), 0xFFFFFFFEu);
}

TEST(FileSum, DataEndingWithItsCheckValueLeavesTheRequiredResidue) {
    // The X.25 check value of "123456789" is 0x906E; appended low byte first
    // it makes 11 bytes, and one more data byte in front keeps the length a
    // multiple of four so no fill byte follows.
    dl::FileSum plain;
    plain.add(reinterpret_cast<const unsigned char*>("123456789"), 9);
    // The X.25 check value is the complement of the register, so ~crc() is compared here; crc() is
    // read without calling finish().
    EXPECT_EQ(static_cast<std::uint16_t>(~plain.crc()), 0x906E);

    std::string data = "0123456789";
    dl::FileSum head;
    head.add(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // The complement of the register over the ten data bytes becomes the check value appended
    // below.
    const std::uint16_t fcs = static_cast<std::uint16_t>(~head.crc());
    data += static_cast<char>(fcs & 0xFF);
    data += static_cast<char>(fcs >> 8);
    // 10 data bytes plus 2 check bytes make 12, a multiple of four, so finish() adds no fill byte
    // that would disturb the residue.
    ASSERT_EQ(data.size() % 4, 0u);
    EXPECT_EQ(sum_of(data).crc(), dl::kRequiredCrc);
}

// Three-byte pieces never line up with the four-byte words, so FileSum must carry a partial word
// from one add call into the next; the last of the 334 calls passes a single byte.
TEST(FileSum, SplitsDoNotMatter) {
    std::string data;
    // i * 7 is cut to a char, which gives a repeating byte pattern that is not constant.
    for (int i = 0; i < 1000; ++i) data += static_cast<char>(i * 7);
    dl::FileSum whole = sum_of(data);
    dl::FileSum parts;
    for (std::size_t at = 0; at < data.size(); at += 3)
        parts.add(reinterpret_cast<const unsigned char*>(data.data()) + at, std::min<std::size_t>(3, data.size() - at));
    parts.finish();
    EXPECT_EQ(whole.checksum(), parts.checksum());
    EXPECT_EQ(whole.crc(), parts.crc());
}

// Blank means every byte is 0xFF, and an empty block also counts as blank. Zero means every byte
// is zero. One differing byte anywhere makes the block Data.
TEST(Blocks, KindsAndProgressCharacters) {
    struct Case {
        std::string bytes;
        dl::BlockKind kind;
        char shown;
    };
    const Case cases[] = {
        {std::string(1024, '\xFF'), dl::BlockKind::Blank, '-'},
        {std::string(1, '\xFF'), dl::BlockKind::Blank, '-'},
        {std::string(), dl::BlockKind::Blank, '-'},
        {std::string(1024, '\0'), dl::BlockKind::Zero, 'o'},
        {std::string(1023, '\xFF') + '\0', dl::BlockKind::Data, '.'},
        {std::string(1023, '\0') + '\x01', dl::BlockKind::Data, '.'},
    };
    for (const Case& c : cases) {
        const auto kind = dl::classify_block(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(kind, c.kind) << c.bytes.size();
        EXPECT_EQ(dl::progress_char(kind), c.shown);
    }
    // Both markers are pinned to exactly 14 characters.
    EXPECT_STREQ(dl::kBlankMarker, "__BLANKBLANK__");
    EXPECT_STREQ(dl::kZeroMarker, "__ZERO__ZERO__");
    EXPECT_EQ(std::strlen(dl::kBlankMarker), 14u);
    EXPECT_EQ(std::strlen(dl::kZeroMarker), 14u);
}

// A 200 KiB file gives rows of 64 marks. Each row is followed by the share shown so far, 64 * 100
// / 200 = 32. The percentage is written before the next block, so after the last of 200 blocks the
// eight marks of the fourth row stand with no percentage.
TEST(Progress, RowsOfSixtyFourWithPercentages) {
    dl::DataFile f;
    f.size = 200 * 1024;
    // Rounds the size to the nearest KiB: (204800 + 512) / 1024 = 200.
    f.kib = (f.size + 512) / 1024;
    std::string shown;
    for (int i = 0; i < 200; ++i) shown += dl::progress_step(f, '.');
    const std::string row(64, '.');
    EXPECT_EQ(shown, row + "  32%\n" + row + "  64%\n" + row + "  96%\n" + std::string(8, '.'));

    // The percentage row before a block, after 64 (128) blocks shown.
    const struct {
        std::uint32_t kib, shown;
        char mark;
        const char* expected;
    } rows[] = {
        {(128 * 1024 - 400 + 512) / 1024, 128, '-', "  100%\n-"},  // 100 while blocks remain: 127.6 KiB, 128 blocks
        {64, 64, 'o', "  100%\no"},
        {63, 64, 'o', "  102%\no"},  // 64 shown of 63 KiB: comes out over 100, shown as is
        {65, 64, '.', "  98%\n."},
    };
    // Each row starts with blocks_shown already a multiple of 64, so the call writes the
    // percentage and then the block's mark. The share comes out rounded: 6400 / 63 is about 101.6
    // and is shown as 102, and 6400 / 65 is about 98.5 and is shown as 98.
    for (const auto& r : rows) {
        dl::DataFile file;
        file.kib = r.kib;
        file.blocks_shown = r.shown;
        EXPECT_EQ(dl::progress_step(file, r.mark), r.expected) << r.kib << " KiB, " << r.shown << " shown";
    }
}

TEST(Commands, Texts) {
    // Values are written with 0x in uppercase hex with no leading zeros, 460800 being 0x70800;
    // without a value the letter is followed directly by CR LF.
    EXPECT_EQ(dl::command_text('P', 460800), "AT##P=0x70800\r\n");
    EXPECT_EQ(dl::command_text('L', 0x16D0000), "AT##L=0x16D0000\r\n");
    EXPECT_EQ(dl::command_text('S', 0), "AT##S=0x0\r\n");
    EXPECT_EQ(dl::command_text('V'), "AT##V\r\n");
    EXPECT_STREQ(dl::kLetters, "BCREIVSHLTP.o-");
    // Memory reads at 0x10000000 and above need 20 characters.
    EXPECT_EQ(dl::memory_read_command(0x1000044), "AT16=1000044,01,32\r");
    // The address has no 0x and no zero padding: 0x1000044 gives seven digits, and the eight
    // digits of 0xF0000044 are the longest form.
    EXPECT_EQ(dl::memory_read_command(0xF0000044u), "AT16=F0000044,01,32\r");
    EXPECT_EQ(dl::memory_read_command(0xF0000044u).size(), 20u);
}

// These pairs pin which command form each first argument selects. With 10 the second argument
// makes no difference, with 11 it changes the first field, and 12 switches to the AT15 form.
// Chip-select numbers 0 and 1 give the same AT01 text, while 7 gives the AT11 form.
TEST(BootRomCommands, RamTestAndChipSelectChoice) {
    EXPECT_EQ(dl::ram_test_command(10, 1), "AT05=00,07\r");
    EXPECT_EQ(dl::ram_test_command(10, 7), "AT05=00,07\r");
    EXPECT_EQ(dl::ram_test_command(11, 0), "AT05=40,08\r");
    EXPECT_EQ(dl::ram_test_command(11, 1), "AT05=20,08\r");
    EXPECT_EQ(dl::ram_test_command(12, 7), "AT15=300,08\r");
    EXPECT_EQ(dl::chip_select_setup_command(0), "AT01=0015,0015\r");
    EXPECT_EQ(dl::chip_select_setup_command(1), "AT01=0015,0015\r");
    EXPECT_EQ(dl::chip_select_setup_command(7), "AT11=07,0605\r");
}

// Each test gets a fresh fake line whose port is attached to the run's line. con must be declared
// before run, because run is built from it and members are built in declaration order.
class ReplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        port = dltest::make_fake_port(line);
        run.line.attach(port);
    }
    dltest::FakeLine line;
    dl::SerialPort* port = nullptr;
    dltest::RecordingConsole con;
    dl::DownloadRun run{dl::Options{}, con};
};

// A line ends only at a CR LF or LF CR pair. A lone CR is dropped from the text, and text past 80
// characters is thrown away up to the line end. With timeout 0, a line that never ends gives
// kErrNothing.
TEST_F(ReplyTest, LineEndsAndTheEightyCharacterCut) {
    struct Case {
        std::string bytes;
        int result;
        std::string line;
    };
    const Case cases[] = {
        {"OK\n\r", dl::kOk, "OK"},
        {"OK\r\n", dl::kOk, "OK"},
        {"O\rK\n\r", dl::kOk, "OK"},        // a lone CR does not end a line
        {"OK\n", dl::kErrNothing, ""},      // nor a lone LF
        {std::string(100, 'x') + "\r\n", dl::kOk, std::string(80, 'x')},
        {"\r\n", dl::kOk, ""},
    };
    for (const Case& c : cases) {
        // Clears bytes a failed case left behind, so they do not start the next case's line.
        line.rx.clear();
        line.queue(c.bytes);
        std::string got;
        EXPECT_EQ(dl::read_reply_line(port, 0, got), c.result) << c.bytes;
        if (c.result == dl::kOk) {
            EXPECT_EQ(got, c.line);
        }
    }
}

// wait_reply reads lines until one settles the reply. The echoed AT line and lines without words
// are skipped. An ITEST number is stored and the wait goes on to OK, while a bare 0x number is
// stored and ends the wait with Reply::None (0x1A2B gives 6699). Lines it does not know are echoed
// to the console indented by two spaces.
TEST_F(ReplyTest, Kinds) {
    struct Case {
        std::string bytes;
        Reply kind;
        std::int32_t value;  // -1: not set
        std::string printed;
    };
    const Case cases[] = {
        {"AT##E\r\nOK\n\r", Reply::Ok, -1, ""},  // the echo is ignored
        {"NEXT\n\r", Reply::Next, -1, ""},
        {"Download ready\r\n", Reply::Download, -1, ""},
        {"ERAM TestPass\r\n", Reply::RamPass, -1, ""},
        {"ERAM TestFail\r\n", Reply::RamFail, -1, ""},
        {"ERAM Test: Pass\r\n", Reply::RamPass, -1, ""},
        {"ERAM Test: Fail\r\n", Reply::RamFail, -1, ""},
        {"ERAM Test: Maybe\r\n", Reply::None, -1, ""},
        {"ERAM busy now\r\n", Reply::None, -1, "  ERAM busy now\n"},
        {"ITEST:012\r\nOK\n\r", Reply::Ok, 12, ""},
        {"ITEST 7\r\nOK\n\r", Reply::Ok, 7, ""},
        {"0x1A2B\n\r", Reply::None, 6699, ""},
        {"0xFF636261\n\r", Reply::None, static_cast<std::int32_t>(0xFF636261u), ""},
        {"%%%\n\rOK\n\r", Reply::Ok, -1, "  %%% \n"},
        {"\r\n   \r\nOK\r\n", Reply::Ok, -1, ""},  // lines without words are skipped
        {"FLASH device: AMD Am29DL640\n\rOK\n\r", Reply::Ok, -1, "  FLASH device: AMD Am29DL640\n"},
    };
    for (const Case& c : cases) {
        line.rx.clear();
        con.out.clear();
        line.queue(c.bytes);
        // -1 marks a value the reply never set.
        std::int32_t value = -1;
        EXPECT_EQ(dl::wait_reply(run, 1, &value), c.kind) << c.bytes;
        EXPECT_EQ(value, c.value) << c.bytes;
        EXPECT_EQ(con.out, c.printed) << c.bytes;
    }
}

// The FLASH device line names the chip. The question, with its y answer, is printed only when the
// file size passed in is over that chip's limit: 80000 bytes is still within it for Am29DL163CB,
// 80001 is not, and an unknown chip name never asks.
TEST_F(ReplyTest, BankQuestionAboveTheChipsLimit) {
    const std::string question =
        "\nFile exceeds bank size, audio capability is suspect. Continue? [y/n]y\n";
    struct Case {
        std::uint32_t size;
        const char* chip;
        bool asked;
    };
    const Case cases[] = {
        {80000, "Am29DL163CB", false},
        {80001, "Am29DL163CB", true},
        {180001, "Am29DL163CT", true},
        {100001, "Am29DL323CB", true},
        {999999, "Am29XX", false},
    };
    for (const Case& c : cases) {
        line.rx.clear();
        con.out.clear();
        line.queue(std::string("FLASH device: AMD ") + c.chip + "\n\rOK\n\r");
        EXPECT_EQ(dl::wait_reply(run, 1, nullptr, c.size), Reply::Ok);
        EXPECT_EQ(con.out.find(question) != std::string::npos, c.asked) << c.size << " " << c.chip;
    }
}

// Each stop prints its message between two rows of 79 dashes. A reply that never ends, with
// timeout 0, gives error 3. A line starting with ERROR gives error 4, with the line indented two
// spaces after the code. A failing port stops with a lost-link message instead.
TEST_F(ReplyTest, TimeoutAndErrorStopWithTheirFramedMessages) {
    const std::string dashes(79, '-');
    line.queue("OK");
    EXPECT_THROW(dl::wait_reply(run, 0), dl::Stop);
    EXPECT_EQ(con.out, "\n" + dashes + "\nERROR 3: Timeout waiting for response from mobile\n" + dashes + "\n");

    con.out.clear();
    line.rx.clear();
    line.queue("ERROR 17 flash locked\n\r");
    EXPECT_THROW(dl::wait_reply(run, 1), dl::Stop);
    EXPECT_EQ(con.out, "\n" + dashes + "\nERROR 4:   ERROR 17 flash locked\n" + dashes + "\n");

    con.out.clear();
    line.fail_code = dl::kErrSystem;  // the port went away
    EXPECT_THROW(dl::wait_reply(run, 10), dl::Stop);
    EXPECT_NE(con.out.find("Lost the serial link"), std::string::npos);
}

// With pacing on, each of the seven bytes of "AT##V\r\n" takes about 40 ms, so the send lasts at
// least 280 ms; the check accepts anything from 275 ms.
TEST_F(ReplyTest, DongleCommandsArePacedByteByByte) {
    run.line.set_paced(true);
    const std::uint32_t start = dl::tick_ms();
    dl::send_command(run, dl::kVersion);
    const std::uint32_t took = dl::tick_ms() - start;
    EXPECT_EQ(line.tx, "AT##V\r\n");
    EXPECT_GE(took, 7u * 40u - 5u);
}

}  // namespace
