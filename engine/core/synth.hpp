// The synthesizer: plays a parsed Song as mono 16-bit samples with 2- and
// 4-operator FM voices (the file's own where it defines them, built-in ones
// otherwise) and the song's PCM waves.
#pragma once

#include <cstdint>
#include <memory>

#include "song.hpp"

namespace ma3 {

class Synth {
public:
    Synth(const Song& song, int sampleRate);
    ~Synth();
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;

    // Renders up to frames samples; returns how many were written, less
    // than asked only at the end of the song.
    std::size_t render(std::int16_t* out, std::size_t frames);
    std::uint64_t totalFrames() const;
    std::uint64_t position() const;
    bool finished() const;
    // Master volume 0..127 (100 is the engine's usual level).
    void setVolume(int volume);
    void restart();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Built-in voice for a General MIDI style program (or a drum note).
const FmVoice& builtinVoice(int program, bool drum, int note);

}  // namespace ma3
