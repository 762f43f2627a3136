#include "audio/adpcm.hpp"

#include <algorithm>
#include <cstdlib>

namespace convert::audio {

namespace {

// Step scale (/256) after a nibble of each magnitude.
constexpr int kScale[8] = {230, 230, 230, 230, 307, 409, 512, 614};
constexpr int kMinStep = 127, kMaxStep = 24576;

struct State {
    int predictor = 0;
    int step = kMinStep;

    // The predictor after `nibble`, as a decoder computes it.
    int predict(int nibble) const {
        const int diff = ((2 * (nibble & 7) + 1) * step) >> 3;
        return std::clamp(predictor + ((nibble & 8) ? -diff : diff), -32768, 32767);
    }
    void apply(int nibble) {
        predictor = predict(nibble);
        step = std::clamp((step * kScale[nibble & 7]) >> 8, kMinStep, kMaxStep);
    }

    // The nibble whose decoded value lies nearest the sample. Magnitudes are
    // searched on the side of the sample; the clamp can make a larger one
    // decode no nearer, so every one is tried.
    int nearest(int sample) const {
        const int sign = sample < predictor ? 8 : 0;
        int best = sign, bestError = std::abs(predict(sign) - sample);
        for (int m = 1; m < 8; ++m) {
            const int error = std::abs(predict(sign | m) - sample);
            if (error < bestError) {
                best = sign | m;
                bestError = error;
            }
        }
        return best;
    }
};

}  // namespace

std::vector<std::uint8_t> encodeAdpcm(const std::int16_t* samples, std::size_t count) {
    std::vector<std::uint8_t> out((count + 1) / 2);
    State s;
    for (std::size_t i = 0; i < count; ++i) {
        const int nibble = s.nearest(samples[i]);
        s.apply(nibble);
        out[i / 2] |= static_cast<std::uint8_t>(i % 2 ? nibble << 4 : nibble);
    }
    if (count % 2) out.back() |= static_cast<std::uint8_t>(s.nearest(0) << 4);
    return out;
}

}  // namespace convert::audio
