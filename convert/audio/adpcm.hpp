// The 4-bit ADPCM of SMAF audio tracks: each nibble moves a predictor by an
// odd multiple of step / 8 and scales the step; two samples a byte, low
// nibble first. The encoder tracks the decoder's state exactly, so what it
// measures as its error is what a player hears.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace convert::audio {

// Encodes the samples; an odd count gets a silent sample appended.
std::vector<std::uint8_t> encodeAdpcm(const std::int16_t* samples, std::size_t count);

}  // namespace convert::audio
