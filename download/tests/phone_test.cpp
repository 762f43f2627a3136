// The download tool's core against the simulated phone in-process
// (tests/simphone): the boot ROM's handshake, sequence, upload and memory
// reads, the loader's per-file exchange, and whole runs stage by stage.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/bootrom.hpp"
#include "core/checksum.hpp"
#include "core/download_run.hpp"
#include "core/protocol.hpp"
#include "core/report.hpp"
#include "download_port.hpp"
#include "fakes.hpp"
#include "phone_rig.hpp"

namespace {

using phonesim::Phone;
using simphone::SimLine;

// The rule of 79 dashes that frames error messages in the console output, as the checks on RAM
// test failure and on a missing acknowledgement expect.
const std::string kDashes(79, '-');

// Builds the expected checksum and CRC with the same dl::FileSum the tool uses; finish() must
// follow add() before checksum() or crc() is read.
dl::FileSum sum_of(const std::string& bytes) {
    dl::FileSum s;
    s.add(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    s.finish();
    return s;
}

// Writes the text toward the phone, then lets the simulation run for 10,000 of its wait units so
// the phone has acted on it before the caller's next step.
void send(SimLine& line, const std::string& text) {
    line.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    line.wait(10'000);
}

// Announce answered: the phone's boot ROM takes commands.
void to_boot_rom(SimLine& line) {
    line.wait(150'000);
    // 0x7E is the byte the phone takes as the answer to its announcement; the handshake test shows
    // the tool printing it as "7e".
    send(line, "\x7E");
    line.drop();
}

// The stand-in loader sent the way the phone expects it: the loader runs.
void to_loader(SimLine& line) {
    to_boot_rom(line);
    // AT**3 is the last command of the boot ROM sequence, after which the phone leaves the BootRom
    // phase; the loader records then go at 115200 bit/s, one per line.
    send(line, "AT**3\r");
    line.setRate(115200);
    for (const std::string& record : phonesim::test::loaderRecords()) send(line, record + "\n");
    line.drop();
    // An ASSERT in a void helper ends only this helper, not the calling SetUp or test, so a later
    // failure may follow it.
    ASSERT_EQ(line.phone().phase(), Phone::Phase::Loader);
}

// The run's state on a port of the simulated phone.
class PhoneRun : public ::testing::Test {
protected:
    // With the default PhoneConfig the phone is a stock phone without faults.
    explicit PhoneRun(phonesim::PhoneConfig config = {}) : line(config) {}
    // The run's port must be attached after any helper that drives the SimLine directly, since
    // from here on the run talks over it.
    void attach() { run.line.attach(simphone::downloadPort(line)); }
    // The commands the phone took from `from` on.
    std::vector<std::string> commands(std::size_t from = 0) const {
        // `from` must not exceed the number of commands; ExchangeTest passes the count taken after
        // SetUp so only the exchange's own commands remain.
        const auto all = line.commands();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
    }
    SimLine line;
    dltest::RecordingConsole con;
    // Declared after `con` so the console exists before the run that is built on it; swapping the
    // two members would hand the run a console not yet constructed.
    dl::DownloadRun run{dl::Options{}, con};
};

class ExchangeTest : public PhoneRun {
protected:
    ExchangeTest() : PhoneRun(chip_config()) {}
    static phonesim::PhoneConfig chip_config() {
        phonesim::PhoneConfig c;
        // The bank size matters only for the verify test, whose 80,001-byte file is one byte over
        // it.
        c.chip = "Am29DL163CB";  // banks of 80,000 bytes
        return c;
    }
    void SetUp() override {
        // Brings the phone into the loader phase, attaches the run, then records the command count
        // so the loader's own traffic is left out of each check.
        to_loader(line);
        attach();
        before = line.commands().size();
    }
    void use_file(const std::string& bytes) {
        data = bytes;
        // The tmpfile is written, then rewound so file_exchange reads from the first byte.
        file.file = dl::CFile(std::tmpfile());
        std::fwrite(bytes.data(), 1, bytes.size(), file.file.get());
        std::rewind(file.file.get());
        file.size = static_cast<std::uint32_t>(bytes.size());
        // Rounds to the nearest KiB: 2,049 bytes gives (2049 + 512) / 1024 = 2, and 80,001 gives
        // 78.
        file.kib = (file.size + 512) / 1024;
        file.name = "test.bin";
    }
    // Compares every byte of `data` with the simulated flash from `address` on; it is true for an
    // empty file.
    bool flash_holds(std::uint32_t address) const {
        for (std::size_t i = 0; i < data.size(); ++i)
            if (line.at(address + static_cast<std::uint32_t>(i)) != static_cast<std::uint8_t>(data[i])) return false;
        return true;
    }
    dl::DataFile file;
    std::string data;
    std::size_t before = 0;
};

TEST_F(ExchangeTest, FileOf2049BytesGoesAsTwoBlocksAndABlankMarker) {
    // 2,048 bytes of 'x' with a NUL at offset 1500, inside the second block, so that block is
    // still sent as data; the appended 0xFF byte forms a third, blank block.
    std::string bytes(2048, 'x');
    bytes[1500] = '\0';
    bytes += '\xFF';
    use_file(bytes);
    // The last argument is the image size read from flash; 0 here, since the size comes from the
    // file.
    const dl::FlashSums sums = dl::file_exchange(run, file, 0x16D0000, 0);
    EXPECT_EQ(commands(before), (std::vector<std::string>{"AT##L=0x16D0000", "AT##S=0x801", "AT##I", "AT##E", "AT##B",
                                                          "AT##C", "AT##R"}));
    EXPECT_TRUE(flash_holds(0x16D0000));
    // The second full block is followed directly by the blank marker standing for the single 0xFF
    // byte.
    EXPECT_NE(line.sent().find(bytes.substr(1024, 1024) + "__BLANKBLANK__"), std::string::npos);
    EXPECT_EQ(sums.checksum, sum_of(bytes).checksum());
    EXPECT_EQ(sums.crc, sum_of(bytes).crc());
    // Progress prints one character per block: a dot for each of the two data blocks, a dash for
    // the blank one.
    EXPECT_NE(con.out.find("FLASH download in progress ....\n..-\nFLASH download complete\n"), std::string::npos);
    // The address is printed as eight lowercase hex digits with leading zeros.
    EXPECT_NE(con.out.find("\nSend destination address, 0x016d0000, to mobile\nResponse OK\n"), std::string::npos);
    EXPECT_NE(con.out.find("\nSend file size, 2049bytes, to mobile\n"), std::string::npos);
    EXPECT_NE(con.out.find("  % \nFLASH erased OK\n"), std::string::npos);
    EXPECT_EQ(con.out.find("File exceeds bank size"), std::string::npos);
}

TEST_F(ExchangeTest, ZeroBlocksGoAsZeroMarkers) {
    // 1,027 zero bytes make a full block plus three bytes; both go as zero markers, shown as "oo"
    // in the progress line.
    use_file(std::string(1024, '\0') + std::string(3, '\0'));
    dl::file_exchange(run, file, 0x1400000, 0);
    EXPECT_NE(line.sent().find("__ZERO__ZERO____ZERO__ZERO__AT##C"), std::string::npos);
    EXPECT_TRUE(flash_holds(0x1400000));
    EXPECT_NE(con.out.find("\noo\n"), std::string::npos);
}

TEST_F(ExchangeTest, VerifyModeSendsNeitherEraseNorData) {
    run.opt.verify = true;
    use_file(std::string(80001, 'v'));
    // A snapshot of the flash taken before the exchange, to show below that verify mode changes
    // nothing.
    const std::vector<std::uint8_t> flash = line.flash();
    const dl::FlashSums sums = dl::file_exchange(run, file, 0x1400000, 0);
    // 0x13881 is 80,001; without AT##E and AT##B nothing is erased or written.
    EXPECT_EQ(commands(before), (std::vector<std::string>{"AT##L=0x1400000", "AT##S=0x13881", "AT##I", "AT##C", "AT##R"}));
    EXPECT_TRUE(line.flash() == flash);
    // The sums returned match 80,001 bytes of 0xFF, not the file's 'v' bytes.
    EXPECT_EQ(sums.checksum, sum_of(std::string(80001, '\xFF')).checksum());
    // 80,001 bytes on a chip with banks of 80,000: the question is asked.
    EXPECT_NE(con.out.find("\nRequesting information from mobile\n  FLASH device: AMD Am29DL163CB\n"),
              std::string::npos);
    EXPECT_NE(con.out.find("\nFile exceeds bank size, audio capability is suspect. Continue? [y/n]y\nResponse OK\n"),
              std::string::npos);
}

TEST_F(ExchangeTest, ImageInfoModeSendsTheSizeReadFromFlash) {
    run.opt.image_info = true;
    // No file is loaded; the size 0x1F000 passed in is what goes out in AT##S.
    dl::file_exchange(run, file, 0x1400000, 0x1F000);
    EXPECT_EQ(commands(before), (std::vector<std::string>{"AT##L=0x1400000", "AT##S=0x1F000", "AT##I", "AT##C", "AT##R"}));
}

TEST_F(ExchangeTest, AFileThatCannotBeReadStopsTheRun) {
    use_file(std::string(3000, 'x'));
    file.size = 5000;  // the file shrank after it was measured
    // The read comes up 2,000 bytes short of the stated size, which stops the run before any
    // completion message.
    EXPECT_THROW(dl::file_exchange(run, file, 0x1400000, 0), dl::Stop);
    EXPECT_NE(con.out.find("Could not read 'test.bin'. Terminating the program.\n"), std::string::npos);
    EXPECT_EQ(con.out.find("FLASH download complete"), std::string::npos);
}

// The boot ROM of a phone just switched on.
class BootRomTest : public PhoneRun {
protected:
    explicit BootRomTest(phonesim::PhoneConfig config = {}) : PhoneRun(std::move(config)) {}
    // Builds a phone that reports `identity` and fails its RAM test `ram_failures` times.
    static phonesim::PhoneConfig with(const std::string& identity, int ram_failures) {
        phonesim::PhoneConfig c;
        c.identity = identity;
        c.faults.ramFailures = ram_failures;
        return c;
    }
    void handshake_then_attach() {
        // The handshake runs directly on the line, before the run's port is attached.
        to_boot_rom(line);
        attach();
    }
};

TEST_F(BootRomTest, EnqIsAnsweredAndUpperCaseQIgnored) {
    attach();
    // 'Q' does not quit the wait and 'x' is ignored, so the wait lasts until the phone's
    // announcement arrives.
    con.keys = {'Q', 'x'};
    dl::enq_handshake(run);
    EXPECT_EQ(con.out,
              "\nWaiting for ENQ(81) from Mobile\nPress q to Quit\n\nCharacter received is 81\nCharacter sent is 7e");
    // The handshake sends exactly one byte and leaves the phone in its boot ROM.
    EXPECT_EQ(line.sent(), "\x7E");
    EXPECT_EQ(line.phone().phase(), Phone::Phase::BootRom);
}

class SilentPhoneTest : public BootRomTest {
protected:
    SilentPhoneTest() : BootRomTest(silent()) {}
    static phonesim::PhoneConfig silent() {
        phonesim::PhoneConfig c;
        // With silentAfter at 0 the phone never sends anything.
        c.faults.silentAfter = 0;
        return c;
    }
};

TEST_F(SilentPhoneTest, EnqWaitEndsOnLowerCaseQOrItsBound) {
    attach();
    // Lowercase 'q' ends the wait at once, before anything is sent.
    con.keys = {'q'};
    EXPECT_THROW(dl::enq_handshake(run), dl::Stop);
    EXPECT_TRUE(line.sent().empty());
    con.out.clear();
    // A second wait with no keys ends on its 30 ms bound and reports ERROR 1.
    run.enq_limit_ms = 30;
    EXPECT_THROW(dl::enq_handshake(run), dl::Stop);
    EXPECT_NE(con.out.find("ERROR 1: Timeout waiting for mobile to respond\n"), std::string::npos);
}

TEST_F(BootRomTest, SequenceWithIdentityTwelveAndChipSelectZero) {
    handshake_then_attach();
    // Chip select 0 yields the "CS0 setup" message; the default phone reports identity 12.
    run.opt.chip_select = 0;
    dl::boot_rom_sequence(run);
    EXPECT_EQ(commands(), (std::vector<std::string>{"AT04", "AT01=0015,0015", "AT05=40,08", "AT**3"}));
    EXPECT_EQ(line.phone().phase(), Phone::Phase::Upload);
    EXPECT_NE(con.out.find("IROM identity 12\n"), std::string::npos);
    EXPECT_NE(con.out.find("\nSending 16bit/16bit CS0 setup to IROM\nResponse OK\n"), std::string::npos);
    EXPECT_EQ(con.out.find("RAM test failure"), std::string::npos);
}

class OldBootRomTest : public BootRomTest {
protected:
    OldBootRomTest() : BootRomTest(with("0xA", 1)) {}  // identity 10: the older RAM test, failing once
};

TEST_F(OldBootRomTest, ValueLineIdentityAndARepeatedRamTest) {
    handshake_then_attach();
    dl::boot_rom_sequence(run);
    // After the one failure, the AT01/AT05 pair is sent once more before AT**3.
    EXPECT_EQ(commands(), (std::vector<std::string>{"AT04", "AT01=0015,0015", "AT05=00,07", "AT01=0015,0015",
                                                    "AT05=00,07", "AT**3"}));
    EXPECT_NE(con.out.find("RAM test failure\n"), std::string::npos);
    EXPECT_NE(con.out.find("\nRepeat RAM test\nWait for test to complete ....\nResponse OK\n"), std::string::npos);
}

class FailingRamTest : public BootRomTest {
protected:
    FailingRamTest() : BootRomTest(with("ITEST:012", 2)) {}
};

TEST_F(FailingRamTest, TwoFailedRamTestsStopWithError2) {
    handshake_then_attach();
    // With chip select 7 and this identity the RAM test goes out as AT15=300,08; a second failure
    // ends the run with ERROR 2.
    run.opt.chip_select = 7;
    EXPECT_THROW(dl::boot_rom_sequence(run), dl::Stop);
    EXPECT_EQ(commands().back(), "AT15=300,08");
    EXPECT_NE(con.out.find("\n" + kDashes + "\nERROR 2: External RAM test failure\n" + kDashes + "\n"),
              std::string::npos);
}

TEST_F(BootRomTest, MissingAcknowledgementStops) {
    handshake_then_attach();
    dl::boot_rom_sequence(run);
    // The upload happens at 115200 bit/s, the rate the phone expects after AT**3.
    dl::set_port_speed(run, 115200);
    // A start record alone: the phone refuses to start what it was not sent.
    std::FILE* f = std::tmpfile();
    std::fputs("S804400000BB\r\n", f);
    std::rewind(f);
    run.loader = dl::CFile(f);
    con.out.clear();
    // The report names the boot ROM's refusal beside the console's message.
    const std::string reportPath = testing::TempDir() + "phone_bootrom_report.txt";
    dl::ReportFile report(reportPath);
    // The report is a local object, so the pointer is cleared after the call to keep the run from
    // holding it past this test.
    run.report = &report;
    EXPECT_THROW(dl::upload_loader(run), dl::Stop);
    run.report = nullptr;
    const std::string refusal = "ERROR not the known flash loader, not started";
    EXPECT_EQ(con.out, "\nSending flash loader to IROM\n\n" + refusal + "\n\n" + kDashes +
                           "\nTimeout waiting for s-record ACK from IROM\n" + kDashes + "\n");
    // Reads at most 200 bytes, then shrinks the string to what was read.
    std::string written(200, '\0');
    std::FILE* r = std::fopen(reportPath.c_str(), "rb");
    ASSERT_NE(r, nullptr);
    written.resize(std::fread(written.data(), 1, written.size(), r));
    std::fclose(r);
    // The report adds the "ERROR 4:" prefix and ends its lines with CR LF, unlike the console.
    EXPECT_EQ(written, "ERROR 4:   " + refusal + "\r\nTimeout waiting for s-record ACK from IROM\r\n");
}

TEST_F(BootRomTest, ProbeTellsBootRomFromResidentLoader) {
    handshake_then_attach();
    EXPECT_EQ(dl::detect_boot_rom(run), dl::Probe::BootRom);
    EXPECT_NE(con.out.find("\nSending AT to mobile\nIROM found\n"), std::string::npos);
}

TEST_F(BootRomTest, ProbeFindsALoaderAlreadyRunning) {
    // The loader runs at 115200 bit/s: the probe at 38400 reaches it garbled,
    // the second at 115200 is answered.
    to_loader(line);
    attach();
    EXPECT_EQ(dl::detect_boot_rom(run), dl::Probe::ResidentLoader);
    EXPECT_EQ(line.rate(), 115200u);
    // At least one speed mismatch shows the first probe went out at the other rate before the
    // 115200 one was answered.
    EXPECT_GT(line.phone().stats().speedMismatches, 0);
    EXPECT_NE(con.out.find("Enbedded FLASH download routine found\n"), std::string::npos);
}

TEST_F(SilentPhoneTest, ProbeOfASilentPhoneStopsWithError1) {
    attach();
    EXPECT_THROW(dl::detect_boot_rom(run), dl::Stop);
    EXPECT_NE(con.out.find("ERROR 1: Timeout waiting for mobile to respond\n"), std::string::npos);
}

TEST_F(BootRomTest, ImageHeadersWithChipSelectSixAndSignature) {
    // Image headers of 0x1F000 and 0x2A000 bytes; the signature at +0x44.
    auto put32 = [this](std::uint32_t address, std::uint32_t value) {
        // Stores `value` little-endian in the flash array, indexed from kFlashBase: 0x1F000
        // becomes the bytes 00 F0 01 00.
        for (int i = 0; i < 4; ++i) line.flash()[address - phonesim::kFlashBase + i] = (value >> (8 * i)) & 0xFF;
    };
    // 0x1234CBCB and 0xCBCB both pass as signatures; they share the low 16 bits 0xCBCB, while
    // 0xCBCA further on fails.
    put32(0x1400044, 0x1234CBCB);
    put32(0x1400040, 0x1F000);
    put32(0x1000044, 0xCBCB);
    put32(0x1000040, 0x2A000);
    handshake_then_attach();
    run.opt.files = {{"a.bin", 0x1400000}, {"b.bin", 0x1000000}};
    dl::read_image_headers(run);
    // For each file, in order, the signature word is read first, then the size word.
    EXPECT_EQ(commands(), (std::vector<std::string>{"AT16=1400044,01,32", "AT16=1400040,01,32", "AT16=1000044,01,32",
                                                    "AT16=1000040,01,32"}));
    EXPECT_EQ(run.image_sizes, (std::vector<std::uint32_t>{0x1F000, 0x2A000}));

    // Beyond the phone's flash, after the chip-select 6 setup: the phone
    // refuses the read.
    run.opt.files = {{"c.bin", 0x2800000}};
    EXPECT_THROW(dl::read_image_headers(run), dl::Stop);
    // Skipping the four earlier reads, an address of 0x2800000 brings the AT11 setup before its
    // read, and the phone answers the read with ERROR.
    EXPECT_EQ(commands(4), (std::vector<std::string>{"AT11=06,0605", "AT16=2800044,01,32"}));
    EXPECT_NE(con.out.find("ERROR 4:   ERROR\n"), std::string::npos);

    put32(0x1400044, 0xCBCA);
    run.opt.files = {{"a.bin", 0x1400000}};
    con.out.clear();
    EXPECT_THROW(dl::read_image_headers(run), dl::Stop);
    EXPECT_NE(con.out.find("Wrong signature found in Flash. Terminating the program.\n"), std::string::npos);
}

// Whole runs, each against a phone just switched on: the stage a run ends
// in, its exit code, and what it left in the flash.
TEST(Stages, EachRunEndsInItsStage) {
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "download_stages";
    std::filesystem::create_directories(folder);
    // LOADER_PATH is supplied by the build; the copy is named as the /f option names it.
    std::filesystem::copy_file(LOADER_PATH, folder / "1000k_cs0.s37", std::filesystem::copy_options::overwrite_existing);
    std::string data;
    // Consecutive bytes differ by 7, so no 1,024-byte block is all zero or all 0xFF and every
    // block goes as data.
    for (int i = 0; i < 3000; ++i) data += static_cast<char>(i * 7 + 1);
    std::ofstream(folder / "data.bin", std::ios::binary) << data;
    const std::filesystem::path was = std::filesystem::current_path();
    // The arguments name their files relative to the folder; the previous directory is restored at
    // the end, since EXPECT failures do not leave the test early.
    std::filesystem::current_path(folder);

    const std::vector<std::string> base = {"data.bin:0x1400000", "/c:0", "/f:1000k_cs0.s37", "/l", "/2"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = base;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        phonesim::PhoneConfig config;
        int code;
        dl::Stage stage;
        // `written` tells whether all 3,000 bytes ended up in flash at 0x1400000.
        bool written;
    };
    phonesim::PhoneConfig ram_fails, erase_refused, silent;
    // With this setting the RAM test is expected to end the run in the boot ROM stage.
    ram_fails.faults.ramFailures = -1;
    // The phone answers the erase command with an error, so the run stops in the Files stage.
    erase_refused.faults.errorOn = {"AT##E"};
    silent.faults.silentAfter = 0;
    const Case cases[] = {
        {"written", base, {}, dl::kExitDone, dl::Stage::Done, true},
        {"written at 460800", with({"/s:460"}), {}, dl::kExitDone, dl::Stage::Done, true},
        {"command line", with({"/x"}), {}, dl::kExitStopped, dl::Stage::CommandLine, false},
        {"no loader file", {"data.bin:0x1400000", "/f:none.s37", "/l"}, {}, dl::kExitStopped, dl::Stage::FindLoader, false},
        {"RAM test fails", base, ram_fails, dl::kExitStopped, dl::Stage::BootRom, false},
        {"erase refused", base, erase_refused, dl::kExitStopped, dl::Stage::Files, false},
        {"check differs", with({"/k:data.bin:0x1400000"}), {}, dl::kExitNotWritten, dl::Stage::Checks, false},
        {"never announced", base, silent, dl::kExitStopped, dl::Stage::Announce, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh phone, and useDownloadPhone routes run_download's port to it.
        SimLine line(c.config);
        simphone::useDownloadPhone(line);
        dltest::RecordingConsole con;
        dl::Stage stage = dl::Stage::Done;
        // On failure the whole console output is shown.
        EXPECT_EQ(dl::run_download(c.args, con, "", &stage), c.code) << con.out;
        EXPECT_EQ(stage, c.stage) << dl::stage_name(stage);
        bool holds = true;
        for (std::size_t i = 0; i < data.size(); ++i)
            holds = holds && line.at(0x1400000 + static_cast<std::uint32_t>(i)) == static_cast<std::uint8_t>(data[i]);
        EXPECT_EQ(holds, c.written);
        const simphone::PortCounts ports = simphone::downloadPortCounts();
        EXPECT_EQ(ports.opened, ports.closed);  // the port is closed however the run ends
    }
    std::filesystem::current_path(was);
}

}  // namespace
