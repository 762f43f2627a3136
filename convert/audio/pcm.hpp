// Decoded sound as the audio conversion works on it: mono floating-point
// samples (full scale +-1) of the part of a file that was asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert.hpp"

namespace convert::audio {


// Part of a file to decode, in seconds of the source.
struct Window {
    double start = 0;
    double length = -1;  // negative: to the end
};

struct Pcm {
    int rate = 0;                // of the source
    int channels = 0;            // of the source (its last part); samples are mixed to mono
    double seconds = 0;          // length of the whole source
    std::vector<float> samples;  // the window, mono
    std::size_t silenced = 0;    // samples of the window that were no number (NaN, infinite, huge): made 0
};

// Collects a window of frames from a decoder that produces them in order.
// Frames arrive interleaved; the window is found by frame counts, so the
// result does not depend on how the decoder cuts its output.
class MonoMixer {
public:
    MonoMixer(int rate, int channels, const Window& window);
    // Frames added from now on have this many channels (1 to 8).
    void setChannels(int channels) { channels_ = channels; }
    // Adds `frames` interleaved frames of 16-bit samples.
    void add16(const std::int16_t* interleaved, std::size_t frames);
    // Adds one frame of `channels` samples, already scaled to +-1.
    void addFrame(const float* frame);
    // Passes over frames without reading them.
    void skip(std::uint64_t frames) { seen_ += frames; }
    // Frames [first, end) of the source are the window.
    std::uint64_t first() const { return first_; }
    std::uint64_t end() const { return end_; }
    // The frames seen so far, of the window only.
    Pcm finish();

private:
    int rate_, channels_;
    std::uint64_t first_, end_;  // frames of the window
    std::uint64_t seen_ = 0;
    std::vector<float> samples_;
};

std::string formatSeconds(double seconds);

}  // namespace convert::audio
