// The serial line to the phone as the run uses it: the open port, the pacing
// of an infrared dongle (byte by byte) or none (a wire), and the bound on a
// send, so that a line that takes nothing any more ends the run instead of
// hanging it. It knows nothing of the console: its failures come back as the
// port's codes and the run turns them into its messages.
#pragma once

#include <string>

#include "serial_port.hpp"

namespace dl {

class Line {
public:
    Line() = default;
    ~Line() { close(); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Takes over an open port object (its status may carry a failure).
    void attach(SerialPort* port) {
        close();
        port_ = port;
    }
    SerialPort* port() const { return port_; }
    bool open() const { return port_ != nullptr; }
    // Closes the port, when there is one.
    void close();

    // A dongle link: every text goes byte by byte with a pause after each.
    void set_paced(bool paced) { paced_ = paced; }
    bool paced() const { return paced_; }
    int send_limit_ms() const { return send_limit_ms_; }
    void set_send_limit_ms(int ms) { send_limit_ms_ = ms; }

    // Sends a text, paced or whole within the send bound: kOk or the port's
    // failure code.
    int send(const std::string& text);
    // Sends bytes whole within the send bound.
    int send_bytes(const void* data, unsigned length);
    // Sends a text with write_text (one attempt, no terminator) and what it
    // left over within the send bound.
    int send_fully(const std::string& text);
    // One reply line (see read_reply_line).
    int read_line(int seconds, std::string& line);
    // Drops what has arrived and not been read.
    void drain();
    // Waits ms milliseconds: through the port's idle pause when there is a
    // port, on the tick count otherwise.
    void pause_ms(int ms);

private:
    SerialPort* port_ = nullptr;
    bool paced_ = false;
    int send_limit_ms_ = 15000;
};

// The pause after each byte on a dongle link.
inline constexpr int kDonglePacingMs = 40;

// One reply line: kOk with the line (at most 80 characters, CR and LF
// dropped; a line ends once both have come), kErrNothing when seconds x 1000
// ms pass without a character, or the port's failure code.
constexpr std::size_t kMaxReplyLine = 80;
int read_reply_line(SerialPort* port, int seconds, std::string& line);

}  // namespace dl
