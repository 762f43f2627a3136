// The per-file exchange with a scripted flash loader: commands, blocks and
// markers, the verify mode and the bank question.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/download_run.hpp"
#include "core/protocol.hpp"
#include "fakes.hpp"

namespace {

class ExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        port = dltest::make_fake_port(line);
        run.line.attach(port);
        line.on_write = [this](dltest::FakeLine& l) { answer(l); };
    }
    // A loader: commands are echoed and answered; after "B" every write is
    // one block (or marker) answered NEXT, the last OK.
    void answer(dltest::FakeLine& l) {
        if (blocks_left > 0) {
            blocks.push_back(l.tx.substr(seen));
            seen = l.tx.size();
            l.queue(--blocks_left ? "NEXT\n\r" : "OK\n\r");
            return;
        }
        const std::size_t end = l.tx.find("\r\n", seen);
        if (end == std::string::npos) return;
        const std::string cmd = l.tx.substr(seen, end - seen);
        seen = end + 2;
        commands.push_back(cmd);
        l.queue(cmd + "\r\n");
        if (cmd == "AT##I") l.queue("FLASH device: AMD Am29DL163CB\n\rOK\n\r");
        else if (cmd == "AT##E") l.queue("%%\n\rOK\n\r");
        else if (cmd == "AT##B") {
            blocks_left = static_cast<int>((file.size + 1023) / 1024);
            l.queue("NEXT\n\r");
        } else if (cmd == "AT##C") l.queue("0x12345678\n\r");
        else if (cmd == "AT##R") l.queue("0xABCDF0B8\n\r");
        else l.queue("OK\n\r");
    }
    void use_file(const std::string& bytes) {
        file.file = dl::CFile(std::tmpfile());
        std::fwrite(bytes.data(), 1, bytes.size(), file.file.get());
        std::rewind(file.file.get());
        file.size = static_cast<std::uint32_t>(bytes.size());
        file.kib = (file.size + 512) / 1024;
        file.name = "test.bin";
    }
    dltest::FakeLine line;
    dl::SerialPort* port = nullptr;
    dltest::RecordingConsole con;
    dl::DownloadRun run{dl::Options{}, con};
    dl::DataFile file;
    std::size_t seen = 0;
    int blocks_left = 0;
    std::vector<std::string> commands;
    std::vector<std::string> blocks;
};

TEST_F(ExchangeTest, FileOf2049BytesGoesAsTwoBlocksAndABlankMarker) {
    std::string data(2048, 'x');
    data[1500] = '\0';
    data += '\xFF';
    use_file(data);
    const dl::FlashSums sums = dl::file_exchange(run, file, 0x16D0000, 0);
    const std::vector<std::string> expected = {"AT##L=0x16D0000", "AT##S=0x801", "AT##I", "AT##E",
                                               "AT##B", "AT##C", "AT##R"};
    EXPECT_EQ(commands, expected);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0], data.substr(0, 1024));
    EXPECT_EQ(blocks[1], data.substr(1024, 1024));
    EXPECT_EQ(blocks[2], "__BLANKBLANK__");
    EXPECT_EQ(sums.checksum, 0x12345678u);
    EXPECT_EQ(sums.crc, 0xF0B8);
    EXPECT_NE(con.out.find("FLASH download in progress ....\n..-\nFLASH download complete\n"), std::string::npos);
    EXPECT_NE(con.out.find("\nSend destination address, 0x016d0000, to mobile\nResponse OK\n"), std::string::npos);
    EXPECT_NE(con.out.find("\nSend file size, 2049bytes, to mobile\n"), std::string::npos);
    EXPECT_NE(con.out.find("  %% \nFLASH erased OK\n"), std::string::npos);
    EXPECT_EQ(con.out.find("File exceeds bank size"), std::string::npos);
}

TEST_F(ExchangeTest, ZeroBlocksGoAsZeroMarkers) {
    use_file(std::string(1024, '\0') + std::string(3, '\0'));
    dl::file_exchange(run, file, 0x1400000, 0);
    EXPECT_EQ(blocks, (std::vector<std::string>{"__ZERO__ZERO__", "__ZERO__ZERO__"}));
    EXPECT_NE(con.out.find("\noo\n"), std::string::npos);
}

TEST_F(ExchangeTest, VerifyModeSendsNeitherEraseNorData) {
    run.opt.verify = true;
    use_file(std::string(80001, 'v'));
    dl::file_exchange(run, file, 0x1400000, 0);
    const std::vector<std::string> expected = {"AT##L=0x1400000", "AT##S=0x13881", "AT##I", "AT##C", "AT##R"};
    EXPECT_EQ(commands, expected);
    EXPECT_TRUE(blocks.empty());
    // 80,001 bytes on a chip with banks of 80,000: the question is asked.
    EXPECT_NE(con.out.find("\nRequesting information from mobile\n  FLASH device: AMD Am29DL163CB\n"
                           "\nFile exceeds bank size, audio capability is suspect. Continue? [y/n]y\nResponse OK\n"),
              std::string::npos);
}

TEST_F(ExchangeTest, ImageInfoModeSendsTheSizeReadFromFlash) {
    run.opt.image_info = true;
    dl::file_exchange(run, file, 0x1400000, 0x1F000);
    EXPECT_EQ(commands[1], "AT##S=0x1F000");
    EXPECT_EQ(commands.size(), 5u);
}

TEST_F(ExchangeTest, AFileThatCannotBeReadStopsTheRun) {
    use_file(std::string(3000, 'x'));
    file.size = 5000;  // the file shrank after it was measured
    EXPECT_THROW(dl::file_exchange(run, file, 0x1400000, 0), dl::Stop);
    EXPECT_NE(con.out.find("Could not read 'test.bin'. Terminating the program.\n"), std::string::npos);
    EXPECT_EQ(con.out.find("FLASH download complete"), std::string::npos);
}

}  // namespace

namespace {

TEST(Verdict, BannersForEveryOutcome) {
    const std::string tilde(79, '~');
    const std::string v = " : Version: 3.32 (Jun 11 2003)\n";
    const std::string sums_ok =
        "File checksum:  0xFF636261\nFLASH checksum: 0xFF636261\nFile CRC:       0x76CE\nFLASH CRC:      0x76CE\n";
    struct Case {
        dl::Mode mode;
        std::uint32_t flash_checksum;
        std::uint16_t flash_crc;
        char c;
        std::string words;
    };
    const Case cases[] = {
        {dl::Mode::Download, 0xFF636261u, 0x76CE, '~', "FLASH DOWNLOAD SUCCESSFUL"},
        {dl::Mode::Verify, 0xFF636261u, 0x76CE, '~', "FLASH VERIFICATION SUCCESSFUL"},
        {dl::Mode::Download, 0xFF636262u, 0x76CE, '!', "FLASH DOWNLOAD FAILURE : Checksum mismatch"},
        {dl::Mode::Verify, 0xFF636262u, 0x1234, '!', "Checksum mismatch"},  // the checksum decides first
        {dl::Mode::Download, 0xFF636261u, 0x76CF, '!', "FLASH DOWNLOAD FAILURE : CRC mismatch"},
        {dl::Mode::Verify, 0xFF636261u, 0x76CF, '!', "CRC mismatch"},
    };
    for (const Case& c : cases) {
        const std::string text = dl::verdict_text(c.mode, 0xFF636261u, 0x76CE, {c.flash_checksum, c.flash_crc});
        const std::string rule(79, c.c);
        EXPECT_EQ(text.substr(text.find("\n\n") + 1), "\n" + rule + "\n" + c.words + v + rule + "\n") << c.words;
        if (c.flash_checksum == 0xFF636261u && c.flash_crc == 0x76CE) {
            EXPECT_EQ(text.substr(0, sums_ok.size()), sums_ok);
        }
    }
    EXPECT_EQ(dl::verdict_text(dl::Mode::ImageInfo, 0, 0, {0x1A2B, 0xF0B8}),
              "\n" + tilde + "\nFLASH DATA" + v + "FLASH checksum: 0x00001A2B\nFLASH CRC:      0xF0B8\n" + tilde + "\n");
}

}  // namespace
