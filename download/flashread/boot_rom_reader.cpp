#include "flashread/boot_rom_reader.hpp"

#include <cstdio>

#include "core/bootrom.hpp"
#include "core/services.hpp"

namespace dl {

namespace {

constexpr int kProbeTries = 3;
constexpr int kProbeLimitMs = 1000;
constexpr int kAnswerPauseMs = 200;  // after the ENQ answer, as the download tool waits
constexpr std::size_t kMaxLine = 80;
constexpr std::size_t kMaxTaken = 256;

bool expired(std::uint32_t deadline) { return static_cast<std::int32_t>(tick_ms() - deadline) >= 0; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A reply as the user can read it: printable characters as they are, the
// others as \xNN.
std::string shown(const std::string& line) {
    std::string out;
    for (unsigned char c : line) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        }
    }
    return out;
}

std::string hex_address(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%07lX", static_cast<unsigned long>(address));
    return text;
}

}  // namespace

bool parse_value_line(std::string_view line, std::uint32_t& value) {
    std::size_t first = 0;
    std::size_t end = line.size();
    while (first < end && is_blank(line[first])) ++first;
    while (end > first && is_blank(line[end - 1])) --end;
    if (end - first < 3 || end - first > 10) return false;
    if (line[first] != '0' || (line[first + 1] != 'x' && line[first + 1] != 'X')) return false;
    std::uint32_t v = 0;
    for (std::size_t i = first + 2; i < end; ++i) {
        const int d = hex_digit(line[i]);
        if (d < 0) return false;
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    value = v;
    return true;
}

void BootRomReader::check_stop() {
    if (stop_requested && stop_requested()) fail_line(kErrInterrupted);
}

void BootRomReader::fail_line(int code) {
    if (code == kErrInterrupted) throw ReadFailure{"Stopped by Ctrl+C."};
    char text[160];
    std::snprintf(text, sizeof text,
                  "The serial line failed (status %d): is the cable still connected and the phone on?", code);
    throw ReadFailure{text};
}

void BootRomReader::send(const std::string& text) {
    const int r = write_block(port_, text.data(), static_cast<unsigned>(text.size()), send_limit_ms);
    if (r == kErrNotAllSent) throw ReadFailure{"The serial line takes no more bytes: is the cable still connected?"};
    if (r < 0) fail_line(r);
}

int BootRomReader::next_byte(int ms) {
    if (taken_at_ < taken_.size()) return taken_[taken_at_++];
    const int first = read_byte_timed(port_, ms);
    if (first < 0) return first;
    taken_.resize(256);
    taken_at_ = 0;
    // A failure here shows at the next wait.
    if (port_->ops.get_block(port_, taken_.data(), static_cast<unsigned>(taken_.size())) == kOk)
        taken_.resize(port_->count);
    else
        taken_.clear();
    return first;
}

bool BootRomReader::input_waiting() { return taken_at_ < taken_.size() || port_->ops.rx_used(port_) > 0; }

int BootRomReader::read_line(std::string& line, std::uint32_t deadline) {
    line.clear();
    // A stream of noise without a line end is a bad reply, not a long one.
    for (std::size_t taken = 0; taken < kMaxTaken; ++taken) {
        // Past the deadline a byte already queued is still taken (the wait
        // may have been held up by the system), but none is waited for.
        std::int32_t left = static_cast<std::int32_t>(deadline - tick_ms());
        if (left < 0) left = 0;
        const int b = next_byte(left);
        if (b < 0) return b;
        ++stats_.bytes_received;
        if (b == '\n') {
            if (!line.empty()) return kOk;
            continue;  // a lone line end before the reply
        }
        if (b == '\r') continue;
        if (line.size() < kMaxLine) line += static_cast<char>(b);
    }
    return kOk;
}

void BootRomReader::settle() {
    // Not the end of a reply: a reply that came late or garbled must not be
    // taken for the answer to the next command, so whatever is still on its
    // way is dropped before the command goes out again.
    const std::uint32_t limit = tick_ms() + static_cast<std::uint32_t>(settle_limit_ms);
    for (;;) {
        const int b = next_byte(quiet_ms);
        if (b == kErrNothing) return;
        if (b < 0) fail_line(b);
        ++stats_.bytes_received;
        if (expired(limit)) throw ReadFailure{"The line from the phone does not fall quiet: noise on the cable?"};
    }
}

void BootRomReader::wait_for_phone() {
    con_.print("Waiting for the phone: connect it switched off, then switch it on (Ctrl+C stops).\n");
    const AnnounceResult a = await_announce(port_, enq_limit_ms, [&] {
        check_stop();  // throws when the owner stops
        return false;
    });
    if (a.what == Announce::LineFailed) fail_line(a.code);
    if (a.what == Announce::TimedOut) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "The phone did not announce itself within %d s. Connect it switched off, then switch "
                      "it on (or take its battery out and put it back).",
                      enq_limit_ms / 1000);
        throw ReadFailure{text};
    }
    const int p = idle_wait(port_, kAnswerPauseMs);
    if (p < 0) fail_line(p);
    const int d = drain_input(port_);
    if (d < 0) fail_line(d);
    for (int attempt = 0; attempt < kProbeTries; ++attempt) {
        check_stop();
        if (attempt > 0) settle();
        send("AT\r");
        std::string line;
        const int r = read_line(line, tick_ms() + kProbeLimitMs);
        if (r == kOk) {
            con_.print("The phone's boot ROM answers.\n");
            return;
        }
        if (r != kErrNothing) fail_line(r);
    }
    throw ReadFailure{"The phone announced itself, but its boot ROM does not answer \"AT\"."};
}

std::uint32_t BootRomReader::read_word(std::uint32_t address) {
    if ((address & 3) != 0 || address < kFlashStart || address > kFlashEnd - 4)
        throw ReadFailure{"No word of the flash lies at " + hex_address(address) + "."};
    const std::string command = memory_read_command(address);
    std::string last;
    for (int attempt = 0; attempt <= retries; ++attempt) {
        check_stop();
        if (attempt > 0) {
            ++stats_.asked_again;
            settle();
        } else if (input_waiting()) {
            // The boot ROM speaks only when asked: bytes before the command
            // would pass for its answer.
            settle();
        }
        send(command);
        stats_.bytes_sent += command.size();
        std::string line;
        const int r = read_line(line, tick_ms() + static_cast<std::uint32_t>(reply_limit_ms));
        if (r == kOk) {
            std::uint32_t value = 0;
            if (parse_value_line(line, value)) {
                ++stats_.words;
                // After a command sent twice a second answer to it may be
                // on its way: it must not pass for the next word's.
                if (attempt > 0) settle();
                return value;
            }
            last = "it answered \"" + shown(line) + "\"";
        } else if (r == kErrNothing) {
            last = "no answer";
        } else {
            fail_line(r);
        }
    }
    char text[120];
    std::snprintf(text, sizeof text, "The phone gave no value for the word at %s, asked %d times (the last time: ",
                  hex_address(address).c_str(), retries + 1);
    throw ReadFailure{text + last + ")."};
}

void BootRomReader::read_range(std::uint32_t address, std::uint32_t size, std::uint8_t* out,
                               const std::function<void(std::uint32_t)>& done) {
    const std::uint64_t end = static_cast<std::uint64_t>(address) + size;
    if (address < kFlashStart || end > kFlashEnd)
        throw ReadFailure{"The range " + hex_address(address) + " + " + std::to_string(size) +
                          " bytes does not lie in the flash (0x1000000 to 0x1FFFFFF)."};
    for (std::uint64_t word = address & ~3u; word < end; word += 4) {
        const std::uint32_t value = read_word(static_cast<std::uint32_t>(word));
        for (std::uint64_t i = 0; i < 4; ++i) {
            const std::uint64_t at = word + i;
            if (at >= address && at < end) out[at - address] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        if (done) done(static_cast<std::uint32_t>((word + 4 < end ? word + 4 : end) - address));
    }
}

}  // namespace dl
