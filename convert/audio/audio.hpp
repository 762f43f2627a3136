// Recorded sound (WAV or MP3) to a SMAF file of one 4-bit ADPCM audio track
// that fits a budget: decode the part asked for, mix it to mono, choose the
// highest rate the budget allows for it (down to a lowest rate, 8000 Hz
// unless asked otherwise, and below that cut it short), resample with a
// band-limited filter, normalise, fade out at a cut, encode, write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/pcm.hpp"

namespace convert::audio {

struct Options {
    std::size_t budget = 65536;  // bytes the whole file may take
    double start = 0;            // seconds into the source
    double length = 0;           // seconds to keep at most; 0: as much as fits
    int minRate = 8000;          // lowest rate chosen to fit more (a track rate)
    int rate = 0;                // a track rate to use whatever fits; 0: chosen
    std::string title;           // Latin-1
};

struct Result {
    std::vector<std::uint8_t> file;
    std::string source;          // "WAV" or "MP3"
    int sourceRate = 0, sourceChannels = 0;
    double sourceSeconds = 0;    // the whole source
    int rate = 0;                // of the track
    double keptSeconds = 0;      // from Options::start on
    bool cutByBudget = false;    // the budget, not the source or the length asked, ended it
    double fadeSeconds = 0;      // fade-out at the cut; 0: none (the sound ends by itself)
    double gainDb = 0;           // normalisation
    std::vector<std::int16_t> encoded;  // the samples the encoder was given

    // What was kept and how, in a few lines for the owner.
    std::string summary() const;
};

// True when the bytes look like a file convertAudio() reads.
bool isAudioFile(const std::uint8_t* data, std::size_t size);

// Throws AudioError with a message for the owner when the file cannot be
// read, holds no sound in the part asked for, or nothing fits the budget.
Result convertAudio(const std::uint8_t* data, std::size_t size, const Options& options);

// The steps, for tests.
// Peak level of the normalised sound, of full scale.
inline constexpr double kPeakLevel = 0.944;  // -0.5 dB
// Fade-out at a cut: this long, or a quarter of what is kept when shorter.
inline constexpr double kFadeSeconds = 1.0;
// The rate for `seconds` of sound from a source at `sourceRate` within
// room for `capacity` samples (at any rate): the highest allowed rate that
// holds it whole,
// else the lowest allowed.
int chooseRate(double seconds, int sourceRate, std::size_t capacity, const Options& options);

}  // namespace convert::audio
