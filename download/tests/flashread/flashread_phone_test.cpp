// flashread's boot ROM reader against the simulated phone in-process
// (tests/simphone): the handshake, memory reads of any range, a silent phone
// and a line that fails. The replies the phone never gives (late, said
// twice, garbled, refused and then given) are scripted in flashread_test.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "download_port.hpp"
#include "flashread/boot_rom_reader.hpp"
#include "tests/fakes.hpp"

namespace {

using dl::BootRomReader;
using dl::ReadFailure;
using simphone::SimLine;

// A word value that changes with its address, so a word read from the wrong address or in the
// wrong byte order shows up in the comparisons.
std::uint32_t word_at(std::uint32_t address) { return address * 2654435761u ^ 0x5A17C3E9u; }

// A phone whose flash holds word_at(a) at each word address a, with the
// reader on its line; `answered`: the announce already answered.
struct Rig {
    explicit Rig(phonesim::PhoneConfig config = {}, bool answered = true) : line(std::move(config)) {
        // Flash is filled little-endian: byte i of the word at a is bits 8i to 8i+7 of word_at(a).
        for (std::uint32_t a = phonesim::kFlashBase; a < phonesim::kFlashBase + phonesim::kFlashSize; a += 4)
            for (int i = 0; i < 4; ++i)
                line.flash()[a - phonesim::kFlashBase + i] = static_cast<std::uint8_t>(word_at(a) >> (8 * i));
        // When answered, the rig itself answers the announce with 0x7E before the reader exists.
        // sent_before marks how much the line has seen, so sent() returns only what the reader
        // sends.
        if (answered) {
            line.wait(150'000);
            const std::uint8_t answer = 0x7E;
            line.write(&answer, 1);
            line.wait(10'000);
            line.drop();
            sent_before = line.sent().size();
        }
        port = simphone::downloadPort(line);
        reader = std::make_unique<BootRomReader>(port, con);
        // A short limit of 300 ms so that waits on a silent phone end after few virtual ticks.
        reader->enq_limit_ms = 300;
    }
    ~Rig() { port->ops.close_port(port); }
    // Returns the ReadFailure's message, or "(no failure)" when nothing was thrown, so a missing
    // throw shows as a mismatch in the test.
    std::string failure(const std::function<void()>& f) {
        try {
            f();
        } catch (const ReadFailure& e) {
            return e.message;
        }
        return "(no failure)";
    }
    std::string sent() const { return line.sent().substr(sent_before); }

    SimLine line;
    std::size_t sent_before = 0;
    dltest::RecordingConsole con;
    dl::SerialPort* port = nullptr;
    std::unique_ptr<BootRomReader> reader;
};

TEST(Reader, HandshakeAnswersTheAnnounceAndProbesWithAt) {
    // Unanswered, the reader itself must answer the announce with 0x7E and then probe with "AT",
    // after which the phone is in its boot ROM phase.
    Rig rig({}, false);
    rig.reader->wait_for_phone();
    EXPECT_EQ(rig.sent(), "\x7E" "AT\r");
    EXPECT_EQ(rig.line.phone().phase(), phonesim::Phone::Phase::BootRom);
    EXPECT_NE(rig.con.out.find("boot ROM answers"), std::string::npos);
}

TEST(Reader, HandshakeEndsWithAMessageWhenThePhoneStaysSilent) {
    phonesim::PhoneConfig silent;
    // With silentAfter 0 the phone never announces, so the reader fails and sends nothing.
    silent.faults.silentAfter = 0;  // not even the announce
    Rig rig(silent, false);
    EXPECT_NE(rig.failure([&] { rig.reader->wait_for_phone(); }).find("did not announce itself"), std::string::npos);
    EXPECT_EQ(rig.sent(), "");
}

TEST(Reader, ReadsLittleEndianWordsAroundAnyRangeAndSendsOnlyMemoryReads) {
    struct Case {
        std::uint32_t address, size;
        std::vector<std::string> commands;
    };
    // Reads go by whole aligned words from the start rounded down to 4. For example, 0x138FA5E
    // with size 9 ends at 0x138FA66 and takes the words at 5C, 60 and 64. 0x1000001 with size 2
    // fits inside the word at 0x1000000.
    const Case cases[] = {
        {0x16D0000, 8, {"AT16=16D0000,01,32", "AT16=16D0004,01,32"}},
        {0x138FA5E, 9, {"AT16=138FA5C,01,32", "AT16=138FA60,01,32", "AT16=138FA64,01,32"}},
        {0x1FFFFFF, 1, {"AT16=1FFFFFC,01,32"}},
        {0x1000001, 2, {"AT16=1000000,01,32"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        Rig rig;
        std::vector<std::uint8_t> out(c.size, 0xEE);
        std::vector<std::uint32_t> done;
        rig.reader->read_range(c.address, c.size, out.data(), [&](std::uint32_t n) { done.push_back(n); });
        EXPECT_EQ(rig.line.commands(), c.commands);
        for (std::uint32_t i = 0; i < c.size; ++i) {
            const std::uint32_t a = c.address + i;
            // The expected byte is taken from the aligned word, shifted by the byte's place a&3
            // within it (little-endian).
            EXPECT_EQ(out[i], static_cast<std::uint8_t>(word_at(a & ~3u) >> (8 * (a & 3)))) << i;
        }
        // Progress is reported once per word sent, and the last report is the full size.
        ASSERT_EQ(done.size(), c.commands.size());
        EXPECT_EQ(done.back(), c.size);
        EXPECT_EQ(rig.reader->stats().words, c.commands.size());
        EXPECT_EQ(rig.reader->stats().asked_again, 0u);
    }
    Rig rig;
    std::uint8_t b[4];
    // 0xFFFFFC lies below the flash's 0x1000000 start, and 0x1FFFFFE plus 4 passes its end at
    // 0x2000000. Both are refused before anything is sent.
    EXPECT_NE(rig.failure([&] { rig.reader->read_range(0xFFFFFC, 8, b); }).find("does not lie in the flash"),
              std::string::npos);
    EXPECT_NE(rig.failure([&] { rig.reader->read_range(0x1FFFFFE, 4, b); }).find("does not lie in the flash"),
              std::string::npos);
    EXPECT_EQ(rig.sent(), "");
}

TEST(Reader, AFailingLineOrCtrlCEndsTheReadAtOnce) {
    {
        Rig rig;
        // The line fails as the read command goes out, and the reader reports the slot's status of
        // -1.
        rig.line.loseLineOn("AT16=");  // the cable is pulled as the read goes out
        std::uint8_t b[4];
        EXPECT_NE(rig.failure([&] { rig.reader->read_range(0x1400000, 4, b); }).find("serial line failed (status -1)"),
                  std::string::npos);
    }
    {
        Rig rig;
        // A stop already requested ends the read before any command is sent.
        rig.reader->stop_requested = [] { return true; };
        std::uint8_t b[4];
        EXPECT_EQ(rig.failure([&] { rig.reader->read_range(0x1400000, 4, b); }), "Stopped by Ctrl+C.");
        EXPECT_EQ(rig.sent(), "");
    }
    {
        phonesim::PhoneConfig mute;
        mute.faults.silentAfter = 0;
        Rig rig(mute);  // Ctrl+C while a wait is on: the idle hook says so
        // The idle hook returns kErrInterrupted during the wait for the silent phone.
        dl::set_idle_hook([](dl::SerialPort*) { return dl::kErrInterrupted; });
        std::uint8_t b[4];
        const std::string m = rig.failure([&] { rig.reader->read_range(0x1400000, 4, b); });
        // The hook is cleared before the expectations, so a failing one cannot leave it in place
        // for later tests.
        dl::set_idle_hook(nullptr);
        EXPECT_EQ(m, "Stopped by Ctrl+C.");
    }
}

}  // namespace
