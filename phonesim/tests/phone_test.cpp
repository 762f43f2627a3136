/*
 * Drives the simulated phone through the Rig in simulated time and compares the exact bytes it
 * writes. The tests cover the announce, the boot ROM commands and the S-record upload that starts
 * the loader. They also cover the loader's commands for erasing, block download, sums and ending
 * the session, plus configured faults, line timing, split writes and turnaround statistics. Each
 * send delivers bytes at the rig's current time and then runs the clock, for 200 ms unless told
 * otherwise, so a reply counts only if it comes within that span.
 */
#include "phone.hpp"

#include <gtest/gtest.h>

#include "phone_rig.hpp"

using namespace phonesim;
using phonesim::test::loaderRecords;
using phonesim::test::makeRecord;
using phonesim::test::Rig;

namespace {

// One command, paired with the whole reply expected within the default 200 ms run.
struct Exchange {
    std::string in;
    std::string out;  // everything the phone sends in answer
};

void runTable(Rig& rig, const std::vector<Exchange>& table) {
    for (const Exchange& e : table) EXPECT_EQ(rig.send(e.in), e.out) << "after sending " << testing::PrintToString(e.in);
}

TEST(Announce, SendsEnqUntilAnswered) {
    Rig rig;
    // 0x81 goes out every 100 ms from time 0, so a 350 ms run holds four, and the next 200 ms
    // holds two more while the ignored bytes arrive.
    EXPECT_EQ(rig.run(350'000), "\x81\x81\x81\x81");  // at 0, 100, 200, 300 ms
    EXPECT_EQ(rig.send("AT\r\x55"), "\x81\x81");    // anything but 0x7E is ignored
    EXPECT_EQ(rig.phone.phase(), Phone::Phase::Announce);
    // Once 0x7E arrives the announce stops, and nothing is sent for 500 ms.
    EXPECT_EQ(rig.send("\x7E", 500'000), "");
    EXPECT_EQ(rig.phone.phase(), Phone::Phase::BootRom);
}

TEST(BootRom, AnswersItsCommands) {
    Rig rig;
    // These four bytes at flash offset 0x10 are what AT16 at 0x1000010 reads back: 78 56 34 12
    // gives 0x12345678.
    rig.mem[0x10] = 0x78;
    rig.mem[0x11] = 0x56;
    rig.mem[0x12] = 0x34;
    rig.mem[0x13] = 0x12;
    rig.handshake();
    // AT05=40,08 fails until AT01=0015,0015 has been sent, and AT15=300,08 fails until
    // AT11=07,0605. AT16 reads four bytes only inside the flash, with 0x1FFFFFC the last address
    // that fits, and only with width 32.
    runTable(rig, {
                      {"AT\r", "OK\r\n"},
                      {"AT04\r", "ITEST:012\r\nOK\r\n"},
                      {"AT05=40,08\r", "ERAM TestFail\r\n"},  // chip select not set up yet
                      {"AT01=0015,0015\r", "OK\r\n"},
                      {"AT05=40,08\r", "ERAM TestPass\r\n"},
                      {"AT05=20,08\r", "ERAM TestPass\r\n"},
                      {"AT05=00,07\r", "ERAM TestPass\r\n"},
                      {"AT15=300,08\r", "ERAM TestFail\r\n"},
                      {"AT11=07,0605\r", "OK\r\n"},
                      {"AT15=300,08\r", "ERAM TestPass\r\n"},
                      {"AT11=06,0605\r", "OK\r\n"},
                      {"AT16=1000010,01,32\r", "0x12345678\r\n"},
                      {"AT16=1FFFFFC,01,32\r", "0xFFFFFFFF\r\n"},
                      {"AT16=1FFFFFD,01,32\r", "ERROR\r\n"},  // leaves the flash
                      {"AT16=2800044,01,32\r", "ERROR\r\n"},
                      {"AT16=1000010,01,16\r", "ERROR\r\n"},
                      {"AT16=1000010,01,32\n\r", "ERROR\r\n"},  // LF inside the command
                      {"\n", ""},                                // stray LF between commands
                      {"\r", ""},                                // empty line
                      {"ATI\r", "ERROR\r\n"},
                      {"at\r", "ERROR\r\n"},
                      {"AT \r", "ERROR\r\n"},
                      {"AT##V\r\n", "ERROR\r\n"},  // the loader is not running
                      {"AT**3\r", "Download\r\n"},
                  });
    // AT**3 moves the phone to the upload phase and the line to 115200.
    EXPECT_EQ(rig.phone.phase(), Phone::Phase::Upload);
    EXPECT_EQ(rig.phone.lineRate(), 115200u);
    // No boot ROM write contains a dot, the character the upload uses as its acknowledgement.
    for (const std::string& w : rig.writes) EXPECT_EQ(w.find('.'), std::string::npos);
}

TEST(BootRom, ValueIdentityHasNoOk) {
    PhoneConfig c;
    // With this identity, the reply to AT04 is the value alone, with no OK line.
    c.identity = "0x0000000B";
    Rig rig(c);
    rig.handshake();
    EXPECT_EQ(rig.send("AT04\r"), "0x0000000B\r\n");
}

TEST(BootRom, RepliesGoOutInOneWrite) {
    Rig rig;
    rig.handshake();
    rig.send("AT04\r");
    // The reply and its OK arrive as a single write, not one write per line.
    EXPECT_EQ(rig.writes, (std::vector<std::string>{"ITEST:012\r\nOK\r\n"}));
}

TEST(Upload, AcknowledgesEachRecordAndStartsTheKnownLoader) {
    Rig rig;
    rig.handshake();
    rig.send("AT**3\r");
    const auto lines = loaderRecords();
    // The 951 lines are a header, 948 data records, the record count and the start record.
    ASSERT_EQ(lines.size(), 951u);
    for (const std::string& line : lines) ASSERT_EQ(rig.send(line + "\n", 5'000), ".") << line;
    EXPECT_EQ(rig.phone.phase(), Phone::Phase::Loader);
    // The loader echoes the command with CR LF and ends its own lines with LF CR.
    EXPECT_EQ(rig.send("AT\r\n"), "AT\r\nOK\n\r");
}

struct UploadCase {
    const char* name;
    std::vector<std::string> lines;  // sent after AT**3, each + LF
    // acceptAny sets PhoneConfig::acceptAnyLoader; starts says whether the phase must be Loader
    // afterwards.
    bool acceptAny;
    bool starts;
};

TEST(Upload, RefusesWhatARealPhoneWouldNot) {
    auto good = loaderRecords();
    auto badChecksum = good;
    // Changing the last hex digit of one data record changes its checksum byte, so that record
    // fails the check.
    badChecksum[5].back() = badChecksum[5].back() == '0' ? '1' : '0';
    auto crlf = good;
    // The test appends LF to each line, so these lines end in CR LF.
    for (auto& l : crlf) l += "\r";
    auto other = loaderRecords(Phone::kLoaderSize, 0x00);  // one byte differs
    auto shorter = loaderRecords(Phone::kLoaderSize - 4);
    // The count record is rebuilt from the shorter list, so only the program's size differs from
    // the known loader.
    shorter[shorter.size() - 2] = makeRecord(5, static_cast<std::uint32_t>(shorter.size() - 3), {});
    auto badCount = good;
    // 948 data records are sent, but the count record says 947.
    badCount[badCount.size() - 2] = makeRecord(5, 947, {});
    auto outsideRam = good;
    // An S3 record aimed at the flash at 0x16D0000, placed right after the header.
    outsideRam.insert(outsideRam.begin() + 1, makeRecord(3, 0x16D0000, {0, 0, 0, 0}));
    auto wildStart = other;
    // A start address of 0x300000 instead of the loader's own 0x400000.
    wildStart.back() = makeRecord(8, 0x300000, {});

    const UploadCase cases[] = {
        {"known loader", good, false, true},
        {"record with a bad checksum", badChecksum, false, false},
        {"CR LF line ends", crlf, false, false},
        {"another program", other, false, false},
        {"another program, any allowed", other, true, true},
        {"start outside the program, any allowed", wildStart, true, false},
        {"shorter program", shorter, false, false},
        {"wrong record count", badCount, false, false},
        {"record outside RAM", outsideRam, true, false},
    };
    for (const UploadCase& c : cases) {
        PhoneConfig cfg;
        cfg.acceptAnyLoader = c.acceptAny;
        Rig rig(cfg);
        rig.handshake();
        rig.send("AT**3\r");
        std::string all;
        for (const std::string& l : c.lines) all += rig.send(l + "\n", 5'000);
        const bool started = rig.phone.phase() == Phone::Phase::Loader;
        EXPECT_EQ(started, c.starts) << c.name;
        if (!c.starts) {
            // The refusal is a line without "." so no host takes it for an acknowledgement.
            const auto pos = all.find("ERROR");
            ASSERT_NE(pos, std::string::npos) << c.name;
            EXPECT_EQ(all.find('.', pos), std::string::npos) << c.name;
            // Once an upload is refused, every later line gets this same refusal instead of an
            // answer.
            EXPECT_EQ(rig.send("AT\r\n"), "ERROR upload already refused\r\n") << c.name;
        }
    }
}

TEST(Upload, BytesSentAtTheWrongSpeedArriveGarbled) {
    Rig rig;
    rig.handshake();
    // The rates passed with each send are the ones the host's port used for those bytes. AT**3
    // itself goes at 38400, the line's rate before the switch.
    rig.send("AT**3\r", 200'000, {38400});
    // A host that stays at 38400 after the start of transfer:
    EXPECT_NE(rig.send(loaderRecords()[0] + "\n", 200'000, {38400}), ".");
    // A record sent at 38400 onto the 115200 line is not acknowledged and counts as one speed
    // mismatch.
    EXPECT_EQ(rig.phone.stats().speedMismatches, 1);

    PhoneConfig lenient;
    lenient.strictSpeed = false;
    Rig rig2(lenient);
    rig2.handshake();
    rig2.send("AT**3\r");
    // With strictSpeed off the record is still taken and acknowledged, but the mismatch is counted
    // just the same.
    EXPECT_EQ(rig2.send(loaderRecords()[0] + "\n", 200'000, {38400}), ".");
    EXPECT_EQ(rig2.phone.stats().speedMismatches, 1);
    // A host port with parity garbles as well.
    Rig rig4;
    rig4.handshake();
    EXPECT_EQ(rig4.send("AT\r"), "OK\r\n");
    // The final false marks a port that does not frame bytes as the phone does, so these three
    // bytes arrive garbled.
    rig4.phone.receive(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("AT\r"), 3), rig4.now,
                       std::vector<std::uint32_t>{38400}, false);
    EXPECT_EQ(rig4.run(), "");                    // not even its CR comes through
    EXPECT_EQ(rig4.send("AT\r"), "ERROR\r\n");  // the garbled bytes spoil the next command
    // A host that changes speed right after its command still counts as at the old speed.
    Rig rig3;
    rig3.handshake();
    // The pair 38400, 115200 is accepted both for AT**3, while the line is at 38400, and for the
    // record sent after the switch to 115200.
    EXPECT_EQ(rig3.send("AT**3\r", 200'000, {38400, 115200}), "Download\r\n");
    EXPECT_EQ(rig3.send(loaderRecords()[0] + "\n", 200'000, {38400, 115200}), ".");
}

class Loader : public testing::Test {
protected:
    // Every loader test starts with the loader already running.
    void SetUp() override { rig.startLoader(); ASSERT_EQ(rig.phone.phase(), Phone::Phase::Loader); }
    Rig rig;
};

TEST_F(Loader, AnswersCommandsEchoedCrLfOwnLinesLfCr) {
    // An address needs a 0x prefix, must fit in 32 bits and must lie in the flash, whose last byte
    // is 0x1FFFFFF. Setting an address clears the size, hence "no range set". From 0x1FFFFF0, a
    // size of 0x10 ends exactly at the flash end, while 0x11 runs past it. A line ending in
    // anything but CR LF is refused.
    runTable(rig, {
                      {"AT\r\n", "AT\r\nOK\n\r"},
                      {"AT##V\r\n", "AT##V\r\nFlash loader version 100 (stand-in)\n\rOK\n\r"},
                      {"AT##I\r\n", "AT##I\r\nFLASH device: AMD Am29DL323CB\n\rFLASH size: 16384 KB at 0x1000000\n\rOK\n\r"},
                      {"AT##L=0x16D0000\r\n", "AT##L=0x16D0000\r\nOK\n\r"},
                      {"AT##S=0x000400\r\n", "AT##S=0x000400\r\nOK\n\r"},
                      {"AT##S=0x400\r\n", "AT##S=0x400\r\nOK\n\r"},
                      {"AT##H\r\n", "ERROR unknown command\n\r"},
                      {"AT##\r\n", "ERROR unknown command\n\r"},
                      {"AT#V\r\n", "ERROR unknown command\n\r"},
                      {"at##v\r\n", "ERROR unknown command\n\r"},
                      {"AT##V=1\r\n", "ERROR bad argument\n\r"},
                      {"AT##L\r\n", "ERROR bad argument\n\r"},
                      {"AT##L=16D0000\r\n", "ERROR bad argument\n\r"},
                      {"AT##L=0x\r\n", "ERROR bad argument\n\r"},
                      {"AT##L=0x16D000G\r\n", "ERROR bad argument\n\r"},
                      {"AT##L=0x100000000\r\n", "ERROR bad argument\n\r"},
                      {"AT##L=0xFFFFFF\r\n", "ERROR address outside the flash\n\r"},
                      {"AT##L=0x2000000\r\n", "ERROR address outside the flash\n\r"},
                      {"AT##L=0x1FFFFF0\r\n", "AT##L=0x1FFFFF0\r\nOK\n\r"},
                      {"AT##E\r\n", "ERROR no range set\n\r"},  // a new address clears the size
                      {"AT##S=0x11\r\n", "ERROR range leaves the flash\n\r"},
                      {"AT##S=0x10\r\n", "AT##S=0x10\r\nOK\n\r"},
                      {"AT##P=0x12C00\r\n", "ERROR bit rate not supported\n\r"},
                      {"AT##V\n", "ERROR bad command line\n\r"},   // LF only
                      {"AT##V\r\r\n", "ERROR bad command line\n\rERROR unknown command\n\r"},
                      {"AT##V\rAT\r\n", "ERROR bad command line\n\rAT\r\nOK\n\r"},
                      {"AT##V\r", "ERROR bad command line\n\r"},   // CR only: refused after a gap
                  });
}

TEST_F(Loader, ChangesSpeedAfterItsOk) {
    // 0x70800 is 460800; the 0x12C00 refused above is 76800.
    EXPECT_EQ(rig.send("AT##P=0x70800\r\n"), "AT##P=0x70800\r\nOK\n\r");
    // The echo and OK leave in one write before the rate changes, so the next command must come at
    // 460800.
    EXPECT_EQ(rig.writes.size(), 1u);
    EXPECT_EQ(rig.phone.lineRate(), 460800u);
    EXPECT_EQ(rig.send("AT\r\n", 200'000, {460800}), "AT\r\nOK\n\r");
}

TEST_F(Loader, EraseSendsMarksAfterAPauseAndKeepsBytesOutsideTheRange) {
    // mem is offset from 0x1000000, so these zeros cover flash 0x16C0000 up to 0x16F0000, around
    // both sectors the range touches.
    std::fill(rig.mem.begin() + 0x6C0000, rig.mem.begin() + 0x6F0000, 0x00);
    rig.send("AT##L=0x16CFFF0\r\n");
    rig.send("AT##S=0x20\r\n");
    EXPECT_EQ(rig.send("AT##E\r\n", 500'000), "AT##E\r\n%%\n\rOK\n\r");
    // There are four writes: the echo, one % per erased sector (two sectors here), then the final
    // OK.
    ASSERT_EQ(rig.writes.size(), 4u);
    EXPECT_EQ(rig.writes[0], "AT##E\r\n");
    EXPECT_EQ(rig.writes[3], "\n\rOK\n\r");
    EXPECT_GE(rig.writeTimes[1] - rig.writeTimes[0], 40'000);  // nothing right after the echo
    for (std::uint32_t a = 0x16CFFF0; a < 0x16D0010; ++a) ASSERT_EQ(rig.at(a), 0xFF);
    EXPECT_EQ(rig.at(0x16CFFEF), 0x00);
    EXPECT_EQ(rig.at(0x16D0010), 0x00);
    EXPECT_EQ(rig.at(0x16C0000), 0x00);
    // An empty range erases nothing.
    rig.send("AT##S=0x0\r\n");
    EXPECT_EQ(rig.send("AT##E\r\n"), "AT##E\r\nOK\n\r");
}

TEST_F(Loader, BlockDownloadWithMarkersAndNorSemantics) {
    // 2049 bytes: raw 1024, blank marker, 1 raw byte; flash not erased first
    // at one place so the AND shows.
    rig.mem[0x6D0000] = 0x0F;
    rig.send("AT##L=0x16D0000\r\n");
    rig.send("AT##S=0x801\r\n");
    EXPECT_EQ(rig.send("AT##B\r\n"), "AT##B\r\nNEXT\n\r");
    EXPECT_EQ(rig.writes.size(), 2u);
    // NEXT follows the echo as a separate write, at least 40 ms later.
    EXPECT_GE(rig.writeTimes[1] - rig.writeTimes[0], 40'000);
    std::string block(1024, '\0');
    for (int i = 0; i < 1024; ++i) block[i] = static_cast<char>(0xF0 + (i % 7));
    EXPECT_EQ(rig.send(block), "NEXT\n\r");
    EXPECT_EQ(rig.send("__BLANKBLANK__"), "NEXT\n\r");
    EXPECT_EQ(rig.send("\x42"), "OK\n\r");
    EXPECT_EQ(rig.at(0x16D0000), 0xF0 & 0x0F);
    EXPECT_EQ(rig.at(0x16D0001), 0xF1);
    EXPECT_EQ(rig.at(0x16D0400), 0xFF);
    EXPECT_EQ(rig.at(0x16D0800), 0x42);
    EXPECT_EQ(rig.at(0x16D0801), 0xFF);
    EXPECT_EQ(rig.phone.phase(), Phone::Phase::Loader);
    // Program again over it: ones cannot come back.
    rig.send("AT##S=0x400\r\n");
    rig.send("AT##B\r\n");
    EXPECT_EQ(rig.send("__ZERO__ZERO__"), "OK\n\r");
    EXPECT_EQ(rig.at(0x16D0001), 0x00);
    EXPECT_EQ(rig.at(0x16D0400), 0xFF);
}

TEST_F(Loader, ShortBlocksAndMarkers) {
    struct Case {
        std::string data;
        std::uint8_t first;
    } cases[] = {
        {"__BLANKBLANK__", 0xFF},
        {"__ZERO__ZERO__", 0x00},
        {"_", '_'},  // a raw byte that could begin a marker is taken after a gap
        {"X", 'X'},
    };
    std::uint32_t address = 0x1100000;
    // Even a one-byte range takes a whole marker, whose value becomes that byte. A lone '_' counts
    // as raw data once the line has been quiet.
    for (const Case& c : cases) {
        rig.send("AT##L=0x" + [&] { char b[16]; std::snprintf(b, sizeof b, "%X", address); return std::string(b); }() + "\r\n");
        rig.send("AT##S=0x1\r\n");
        rig.send("AT##B\r\n");
        EXPECT_EQ(rig.send(c.data), "OK\n\r") << c.data;
        EXPECT_EQ(rig.at(address), c.first) << c.data;
        EXPECT_EQ(rig.at(address + 1), 0xFF) << c.data;
        // Each case uses a fresh address 0x100 further on, so earlier cases cannot affect its
        // bytes.
        address += 0x100;
    }
    // An empty range: OK at once.
    rig.send("AT##S=0x0\r\n");
    EXPECT_EQ(rig.send("AT##B\r\n"), "AT##B\r\nOK\n\r");
}

TEST_F(Loader, HostOutOfStepCannotCorruptTheFlash) {
    struct Case {
        const char* name;
        std::string afterB;  // sent at once after "AT##B", before the pause ends
        std::string afterNext;
    } cases[] = {
        {"data before NEXT", std::string(16, 'A'), ""},
        {"a byte too many", "", std::string(17, 'A')},
        {"a block and the next without NEXT", "", std::string(32, 'A')},
    };
    // With a 16-byte range, three cases each end in ERROR with no OK, and the flash keeps its
    // 0xFF: data sent before NEXT, 17 bytes, and two blocks sent without waiting.
    for (const Case& c : cases) {
        rig.send("AT##L=0x1200000\r\n");
        rig.send("AT##S=0x10\r\n");
        rig.writes.clear();
        std::string out;
        if (!c.afterB.empty()) {
            const std::string cmd = "AT##B\r\n" + c.afterB;
            out = rig.send(cmd, 500'000);
        } else {
            out = rig.send("AT##B\r\n");
            out += rig.send(c.afterNext, 500'000);
        }
        EXPECT_NE(out.find("ERROR"), std::string::npos) << c.name << ": " << out;
        EXPECT_EQ(out.find("OK"), std::string::npos) << c.name;
        for (std::uint32_t a = 0x1200000; a < 0x1200010; ++a) ASSERT_EQ(rig.at(a), 0xFF) << c.name;
        // After the input has been quiet, commands work again.
        EXPECT_EQ(rig.send("AT\r\n"), "AT\r\nOK\n\r") << c.name;
    }
}

TEST_F(Loader, ABlockLeftShortIsRefusedAfterAWhile) {
    rig.send("AT##L=0x1200000\r\n");
    rig.send("AT##S=0x10\r\n");
    rig.send("AT##B\r\n");
    // With 15 of the 16 bytes sent, nothing comes for 4 s; within the next 2 s the block is
    // refused and nothing is written.
    EXPECT_EQ(rig.send(std::string(15, 'A'), 4'000'000), "");
    EXPECT_EQ(rig.run(2'000'000), "ERROR block incomplete, 15 of 16 bytes\n\r");
    EXPECT_EQ(rig.at(0x1200000), 0xFF);
    EXPECT_EQ(rig.send("AT\r\n"), "AT\r\nOK\n\r");
}

TEST_F(Loader, ChecksumAndCrcOverTheRangeAsPadded) {
    rig.mem[0x100] = 'a';
    rig.mem[0x101] = 'b';
    rig.mem[0x102] = 'c';
    rig.mem[0x103] = 0x00;  // beyond the range: must not count
    rig.send("AT##L=0x1000100\r\n");
    rig.send("AT##S=0x3\r\n");
    // Padded to 61 62 63 FF as computeSums does, the range gives checksum 0xFF636261 and CRC
    // 0x76CE; an empty range gives 0 and 0xFFFF.
    EXPECT_EQ(rig.send("AT##C\r\n"), "AT##C\r\n0xFF636261\n\r");
    EXPECT_EQ(rig.send("AT##R\r\n"), "AT##R\r\n0x76CE\n\r");
    rig.send("AT##S=0x0\r\n");
    EXPECT_EQ(rig.send("AT##C\r\n"), "AT##C\r\n0x00000000\n\r");
    EXPECT_EQ(rig.send("AT##R\r\n"), "AT##R\r\n0xFFFF\n\r");
}

TEST_F(Loader, EndOfSessionAnswersAndRestarts) {
    EXPECT_EQ(rig.send("AT##T\r\n", 500'000), "AT##T\r\nOK\n\r");
    // After AT##T the phone ignores commands and, about 1 s later, announces again at 38400. By
    // 1.2 s after the command, three 0x81 bytes have gone out.
    EXPECT_EQ(rig.send("AT\r\n", 700'000), "\x81\x81\x81");  // ignored; announce again after 1 s
    EXPECT_EQ(rig.phone.phase(), Phone::Phase::Announce);
    EXPECT_EQ(rig.phone.lineRate(), 38400u);
}

TEST_F(Loader, SilentHostStartsItOver) {
    // With no input, the loader is still running after 19 s and has restarted the announce within
    // another 1.05 s.
    rig.run(19'000'000);
    EXPECT_EQ(rig.phone.phase(), Phone::Phase::Loader);
    EXPECT_EQ(rig.run(1'050'000).substr(0, 1), "\x81");
    EXPECT_EQ(rig.phone.phase(), Phone::Phase::Announce);
}

TEST(Faults, EachFaultShowsOnTheLine) {
    {
        PhoneConfig c;
        // silentAfter = 1 allows one reply and then nothing; 0 silences even the announce.
        c.faults.silentAfter = 1;
        Rig rig(c);
        rig.handshake();
        EXPECT_EQ(rig.send("AT\r"), "OK\r\n");
        EXPECT_EQ(rig.send("AT04\r"), "");
        EXPECT_EQ(rig.run(1'000'000), "");
    }
    {
        PhoneConfig c;
        c.faults.silentAfter = 0;
        Rig rig(c);
        EXPECT_EQ(rig.run(1'000'000), "");  // not even the announce
    }
    {
        PhoneConfig c;
        // With garbageBefore = 2, the second reply follows a separate write of other bytes, none
        // of them a dot.
        c.faults.garbageBefore = 2;
        Rig rig(c);
        rig.handshake();
        EXPECT_EQ(rig.send("AT\r"), "OK\r\n");
        const std::string out = rig.send("AT\r");
        EXPECT_EQ(rig.writes.size(), 2u);
        EXPECT_EQ(out.substr(out.size() - 4), "OK\r\n");
        EXPECT_EQ(out.find('.'), std::string::npos);
    }
    {
        PhoneConfig c;
        c.faults.dropByte = 3;  // 0x7E, 'A', then 'T' is lost
        Rig rig(c);
        rig.handshake();
        // Without the T, the boot ROM hears A then CR and answers ERROR.
        EXPECT_EQ(rig.send("AT\r"), "ERROR\r\n");
    }
    {
        PhoneConfig c;
        c.faults.errorOn = {"AT##E"};
        Rig rig(c);
        rig.startLoader();
        rig.send("AT##L=0x1000000\r\n");
        rig.send("AT##S=0x10\r\n");
        EXPECT_EQ(rig.send("AT##E\r\n"), "ERROR fault\n\r");
    }
    {
        PhoneConfig c;
        // With ramFailures = 1, the first RAM test fails even with the chip select set, and the
        // next one passes.
        c.faults.ramFailures = 1;
        Rig rig(c);
        rig.handshake();
        rig.send("AT01=0015,0015\r");
        EXPECT_EQ(rig.send("AT05=40,08\r"), "ERAM TestFail\r\n");
        EXPECT_EQ(rig.send("AT05=40,08\r"), "ERAM TestPass\r\n");
    }
    {
        PhoneConfig c;
        c.faults.sectorErase = 2'000'000;
        Rig rig(c);
        rig.startLoader();
        rig.send("AT##L=0x1000000\r\n");
        // 0x20000 bytes from 0x1000000 span two sectors. At 2 s per sector, one % comes within 2.5
        // s, and the second arrives with the OK within the next 2 s.
        rig.send("AT##S=0x20000\r\n");
        EXPECT_EQ(rig.send("AT##E\r\n", 2'500'000), "AT##E\r\n%");
        EXPECT_EQ(rig.run(2'000'000), "%\n\rOK\n\r");
    }
}

// The loader's own misdeeds, each after the loader has started and a range
// of 3000 bytes (three blocks, one sector) has been set.
TEST(Faults, TheLoadersMisdeedsShowOnTheLine) {
    struct Case {
        const char* name;
        void (*set)(Faults&);
        std::string command;
        std::string reply;  // the whole reply within 5 s
    };
    // Each fault spoils the command or step it names. An endless erase sends 100 % marks within
    // the 5 s and never its OK.
    const Case cases[] = {
        {"silent", [](Faults& f) { f.silentOn = {"AT##E"}; }, "AT##E\r\n", ""},
        {"lower-case echo", [](Faults& f) { f.lowerEchoOn = {"AT##C"}; }, "AT##C\r\n", "at##c\r\n0xFFFFFD12\n\r"},
        {"garbage", [](Faults& f) { f.garbageOn = {"AT##R"}; }, "AT##R\r\n",
         "\xF0\x0F\xAA garbage \x01\x02\x03 more garbage\n\r"},
        {"erase error", [](Faults& f) { f.eraseErrorAfter = 1; }, "AT##E\r\n", "AT##E\r\n%\n\rERROR erase failed\n\r"},
        {"endless erase", [](Faults& f) { f.endlessErase = true; }, "AT##E\r\n", "AT##E\r\n%" + std::string(99, '%')},
        {"no first NEXT", [](Faults& f) { f.stallBlock = 1; }, "AT##B\r\n", "AT##B\r\n"},
        {"slow sums", [](Faults& f) { f.sumTime = 4'000'000; }, "AT##C\r\n", "AT##C\r\n0xFFFFFD12\n\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneConfig config;
        c.set(config.faults);
        Rig rig(config);
        rig.startLoader();
        EXPECT_EQ(rig.send("AT##L=0x1400000\r\n"), "AT##L=0x1400000\r\nOK\n\r");
        // 0x000BB8 is 3000 bytes of erased flash, 750 words of 0xFFFFFFFF; their sum wraps to
        // 0x100000000 - 750 = 0xFFFFFD12, the checksum in the replies above.
        EXPECT_EQ(rig.send("AT##S=0x000BB8\r\n"), "AT##S=0x000BB8\r\nOK\n\r");
        EXPECT_EQ(rig.send(c.command, 5'000'000), c.reply);
    }
    {
        // Slow sums: nothing but the echo before their time.
        PhoneConfig config;
        config.faults.sumTime = 4'000'000;
        Rig rig(config);
        rig.startLoader();
        rig.send("AT##L=0x1400000\r\n");
        rig.send("AT##S=0x10\r\n");
        // With sumTime at 4 s, only the echo arrives within 3.9 s.
        EXPECT_EQ(rig.send("AT##R\r\n", 3'900'000), "AT##R\r\n");
    }
    {
        // The stalled OK: every block cued, the last one taken without a word.
        PhoneConfig config;
        config.faults.stallBlock = 3;
        Rig rig(config);
        rig.startLoader();
        rig.send("AT##L=0x1400000\r\n");
        // For two blocks, stallBlock = 3 still sends NEXT after the echo and after the first
        // block, then programs the second without the final OK.
        rig.send("AT##S=0x000800\r\n");
        EXPECT_EQ(rig.send("AT##B\r\n"), "AT##B\r\nNEXT\n\r");
        EXPECT_EQ(rig.send(std::string(1024, 'a')), "NEXT\n\r");
        EXPECT_EQ(rig.send(std::string(1024, 'b'), 5'000'000), "");
        EXPECT_EQ(rig.at(0x14007FF), 'b');
    }
    {
        // The acknowledgement of the third record never comes.
        PhoneConfig config;
        config.faults.noAckRecord = 3;
        Rig rig(config);
        rig.handshake();
        rig.send("AT**3\r");
        const auto records = loaderRecords();
        EXPECT_EQ(rig.send(records[0] + "\n"), ".");
        EXPECT_EQ(rig.send(records[1] + "\n"), ".");
        // With noAckRecord = 3, the third record gets no dot even in 3 s, yet the fourth is
        // acknowledged as usual.
        EXPECT_EQ(rig.send(records[2] + "\n", 3'000'000), "");
        EXPECT_EQ(rig.send(records[3] + "\n"), ".");
    }
}

TEST(Timing, OutputTakesItsLineTimeAndEraseItsChipTime) {
    PhoneConfig c;
    c.timing = true;
    Rig rig(c);
    rig.handshake();
    rig.send("AT\r");
    ASSERT_EQ(rig.writeTimes.size(), 1u);
    // "AT\r" takes 3 byte times to arrive at 38400, "OK\r\n" 4 to go out.
    const Micros byte = 10'000'000 / 38400;
    EXPECT_NEAR(double(rig.writeTimes[0] - (rig.now - 200'000)), double(7 * byte), 10.0);
    rig.send("AT**3\r");
    for (const std::string& line : loaderRecords()) rig.send(line + "\n", 20'000);
    ASSERT_EQ(rig.phone.phase(), Phone::Phase::Loader);
    rig.send("AT##L=0x1000000\r\n");
    rig.send("AT##S=0x20000\r\n");
    // With timing on, each sector's erase finishes within 1 s: the first % comes within 1 s, and
    // the second arrives with the OK within the next second.
    EXPECT_EQ(rig.send("AT##E\r\n", 1'000'000), "AT##E\r\n%");
    EXPECT_EQ(rig.run(1'000'000), "%\n\rOK\n\r");
}

TEST(SplitFault, EveryWriteReachesTheHostInTwoToFourPiecesTheGapApart) {
    PhoneConfig c;
    // With split = 16'000, every write reaches the host as two to four pieces exactly 16 ms apart,
    // and a second phone with the same configuration cuts them the same way.
    c.faults.split = 16'000;
    Rig rig(c);
    rig.startLoader();
    Rig plain;
    plain.startLoader();
    std::vector<std::vector<std::string>> cuts;
    for (const char* command : {"AT\r\n", "AT##V\r\n", "AT##I\r\n", "AT##L=0x16D0000\r\n", "AT##S=0x10\r\n"}) {
        const std::string out = rig.send(command);
        EXPECT_EQ(out, plain.send(command)) << command;  // the same bytes, only cut
        EXPECT_GE(rig.writes.size(), 2u) << command;
        EXPECT_LE(rig.writes.size(), 4u) << command;
        for (std::size_t i = 1; i < rig.writeTimes.size(); ++i) EXPECT_EQ(rig.writeTimes[i] - rig.writeTimes[i - 1], 16'000);
        cuts.push_back(rig.writes);
    }
    // Seeded: a second phone cuts the same way.
    Rig again(c);
    again.startLoader();
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        again.send(std::vector<std::string>{"AT\r\n", "AT##V\r\n", "AT##I\r\n", "AT##L=0x16D0000\r\n", "AT##S=0x10\r\n"}[i]);
        EXPECT_EQ(again.writes, cuts[i]);
    }
}

TEST(SplitFault, ALoneByteStaysWholeAndNothingOvertakes) {
    PhoneConfig c;
    c.faults.split = 40'000;
    Rig rig(c);
    // A single-byte write is never cut, so the announce still sends two bytes in 150 ms.
    EXPECT_EQ(rig.run(150'000), "\x81\x81");  // the announce is not cut
    rig.send("\x7E");
    rig.send("AT**3\r", 400'000);
    for (const std::string& line : loaderRecords()) ASSERT_EQ(rig.send(line + "\n", 5'000), ".");
    // Two writes close together: the second waits for the last piece of the first.
    const std::string first = rig.send("AT##L=0x1000000\r\n", 0);
    EXPECT_LT(first.size(), 21u);  // only the first piece is there yet
    // The AT's reply comes only after the last piece of the first write.
    EXPECT_EQ(first + rig.send("AT\r\n", 1'000'000), "AT##L=0x1000000\r\nOK\n\rAT\r\nOK\n\r");
    for (std::size_t i = 1; i < rig.writeTimes.size(); ++i) EXPECT_GE(rig.writeTimes[i], rig.writeTimes[i - 1]);
}

TEST(Turnaround, TheHostsAnswerToNextAndToTheDotIsTimed) {
    Rig rig;
    rig.handshake();
    rig.send("AT**3\r");
    const auto lines = loaderRecords();
    for (const std::string& line : lines) {
        // Every record but the first follows a dot. The gap the test leaves between sends, a 1 ms
        // span plus a 2 ms run, is the 3 ms recorded 950 times.
        rig.run(2'000);  // the host takes 2 ms to send the next line
        rig.send(line + "\n", 1'000);
    }
    ASSERT_EQ(rig.phone.phase(), Phone::Phase::Loader);
    rig.send("AT##L=0x16D0000\r\n");
    rig.send("AT##S=0x800\r\n");
    rig.send("AT##B\r\n", 50'000);  // "NEXT" after the pause that follows the echo
    rig.run(3'000);
    rig.send(std::string(1024, 'a'), 0);
    rig.run(5'000);
    rig.send(std::string(1024, 'b'), 0);
    const PhoneStats& s = rig.phone.stats();
    EXPECT_EQ(s.recordTurnarounds, std::vector<Micros>(lines.size() - 1, 3'000));
    // The block turnarounds equal the 3 ms and 5 ms runs the test leaves before each block.
    EXPECT_EQ(s.blockTurnarounds, (std::vector<Micros>{3'000, 5'000}));
}

}  // namespace
