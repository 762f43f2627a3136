/*
 * Formats byte chunks for the traffic transcript and writes timestamped lines to its file.
 * describeBytes quotes a chunk when it has at most 1024 bytes and at most a quarter of them are
 * neither printable ASCII nor CR or LF; otherwise it prints hex. Transcript owns the FILE handle
 * from a successful open until destruction. line and flush do nothing before that.
 */
#include "transcript.hpp"

#include <cstdio>
#include <ctime>

namespace phonesim {

std::string describeBytes(std::span<const std::uint8_t> bytes) {
    std::size_t odd = 0;
    for (std::uint8_t b : bytes)
        if ((b < 0x20 || b >= 0x7F) && b != '\r' && b != '\n') ++odd;
    char buf[16];
    std::string out;
    // For example, 9 bytes with 1 odd byte gives 4 <= 9, so the chunk is quoted; the single byte
    // 0x81 gives 4 > 1, so it is printed as hex.
    if (odd * 4 <= bytes.size() && bytes.size() <= 1024) {
        out = "\"";
        for (std::uint8_t b : bytes) {
            if (b == '\r') out += "\\r";
            else if (b == '\n') out += "\\n";
            else if (b == '"' || b == '\\') out += std::string("\\") + char(b);
            else if (b >= 0x20 && b < 0x7F) out.push_back(char(b));
            else {
                std::snprintf(buf, sizeof buf, "\\x%02X", b);
                out += buf;
            }
        }
        return out + "\"";
    }
    std::snprintf(buf, sizeof buf, "[%zu byte%s]", bytes.size(), bytes.size() == 1 ? "" : "s");
    out = buf;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A chunk of 32 bytes or fewer puts its hex on the count's line after one space. A longer
        // one starts every 32-byte row on its own indented line.
        if (i % 32 == 0) out += bytes.size() > 32 ? "\n        " : " ";
        std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
        out += buf;
        // No trailing space after the last byte of a row or of the chunk.
        if (i % 32 != 31 && i + 1 < bytes.size()) out += ' ';
    }
    return out;
}

Transcript::~Transcript() {
    if (f_) std::fclose(f_);
}

bool Transcript::open(const std::string& path) {
    f_ = std::fopen(path.c_str(), "w");
    if (!f_) return false;
    const std::time_t now = std::time(nullptr);
    char when[64];
    // The heading carries wall-clock UTC, while each line's time is the caller's relative
    // microseconds.
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
    std::fprintf(f_, "phonesim transcript, started %s\n"
                     "time in seconds since start; H>P host to phone, P>H phone to host, == event\n\n", when);
    return true;
}

void Transcript::line(std::int64_t us, const char* dir, const std::string& text) {
    if (!f_) return;
    // Microseconds are printed as seconds with six decimals, padded to eleven characters: 1500000
    // becomes "   1.500000".
    std::fprintf(f_, "%11.6f  %s  %s\n", double(us) / 1e6, dir, text.c_str());
}

void Transcript::flush() {
    if (f_) std::fflush(f_);
}

}  // namespace phonesim
