// The variable-length number of MIDI files and SMAF sequences: seven bits a
// byte, most significant first, the top bit set on every byte but the last,
// four bytes at most. The SMAF parser and the MIDI reader each read their
// bytes and report a bad number in their own words; the decoding is here.
#pragma once

#include <cstdint>
#include <optional>

namespace ma3 {

// nextByte() yields the number's bytes in turn (and may throw at the end of
// its data); no value when a fourth byte still says more follow.
template <class NextByte>
std::optional<std::uint32_t> readVarLen(NextByte&& nextByte) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t b = nextByte();
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) return v;
    }
    return std::nullopt;
}

}  // namespace ma3
