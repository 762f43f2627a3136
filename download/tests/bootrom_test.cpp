// The ENQ handshake, the boot ROM sequence and the loader upload against a
// scripted boot ROM.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "core/bootrom.hpp"
#include "core/protocol.hpp"
#include "core/report.hpp"
#include "fakes.hpp"

namespace {

class BootRomTest : public ::testing::Test {
protected:
    void SetUp() override {
        port = dltest::make_fake_port(line);
        run.line.attach(port);
        // A boot ROM that answers each command ended by CR once it is complete.
        line.on_write = [this](dltest::FakeLine& l) {
            const auto next = take_command(l);
            if (!next) return;
            const std::string& cmd = *next;
            l.queue(cmd + "\r\n");  // echo
            if (cmd == "AT04") l.queue(identity + (identity.rfind("0x", 0) == 0 ? "\r\n" : "\r\nOK\r\n"));
            else if (cmd.rfind("AT05", 0) == 0 || cmd.rfind("AT15", 0) == 0)
                l.queue(ram_results.empty() ? "ERAM TestPass\r\n" : next_ram());
            else if (cmd == "AT**3") l.queue("OK\r\nDownload mode\r\n");
            else l.queue("OK\r\n");
        };
    }
    // The next command the tool has ended with CR, once it is complete (it
    // is recorded in commands).
    std::optional<std::string> take_command(dltest::FakeLine& l) {
        const std::size_t end = l.tx.find('\r', answered);
        if (end == std::string::npos) return std::nullopt;
        std::string cmd = l.tx.substr(answered, end - answered);
        answered = end + 1;
        commands.push_back(cmd);
        return cmd;
    }
    std::string next_ram() {
        const std::string r = ram_results.front();
        ram_results.erase(ram_results.begin());
        return r;
    }
    dltest::FakeLine line;
    dl::SerialPort* port = nullptr;
    dltest::RecordingConsole con;
    dl::DownloadRun run{dl::Options{}, con};
    std::size_t answered = 0;
    std::vector<std::string> commands;
    std::string identity = "ITEST:012";
    std::vector<std::string> ram_results;
    const std::string dashes = std::string(79, '-');
};

TEST_F(BootRomTest, EnqIsAnsweredAndUpperCaseQIgnored) {
    line.on_write = nullptr;
    line.queue("\x10\x7F\x81");
    con.keys = {'Q', 'x'};
    dl::enq_handshake(run);
    EXPECT_EQ(con.out,
              "\nWaiting for ENQ(81) from Mobile\nPress q to Quit\n\nCharacter received is 81\nCharacter sent is 7e");
    EXPECT_EQ(line.tx, "\x7E");
}

TEST_F(BootRomTest, EnqWaitEndsOnLowerCaseQOrItsBound) {
    line.on_write = nullptr;
    con.keys = {'q'};
    EXPECT_THROW(dl::enq_handshake(run), dl::Stop);
    EXPECT_TRUE(line.tx.empty());
    con.out.clear();
    run.enq_limit_ms = 30;
    EXPECT_THROW(dl::enq_handshake(run), dl::Stop);
    EXPECT_NE(con.out.find("ERROR 1: Timeout waiting for mobile to respond\n"), std::string::npos);
}

TEST_F(BootRomTest, SequenceWithIdentityTwelveAndChipSelectZero) {
    run.opt.chip_select = 0;
    dl::boot_rom_sequence(run);
    const std::vector<std::string> expected = {"AT04", "AT01=0015,0015", "AT05=40,08", "AT**3"};
    EXPECT_EQ(commands, expected);
    EXPECT_NE(con.out.find("IROM identity 12\n"), std::string::npos);
    EXPECT_NE(con.out.find("\nSending 16bit/16bit CS0 setup to IROM\nResponse OK\n"), std::string::npos);
    EXPECT_EQ(con.out.find("RAM test failure"), std::string::npos);
}

TEST_F(BootRomTest, ValueLineIdentityAndARepeatedRamTest) {
    identity = "0xA";  // identity 10: the older RAM test
    ram_results = {"ERAM TestFail\r\n", "ERAM Test: Pass\r\n"};
    dl::boot_rom_sequence(run);
    const std::vector<std::string> expected = {"AT04", "AT01=0015,0015", "AT05=00,07", "AT01=0015,0015",
                                               "AT05=00,07", "AT**3"};
    EXPECT_EQ(commands, expected);
    EXPECT_NE(con.out.find("RAM test failure\n"), std::string::npos);
    EXPECT_NE(con.out.find("\nRepeat RAM test\nWait for test to complete ....\nResponse OK\n"), std::string::npos);
}

TEST_F(BootRomTest, TwoFailedRamTestsStopWithError2) {
    run.opt.chip_select = 7;
    ram_results = {"ERAM TestFail\r\n", "ERAM TestFail\r\n"};
    EXPECT_THROW(dl::boot_rom_sequence(run), dl::Stop);
    EXPECT_EQ(commands.back(), "AT15=300,08");
    EXPECT_NE(con.out.find("\n" + dashes + "\nERROR 2: External RAM test failure\n" + dashes + "\n"),
              std::string::npos);
}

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

TEST_F(BootRomTest, MissingAcknowledgementStops) {
    std::FILE* f = std::tmpfile();
    std::fputs("S804400000BB\r\n", f);
    std::rewind(f);
    run.loader = dl::CFile(f);
    line.on_write = [](dltest::FakeLine& l) { l.queue("ERROR not the known flash loader\r\n"); };
    // The report names the boot ROM's refusal beside the console's message.
    const std::string reportPath = testing::TempDir() + "bootrom_report.txt";
    dl::ReportFile report(reportPath);
    run.report = &report;
    EXPECT_THROW(dl::upload_loader(run), dl::Stop);
    run.report = nullptr;
    EXPECT_EQ(con.out, "\nSending flash loader to IROM\n\nERROR not the known flash loader\n\n" + dashes +
                           "\nTimeout waiting for s-record ACK from IROM\n" + dashes + "\n");
    run.loader.close();
    std::string written(200, '\0');
    std::FILE* r = std::fopen(reportPath.c_str(), "rb");
    ASSERT_NE(r, nullptr);
    written.resize(std::fread(written.data(), 1, written.size(), r));
    std::fclose(r);
    EXPECT_EQ(written, "ERROR 4:   ERROR not the known flash loader\r\nTimeout waiting for s-record ACK from IROM\r\n");
}

TEST_F(BootRomTest, ProbeTellsBootRomFromResidentLoader) {
    EXPECT_EQ(dl::detect_boot_rom(run), dl::Probe::BootRom);
    EXPECT_NE(con.out.find("\nSending AT to mobile\nIROM found\n"), std::string::npos);

    // Silent at 38400; the loader answers the second attempt at 115200.
    con.out.clear();
    line.tx.clear();
    line.calls.clear();
    line.on_write = [](dltest::FakeLine& l) {
        if (l.tx.size() >= 7 && l.tx.compare(l.tx.size() - 4, 4, "AT\r\n") == 0) l.queue("AT\r\nOK\n\r");
    };
    EXPECT_EQ(dl::detect_boot_rom(run), dl::Probe::ResidentLoader);
    EXPECT_EQ(line.tx, "AT\rAT\rAT\r\n");
    EXPECT_EQ(line.calls, (std::vector<std::string>{"set_line 38400", "set_line 115200"}));
    EXPECT_NE(con.out.find("Enbedded FLASH download routine found\n"), std::string::npos);

    // Silent at both: ERROR 1.
    con.out.clear();
    line.on_write = nullptr;
    EXPECT_THROW(dl::detect_boot_rom(run), dl::Stop);
    EXPECT_NE(con.out.find("ERROR 1: Timeout waiting for mobile to respond\n"), std::string::npos);
}

TEST_F(BootRomTest, ImageHeadersWithChipSelectSixAndSignature) {
    run.opt.files = {{"a.bin", 0x2800000}, {"b.bin", 0x1000000}};
    line.on_write = [this](dltest::FakeLine& l) {
        const auto next = take_command(l);
        if (!next) return;
        const std::string& cmd = *next;
        if (cmd.find(",01,32") == std::string::npos) l.queue("OK\r\n");
        else if (cmd.find("44,01,32") != std::string::npos) l.queue("0x1234CBCB\r\n");
        else l.queue("0x0001F000\r\n");
    };
    dl::read_image_headers(run);
    const std::vector<std::string> expected = {"AT11=06,0605", "AT16=2800044,01,32", "AT16=2800040,01,32",
                                               "AT16=1000044,01,32", "AT16=1000040,01,32"};
    EXPECT_EQ(commands, expected);
    EXPECT_EQ(run.image_sizes, (std::vector<std::uint32_t>{0x1F000, 0x1F000}));

    line.on_write = [](dltest::FakeLine& l) { l.queue("0x0000CBCA\r\n"); };
    con.out.clear();
    EXPECT_THROW(dl::read_image_headers(run), dl::Stop);
    EXPECT_NE(con.out.find("Wrong signature found in Flash. Terminating the program.\n"), std::string::npos);
}

}  // namespace
