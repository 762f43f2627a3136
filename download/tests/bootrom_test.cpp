// The loader upload's pieces against a scripted boot ROM.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/bootrom.hpp"
#include "core/protocol.hpp"
#include "core/report.hpp"
#include "fakes.hpp"

namespace {

// The upload's pieces on a scripted line: acknowledgements with text before
// them, which the simulated phone never sends (the boot ROM's handshake,
// sequence and refusals run against it in phone_test.cpp).
class BootRomTest : public ::testing::Test {
protected:
    void SetUp() override { run.line.attach(dltest::make_fake_port(line)); }
    dltest::FakeLine line;
    dltest::RecordingConsole con;
    dl::DownloadRun run{dl::Options{}, con};
};

TEST_F(BootRomTest, UploadSendsPiecesAndEchoesTextBeforeTheAcknowledgement) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const std::string long_line(120, 'S');
    std::fputs(("S00D00002D2D726F6F742E733337C9\r\n" + long_line + "\r\nS804400000BB\r\n").c_str(), f);
    std::rewind(f);
    run.loader = dl::CFile(f);
    int pieces = 0;
    line.on_write = [&pieces](dltest::FakeLine& l) {
        ++pieces;
        l.queue(pieces == 1 ? "\x01ok .\r" : ".");
    };
    dl::upload_loader(run);
    EXPECT_EQ(pieces, 4);
    EXPECT_EQ(line.tx, "S00D00002D2D726F6F742E733337C9\n" + long_line + "\nS804400000BB\n");
    EXPECT_EQ(con.out, "\nSending flash loader to IROM\n\nok ....\nResponse OK\n");
}

TEST_F(BootRomTest, LoaderPiecesOfAtMostNinetySevenCharacters) {
    std::FILE* f = std::tmpfile();
    std::fputs((std::string(120, 'A') + "\r\n" + std::string(96, 'B') + "\nC\rD").c_str(), f);
    std::rewind(f);
    std::vector<std::string> pieces;
    for (std::string p; dl::next_loader_piece(f, p);) pieces.push_back(p);
    const std::vector<std::string> expected = {std::string(97, 'A'), std::string(23, 'A') + "\n",
                                               std::string(96, 'B') + "\n", "C\rD"};
    EXPECT_EQ(pieces, expected);
    std::fclose(f);
}

}  // namespace
