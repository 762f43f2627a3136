// A small scripted phone for the protocol tests: it runs on a virtual clock,
// so every bound of the protocol can be run out in no time, and it can be
// told to misbehave in the ways a line or a phone does.
#pragma once

#include "flasher/protocol.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace flasher::test {

class VirtualClock : public Clock {
public:
    std::uint64_t nowMs() override { return now; }
    void sleepMs(unsigned ms) override { now += ms; }
    std::uint64_t now = 1000;
};

// Records what the protocol shows, and presses "Close" when told to.
class RecordingUi : public Ui {
public:
    void show(const std::string& text) override { statuses.push_back({text, current}); }
    void detail(const std::string& text) override { details.push_back(text); }
    void colour(Rgb c) override {
        current = c;
        colours.push_back(c);
    }
    void closeButton(bool enabled) override { closeEnabled = enabled; }
    void pump() override { ++pumps; }
    bool takeCancel() override { return cancelAfterPumps >= 0 && pumps >= cancelAfterPumps; }
    void leaveShown(unsigned ms) override { leftShownMs.push_back(ms); }

    bool saw(const std::string& text) const;
    std::string last() const { return statuses.empty() ? std::string() : statuses.back().first; }

    std::vector<std::pair<std::string, Rgb>> statuses;
    Rgb current;
    std::vector<Rgb> colours;
    std::vector<std::string> details;
    bool closeEnabled = false;
    int pumps = 0;
    int cancelAfterPumps = -1;
    std::vector<unsigned> leftShownMs;  // each leaveShown, in order
};

enum class Fault {
    none,
    silentAt,      // no answer from the command `at` on
    noDot,         // no "." after loader line number `line`
    lowerEcho,     // the echo of the command `at` in lower case
    errorAt,       // "ERROR" in place of the answer to the command `at`
    garbageAt,     // garbage in place of the echo of the command `at`
    noNext,        // no "NEXT" before data block number `block` (1-based)
    noOk,          // no "OK" after the last block
    eraseError,    // "ERROR" after a few erase marks
    endlessErase,  // erase marks without end
    lineLostAt,    // the line fails at the command `at`
    refuseRecord,  // "ERROR not the known flash loader" in place of the "." after loader line `line`
};

class FakePhone {
public:
    explicit FakePhone(VirtualClock& clock);
    LinkOpener opener();

    // Knobs.
    bool announces = true;          // sends 0x81 while not answered
    std::string noiseBeforeAnnounce = "\x13garbage";
    std::size_t loaderLines = 3;    // lines of the test loader
    unsigned erasePerSectorMs = 50; // one "%" per 64 KiB sector
    unsigned sumMs = 5;             // the time "AT##C" or "AT##R" takes to answer
    // A worn cell: the byte at this address keeps its value through erase
    // and programming.
    std::optional<std::uint32_t> wornAddress;
    // Each piece of news reaches the host in 2 to 4 pieces this many ms
    // apart (the same cuts on every run), as a USB serial adapter delivers
    // it; a read never takes more than one piece. Unset: in one piece.
    std::optional<unsigned> splitMs;
    Fault fault = Fault::none;
    std::string at;                 // command prefix the fault applies to
    int line = 0;
    int block = 0;

    // What happened.
    std::vector<std::uint8_t> flash;  // 16 MiB from 0x1000000
    std::vector<std::string> commands;
    std::vector<std::uint32_t> speeds;
    std::vector<std::string> loaderReceived;
    int opens = 0;
    bool linkOpen = false;
    bool ended = false;  // "AT##T" received
    int erases = 0;      // "AT##E" received

    // Used by the link.
    int read(std::uint8_t* buffer, std::size_t max, unsigned waitMs);
    bool write(const std::uint8_t* data, std::size_t size);
    bool setSpeed(std::uint32_t baud);

private:
    enum class State { announce, boot, records, loader, data };
    void say(const std::string& text, unsigned delayMs = 1);
    void command(const std::string& text);
    bool faultHere(Fault f, const std::string& cmd) const;
    void setByte(std::uint32_t offset, std::uint8_t value);

    VirtualClock& clock_;
    State state_ = State::announce;
    std::string pending_;
    struct OutByte {
        std::uint64_t at;
        std::uint8_t value;
        unsigned piece;
    };
    std::deque<OutByte> out_;
    unsigned pieces_ = 0;
    std::uint32_t random_ = 12345;
    std::uint64_t lastAnnounce_ = 0;
    bool silent_ = false;
    bool lost_ = false;
    std::uint32_t address_ = 0;
    std::uint32_t size_ = 0;
    std::uint32_t written_ = 0;
    int blocksSent_ = 0;
};

}  // namespace flasher::test
