/*
 * Collects a window of a decoder's frames as mono floats. The constructor turns the window's
 * seconds into frame indexes, and every frame passed or skipped advances a count. Only frames
 * whose index falls in the window are averaged over their channels and kept. finish takes the
 * source length from that count, so a decoder must account for every frame.
 */
#include "audio/pcm.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace convert::audio {

MonoMixer::MonoMixer(int rate, int channels, const Window& window) : rate_(rate), channels_(channels) {
    // Example: a start of 1.5 s and a length of 2 s at 44100 Hz give frames 66150 up to 154350;
    // the 1e15 caps keep huge values from overflowing the conversion.
    const double start = std::max(0.0, window.start) * rate;
    first_ = std::uint64_t(std::min(start, 1e15));
    end_ = window.length < 0 ? std::numeric_limits<std::uint64_t>::max()
                             : first_ + std::uint64_t(std::min(window.length * rate + 0.5, 1e15));
}

void MonoMixer::add16(const std::int16_t* interleaved, std::size_t frames) {
    float frame[16];
    for (std::size_t i = 0; i < frames; ++i) {
        if (seen_ >= first_ && seen_ < end_) {
            for (int c = 0; c < channels_; ++c) frame[c] = interleaved[i * channels_ + c] / 32768.0f;
            addFrame(frame);
        } else {
            ++seen_;
        }
    }
}

void MonoMixer::addFrame(const float* frame) {
    if (seen_ >= first_ && seen_ < end_) {
        float sum = 0;
        for (int c = 0; c < channels_; ++c) sum += frame[c];
        samples_.push_back(sum / channels_);
    }
    ++seen_;
}

Pcm MonoMixer::finish() {
    Pcm pcm;
    pcm.rate = rate_;
    pcm.channels = channels_;
    pcm.seconds = double(seen_) / rate_;
    pcm.samples = std::move(samples_);
    return pcm;
}

std::string formatSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

}  // namespace convert::audio
