// Small Standard MIDI Files built byte by byte for the converter's tests
// and fuzz seeds.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace midifix {

using Bytes = std::vector<std::uint8_t>;

inline void be(Bytes& b, std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(std::uint8_t(v >> (8 * i)));
}

inline Bytes varlen(std::uint32_t v) {
    Bytes b{std::uint8_t(v & 0x7F)};
    while (v >>= 7) b.insert(b.begin(), std::uint8_t(0x80 | (v & 0x7F)));
    return b;
}

// One event: delta ticks, then its bytes as they stand (running status is
// the caller's to use).
inline Bytes ev(std::uint32_t delta, std::initializer_list<std::uint8_t> bytes) {
    Bytes b = varlen(delta);
    b.insert(b.end(), bytes);
    return b;
}

// A track chunk of the events, closed by the end-of-track meta event.
inline Bytes track(std::initializer_list<Bytes> events, bool close = true) {
    Bytes body;
    for (const Bytes& e : events) body.insert(body.end(), e.begin(), e.end());
    if (close) body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    Bytes b{'M', 'T', 'r', 'k'};
    be(b, std::uint32_t(body.size()), 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

inline Bytes file(std::initializer_list<Bytes> tracks, int format = 1, int division = 480) {
    Bytes b{'M', 'T', 'h', 'd', 0, 0, 0, 6};
    be(b, std::uint32_t(format), 2);
    be(b, std::uint32_t(tracks.size()), 2);
    be(b, std::uint32_t(division), 2);
    for (const Bytes& t : tracks) b.insert(b.end(), t.begin(), t.end());
    return b;
}

inline Bytes tempo(std::uint32_t delta, std::uint32_t usPerQuarter) {
    return ev(delta, {0xFF, 0x51, 0x03, std::uint8_t(usPerQuarter >> 16), std::uint8_t(usPerQuarter >> 8),
                      std::uint8_t(usPerQuarter)});
}

}  // namespace midifix
