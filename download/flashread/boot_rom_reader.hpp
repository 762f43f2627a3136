// Reading the phone's flash through its boot ROM: the ENQ handshake and
// probe, then one 32-bit word per memory read ("AT16=" address ",01,32"),
// each answered by a value line. flashread's own: it sits beside flashread's
// program, over the download tool's core (the serial layer and the boot
// ROM's announce handshake, core/bootrom.hpp), which holds nothing of it.
//
// Read only by construction: the only texts this file ever sends are the
// ENQ answer 0x7E, "AT" and the memory read. No start of transfer, no RAM
// test, no chip-select setup, no loader.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/console.hpp"
#include "core/serial_port.hpp"

namespace dl {

// The phone's flash: 0x1000000 up to (not including) 0x2000000.
constexpr std::uint32_t kFlashStart = 0x1000000;
constexpr std::uint32_t kFlashEnd = 0x2000000;
// What an idle hook answers once the user pressed Ctrl+C.
constexpr int kErrInterrupted = -40;
// The boot ROM speaks at this rate; it changes only when a program is
// transferred into RAM, which a reader never does.
constexpr long kBootRomRate = 38400;

// A value line of the memory read, its line end already taken off: "0x" (or
// "0X") and 1 to 8 hexadecimal digits, with nothing else on the line but
// spaces or tabs around them. Pure: no state, no I/O.
bool parse_value_line(std::string_view line, std::uint32_t& value);

// Why a read (or the way to it) ended; the message is for the user.
struct ReadFailure {
    std::string message;
};

struct ReadStats {
    std::uint64_t words = 0;          // memory reads answered
    std::uint64_t asked_again = 0;    // memory reads sent again after a bad reply
    std::uint64_t bytes_sent = 0;     // by the memory reads, repeats included
    std::uint64_t bytes_received = 0; // their replies, whatever they held
};

class BootRomReader {
public:
    BootRomReader(SerialPort* port, Console& console) : port_(port), con_(console) {}

    // Bounds of the waits, in milliseconds.
    int enq_limit_ms = 120000;  // for the phone to announce itself
    int reply_limit_ms = 1000;  // from a command to the end of its reply line
    int quiet_ms = 100;         // line quiet before a command is sent again
    int settle_limit_ms = 2000; // for the line to fall quiet at all
    int send_limit_ms = 5000;   // for a command to leave
    // A memory read that gets no value line is sent again this many times.
    int retries = 3;
    // Asked before every command; true ends the run ("Stopped by Ctrl+C").
    bool (*stop_requested)() = nullptr;

    // Waits for the phone's ENQ, answers it and checks that the boot ROM
    // takes commands ("AT" answered by a line).
    void wait_for_phone();

    // The word at a 4-byte aligned flash address, as the boot ROM reads it.
    std::uint32_t read_word(std::uint32_t address);

    // Reads the bytes [address, address + size) into out, word by word
    // (aligned words around an unaligned range; the bytes of a word lie in
    // little-endian order). done(n) is called after each word with the
    // number of bytes of the range read so far.
    void read_range(std::uint32_t address, std::uint32_t size, std::uint8_t* out,
                    const std::function<void(std::uint32_t)>& done = {});

    const ReadStats& stats() const { return stats_; }

private:
    [[noreturn]] void fail_line(int code);
    void check_stop();
    void send(const std::string& text);
    // The next received byte within ms: from what an earlier read took off
    // the line, else from the port, taking everything queued behind it too
    // (a reply costs one or two reads, not one a byte).
    int next_byte(int ms);
    bool input_waiting();
    // One reply line within the time left to deadline: kOk, kErrNothing, or
    // the port's failure code.
    int read_line(std::string& line, std::uint32_t deadline);
    // Drops what the line still brings after a bad exchange, until it has
    // been quiet for quiet_ms.
    void settle();

    SerialPort* port_;
    Console& con_;
    ReadStats stats_;
    std::vector<std::uint8_t> taken_;
    std::size_t taken_at_ = 0;
};

}  // namespace dl
