// What the phone's phases share inside the simulated phone: its timings,
// the data markers and the small parsers of its command lines. Not for use
// outside phonesim's core.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "phone.hpp"
#include "protocol/phone_protocol.hpp"

namespace phonesim::detail {

constexpr std::string_view kBlankMarker = "__BLANKBLANK__";
constexpr std::string_view kZeroMarker = "__ZERO__ZERO__";
constexpr std::size_t kMarkerLength = 14;
constexpr std::size_t kMaxCommand = 80;
constexpr std::size_t kMaxRecord = 600;
constexpr Micros kCrGap = 50'000;       // a CR not followed by LF within this ends a bad line
constexpr Micros kMarkerGap = 20'000;   // a short block that could begin a marker waits this long
constexpr Micros kAbortQuiet = 100'000; // after a data error, input is dropped until this quiet
constexpr Micros kBlockTimeout = 5'000'000;  // a block begun but not finished within this is refused
constexpr Micros kRamTestTime = 300'000;
constexpr Micros kEndlessMarkGap = 50'000;  // the endless erase's marks, at the least this far apart
constexpr Micros kSectorEraseTime = 700'000;  // Am29DL-class typical
constexpr Micros kWordProgramNs = 7'000;      // per 16-bit word, typical
// The loader reads the range from the flash for "AT##C" and "AT##R": a sum
// of 32-bit words costs little a byte, the bitwise CRC eight steps a byte.
constexpr Micros kChecksumPsPerByte = 30'000;
constexpr Micros kCrcPsPerByte = 300'000;
constexpr Micros kNever = std::numeric_limits<Micros>::max();

inline std::string hex(std::uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

// "0x" then 1..8 hex digits.
inline bool parseHexArgument(std::string_view s, std::uint32_t& value) {
    if (s.size() < 3 || s.size() > 10 || s[0] != '0' || s[1] != 'x') return false;
    std::uint32_t v = 0;
    for (char c : s.substr(2)) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return false;
        v = v << 4 | std::uint32_t(d);
    }
    value = v;
    return true;
}

// Upper-case hex without prefix, 1..8 digits (the boot ROM's memory read).
inline bool parsePlainHex(std::string_view s, std::uint32_t& value) {
    if (s.empty() || s.size() > 8) return false;
    std::uint32_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v << 4 | std::uint32_t(d);
    }
    value = v;
    return true;
}

inline bool printable(std::uint8_t b) { return b >= 0x20 && b < 0x7F; }

// Whether text begins with one of the (non-empty) prefixes.
inline bool startsWithAny(std::string_view text, const std::vector<std::string>& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [text](const std::string& p) { return !p.empty() && text.starts_with(p); });
}

// What the garbage fault sends in place of a reply.
constexpr std::string_view kGarbageReply = "\xF0\x0F\xAA garbage \x01\x02\x03 more garbage\n\r";

inline bool isMarkerPrefix(const std::vector<std::uint8_t>& buf, std::string_view marker) {
    if (buf.size() > marker.size()) return false;
    return std::equal(buf.begin(), buf.end(), marker.begin(),
                      [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
}

}  // namespace phonesim::detail
