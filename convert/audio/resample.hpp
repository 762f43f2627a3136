// Band-limited sample-rate conversion: a Kaiser-windowed sinc low-pass whose
// stop band starts at half the lower of the two rates, so nothing above the
// new rate's half folds back into the sound (attenuated by 70 dB or more),
// and the band up to 0.85 of that half passes within 0.1 dB.
#pragma once

#include <vector>

namespace convert::audio {

std::vector<float> resample(const std::vector<float>& in, int inRate, int outRate);

}  // namespace convert::audio
