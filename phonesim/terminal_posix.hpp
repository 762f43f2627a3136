// The simulated phone's end of the line, for the program and its replay: a
// pseudo-terminal published as a symbolic link where a host opens it, the
// clock the program runs on, and the signals that end it.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace phonesim {

// Microseconds of a monotonic clock.
std::int64_t monotonicMicros();

// SIGTERM, SIGINT and SIGHUP call `onStop`; a host that closes the line
// early (SIGPIPE) does not end the program.
void catchStopSignals(void (*onStop)(int));

class PseudoTerminal {
public:
    PseudoTerminal() = default;
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    // Removes the link and closes the terminal.
    ~PseudoTerminal();

    // Opens a terminal in raw mode (at `speed`, unless B0) and links it at
    // `link`, replacing a symbolic link there but no other file. False with
    // the reason in `error`.
    bool open(const std::string& link, speed_t speed, std::string& error);
    // The terminal's device (/dev/pts/N).
    const std::string& device() const { return device_; }

    // Waits up to `us` for bytes from the host; whether some came.
    bool waitInput(std::int64_t us) const;
    // Reads what is there, at most `size` bytes; 0 or less when nothing is.
    long readSome(std::uint8_t* into, std::size_t size) const;
    // Writes all bytes, waiting (at most two seconds) while the host's input
    // queue is full. False when they could not all be written.
    bool writeAll(const std::vector<std::uint8_t>& bytes) const;
    // Bytes queued for the host that it has not read.
    int unread() const;
    // The bit rate the host has set on its side (0: unknown), and whether
    // its port frames bytes as the phone does: 8 data bits, no parity.
    std::uint32_t hostRate() const;
    bool hostFrameOk() const;

private:
    int master_ = -1;
    int slave_ = -1;
    std::string device_;
    std::string link_;
};

}  // namespace phonesim
