// Recorded sound (WAV or MP3) to a SMAF file of one 4-bit ADPCM audio track
// that fits a budget: decode the part asked for, mix it to mono, choose the
// highest track rate the budget allows for all of it (down to the lowest
// allowed rate, 8000 Hz unless asked otherwise; below that it is cut short),
// resample with a band-limited filter, fade out at a cut, normalise, encode
// and write. convert::convertAudio() (convert.hpp) is the entry point; the
// steps are declared here for the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert.hpp"

namespace convert::audio {

// The conversion with what the tests look at besides the file.
struct Conversion {
    std::vector<std::uint8_t> smaf;
    std::vector<std::int16_t> encoded;  // the samples given to the ADPCM encoder
    int sourceRate = 0, sourceChannels = 0;
    double gainDb = 0;                  // normalisation
    double fadeSeconds = 0;             // fade-out at the cut; 0: none
    bool cutByBudget = false;           // the budget ended the kept part
};

Conversion convert(Kind kind, const std::uint8_t* data, std::size_t size, const Options& options,
                   Report& report);

// Peak level of the normalised sound, of full scale (-0.5 dB).
inline constexpr double kPeakLevel = 0.944;
// Fade-out at a cut: this long, or a quarter of what is kept when shorter.
inline constexpr double kFadeSeconds = 1.0;

// The rate for `seconds` of a source at `sourceRate` with room for
// `capacity` samples (two a byte at any rate): the highest allowed rate that
// holds it whole, else the lowest allowed. Throws Error when none is allowed.
int chooseRate(double seconds, int sourceRate, std::size_t capacity, const Options& options);

}  // namespace convert::audio
