/*
 * Simulates the phone for the flasher's tests on a virtual clock. FakeLink forwards a session's
 * reads, writes and speed changes to a FakePhone and marks it open while it exists. Written bytes
 * drive a state machine: announce until a 0x7E byte, boot commands ended by CR until "AT**3",
 * loader records ended by LF, then loader commands ended by CRLF, and raw block data after
 * "AT##B". Replies are queued by say as timed bytes, and read hands them out once the clock
 * reaches them; fault and at select the command where the phone misbehaves.
 */
#include "fake_phone.hpp"

#include "core/checksum.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace flasher::test {

namespace {

class FakeLink : public Link {
public:
    explicit FakeLink(FakePhone& phone) : phone_(phone) { phone_.linkOpen = true; }
    ~FakeLink() override { phone_.linkOpen = false; }
    int read(std::uint8_t* buffer, std::size_t max, unsigned waitMs) override {
        return phone_.read(buffer, max, waitMs);
    }
    bool write(const std::uint8_t* data, std::size_t size) override { return phone_.write(data, size); }
    bool setSpeed(std::uint32_t baud) override { return phone_.setSpeed(baud); }

private:
    FakePhone& phone_;
};

// Command addresses become flash offsets by subtracting this, e.g. AT##L=16D0000 gives offset
// 0x6D0000.
constexpr std::uint32_t kFlashBase = 0x1000000;

}  // namespace

bool RecordingUi::saw(const std::string& text) const {
    return std::any_of(statuses.begin(), statuses.end(), [&](const auto& s) { return s.first == text; });
}

FakePhone::FakePhone(VirtualClock& clock) : flash(0x1000000, 0x5A), clock_(clock) {}

LinkOpener FakePhone::opener() {
    // Only port 1 opens; each open is counted and logs 38400 as its first speed.
    return [this](int port) -> std::unique_ptr<Link> {
        if (port != 1) return nullptr;
        ++opens;
        speeds.push_back(38400);
        return std::make_unique<FakeLink>(*this);
    };
}

void FakePhone::say(const std::string& text, unsigned delayMs) {
    if (silent_ || text.empty()) return;
    // Each piece of news follows the one before by its delay.
    std::uint64_t at = (out_.empty() ? clock_.now : std::max(clock_.now, out_.back().at)) + delayMs;
    std::vector<std::size_t> cuts;  // where a new piece begins
    // With splitMs set, the text is cut into 2 to 4 pieces at distinct positions from a linear
    // congruential sequence, so runs repeat. Each later piece is due splitMs after the one before
    // and carries its own piece number.
    if (splitMs && text.size() > 1) {
        random_ = random_ * 1103515245u + 12345u;
        const std::size_t pieces = std::min<std::size_t>(2 + (random_ >> 16) % 3, text.size());
        while (cuts.size() < pieces - 1) {
            random_ = random_ * 1103515245u + 12345u;
            const std::size_t cut = 1 + (random_ >> 16) % (text.size() - 1);
            if (std::find(cuts.begin(), cuts.end(), cut) == cuts.end()) cuts.push_back(cut);
        }
    }
    ++pieces_;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::find(cuts.begin(), cuts.end(), i) != cuts.end()) {
            at += *splitMs;
            ++pieces_;
        }
        out_.push_back({at, static_cast<std::uint8_t>(text[i]), pieces_});
    }
}

void FakePhone::setByte(std::uint32_t offset, std::uint8_t value) {
    // A write to the worn address's offset is dropped, so that byte keeps its old value.
    if (!wornAddress || offset != *wornAddress - kFlashBase) flash[offset] = value;
}

bool FakePhone::faultHere(Fault f, const std::string& cmd) const {
    return fault == f && cmd.starts_with(at);
}

int FakePhone::read(std::uint8_t* buffer, std::size_t max, unsigned waitMs) {
    if (lost_) return -1;
    // While announcing, the phone repeats its announce every 100 ms of virtual time, but only once
    // the queue is empty.
    if (state_ == State::announce && announces && clock_.now - lastAnnounce_ >= 100 && out_.empty()) {
        lastAnnounce_ = clock_.now;
        say(noiseBeforeAnnounce + "\x81" + "zz", 0);
    }
    // Waiting costs virtual time only: up to the next byte, or the whole wait.
    if (out_.empty() || out_.front().at > clock_.now)
        clock_.now = out_.empty() ? clock_.now + waitMs : std::min<std::uint64_t>(clock_.now + waitMs, out_.front().at);
    std::size_t n = 0;
    const unsigned piece = out_.empty() ? 0 : out_.front().piece;
    // With splitting on, one read stops at the end of the first piece, so a reply arrives over
    // several reads.
    while (n < max && !out_.empty() && out_.front().at <= clock_.now && (!splitMs || out_.front().piece == piece)) {
        buffer[n++] = out_.front().value;
        out_.pop_front();
    }
    return static_cast<int>(n);
}

bool FakePhone::setSpeed(std::uint32_t baud) {
    speeds.push_back(baud);
    return !lost_;
}

bool FakePhone::write(const std::uint8_t* data, std::size_t size) {
    if (lost_) return false;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        switch (state_) {
        case State::announce:
            // The 0x7E byte ends the announce and drops any announce bytes still unread.
            if (data[i] == 0x7E) {
                state_ = State::boot;
                out_.clear();
            }
            break;
        case State::boot:
            if (c != '\r') {
                pending_.push_back(c);
                break;
            }
            commands.push_back(pending_);
            if (pending_ == "AT**3") {
                say("Download\r\n");
                state_ = State::records;
            } else {
                say("OK\r\n");
            }
            pending_.clear();
            break;
        case State::records:
            if (c != '\n') {
                pending_.push_back(c);
                break;
            }
            loaderReceived.push_back(pending_);
            pending_.clear();
            // line is the 1-based record number that refuseRecord or noDot affects.
            if (fault == Fault::refuseRecord && static_cast<int>(loaderReceived.size()) == line) {
                say("ERROR not the known flash loader, not started\r\n");
                break;
            }
            if (!(fault == Fault::noDot && static_cast<int>(loaderReceived.size()) == line)) say("ok.");
            if (loaderReceived.size() == loaderLines) state_ = State::loader;
            break;
        case State::loader:
            pending_.push_back(c);
            if (pending_.ends_with("\r\n")) {
                pending_.resize(pending_.size() - 2);
                command(pending_);
                pending_.clear();
            }
            break;
        case State::data: {
            // Flash bits can only be cleared: the data byte is ANDed with the old one, so an
            // erased 0xFF takes 0x5A but a 0x00 byte stays 0x00.
            setByte(address_ - kFlashBase + written_, flash[address_ - kFlashBase + written_] & data[i]);
            ++written_;
            // Example for size_ 1025: after the first NEXT the block ends at 1024, so a second
            // NEXT follows; blockEnd then becomes min(1025, 2048), so 1025 gives "OK".
            const std::uint32_t blockEnd = std::min<std::uint32_t>(size_, static_cast<std::uint32_t>(blocksSent_) * 1024);
            if (written_ == blockEnd) {
                if (written_ == size_) {
                    state_ = State::loader;
                    if (fault != Fault::noOk) say("OK\n\r");
                } else if (!(fault == Fault::noNext && blocksSent_ + 1 == block)) {
                    ++blocksSent_;
                    say("NEXT\n\r");
                }
            }
            break;
        }
        }
    }
    return true;
}

void FakePhone::command(const std::string& cmd) {
    commands.push_back(cmd);
    // Once lost, every later read returns -1 and every write and speed change fails.
    if (faultHere(Fault::lineLostAt, cmd)) {
        lost_ = true;
        return;
    }
    // silent_ makes say drop everything, so neither this command nor any later one gets a reply.
    if (faultHere(Fault::silentAt, cmd)) silent_ = true;
    if (faultHere(Fault::errorAt, cmd)) {
        say("ERROR\n\r");
        return;
    }
    if (faultHere(Fault::garbageAt, cmd)) {
        say("\xF0\x0F\xAA garbage \x01\x02\x03 more garbage\n\r");
        return;
    }
    std::string echo = cmd;
    if (faultHere(Fault::lowerEcho, cmd))
        for (char& ch : echo) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (cmd.starts_with("AT##E")) {
        say(echo + "\r\n");
        // Sectors are 64 KiB: offset 0x6D0000 with size 1025 covers one sector, size 0x10001
        // covers two, size 0 none.
        const std::uint32_t first = (address_ - kFlashBase) / 65536;
        const std::uint32_t last = size_ ? (address_ - kFlashBase + size_ - 1) / 65536 : first;
        const std::uint32_t sectors = size_ ? last - first + 1 : 0;
        for (std::uint32_t k = 0; k < size_; ++k) setByte(address_ - kFlashBase + k, 0xFF);
        ++erases;
        unsigned delay = 30;
        if (fault == Fault::endlessErase) {
            // endlessErase queues 5000 progress marks and never an "OK".
            for (int i = 0; i < 5000; ++i) say("%", i == 0 ? delay : erasePerSectorMs);
            return;
        }
        for (std::uint32_t s = 0; s < sectors; ++s) {
            say("%", delay);
            delay = erasePerSectorMs;
            // eraseError breaks off after the first mark.
            if (fault == Fault::eraseError) {
                say("\n\rERROR\n\r", 1);
                return;
            }
        }
        say("\n\rOK\n\r", delay);
    } else if (cmd == "AT##B") {
        say(echo + "\r\n");
        written_ = 0;
        blocksSent_ = 0;
        // An empty file skips the data state and answers "OK" at once.
        if (size_ == 0) {
            say("OK\n\r", 30);
        } else {
            state_ = State::data;
            if (!(fault == Fault::noNext && block == 1)) {
                blocksSent_ = 1;
                say("NEXT\n\r", 30);
            }
        }
    } else if (cmd == "AT##C" || cmd == "AT##R") {
        dl::FileSum sum;
        // The sums cover the current flash range, so a worn byte or an earlier write shows up as a
        // mismatch.
        sum.add(flash.data() + (address_ - kFlashBase), size_);
        sum.finish();
        char value[16];
        // AT##C answers the checksum as eight hex digits and AT##R the CRC as four, sumMs after
        // the echo.
        std::snprintf(value, sizeof value, cmd == "AT##C" ? "0x%08X" : "0x%04X",
                      cmd == "AT##C" ? static_cast<unsigned>(sum.checksum()) : static_cast<unsigned>(sum.crc()));
        say(echo + "\r\n");
        say(std::string(value) + "\n\r", sumMs);
    } else if (cmd == "AT##T") {
        say(echo + "\r\nOK\n\r");
        ended = true;
    } else {
        // AT##L and AT##S set the address and size from the hex text after '='; other commands
        // only get an echo and "OK".
        if (cmd.starts_with("AT##L=")) address_ = static_cast<std::uint32_t>(std::stoul(cmd.substr(6), nullptr, 16));
        if (cmd.starts_with("AT##S=")) size_ = static_cast<std::uint32_t>(std::stoul(cmd.substr(6), nullptr, 16));
        say(echo + "\r\nOK\n\r");
    }
}

}  // namespace flasher::test
