/*
 * Implements Line's sending, reading and pausing on its port, and read_reply_line, which collects
 * one reply line byte by byte with a timeout on each byte.
 */
#include "line.hpp"

namespace dl {

void Line::close() {
    if (port_) port_->ops.close_port(port_);
    port_ = nullptr;
}

int Line::send(const std::string& text) {
    // On a dongle each byte is written alone and followed by a 40 ms busy wait, so a 10-character
    // text takes at least 400 ms.
    if (!paced_) return send_bytes(text.data(), static_cast<unsigned>(text.size()));
    for (unsigned char c : text) {
        const int r = port_->ops.write_byte(port_, c);
        if (r < 0) return r;
        busy_wait_ms(kDonglePacingMs);
    }
    return kOk;
}

int Line::send_bytes(const void* data, unsigned length) {
    const int r = write_block(port_, data, length, send_limit_ms_);
    return r < 0 ? r : kOk;
}

int Line::send_fully(const std::string& text) {
    const unsigned length = static_cast<unsigned>(text.size());
    write_text(port_, text.c_str(), -1);
    // port_->count is taken as the number of bytes write_text accepted, clamped to the text's
    // length.
    const unsigned sent = port_->count > length ? length : port_->count;
    // write_text makes one attempt; what did not fit follows within the bound.
    if (sent < length) return send_bytes(text.data() + sent, length - sent);
    return kOk;
}

int Line::read_line(int seconds, std::string& line) { return read_reply_line(port_, seconds, line); }

void Line::drain() { drain_input(port_); }

void Line::pause_ms(int ms) {
    if (port_)
        idle_wait(port_, ms);
    else
        busy_wait_ms(ms);
}

int read_reply_line(SerialPort* port, int seconds, std::string& line) {
    line.clear();
    bool cr = false;
    bool lf = false;
    for (;;) {
        const int b = read_byte_timed(port, seconds * 1000);
        if (b < 0) return b;
        if (b == '\r') {
            cr = true;
        } else if (b == '\n') {
            lf = true;
        } else {
            // Any other character resets both flags, so CR and LF must come back to back, in
            // either order, to end the line; characters past 80 are dropped but reading goes on.
            cr = lf = false;
            if (line.size() < kMaxReplyLine) line += static_cast<char>(b);
        }
        if (cr && lf) return kOk;
    }
}

}  // namespace dl
