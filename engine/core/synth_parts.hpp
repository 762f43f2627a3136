// What the synthesizer's files share: the chip's limits, the operator wave
// tables, the state of voices, waves and channels, and Synth::Impl, whose
// parts live in synth.cpp (events), synth_alloc.cpp (voice allocation),
// envelope.cpp (envelopes) and mixer.cpp (the mixer).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "synth.hpp"

namespace ma3 {
namespace parts {

constexpr int kTableBits = 10;
constexpr int kTableSize = 1 << kTableBits;
constexpr int kVoices = 32;
constexpr int kOperatorPairs = 32;
constexpr int kEnvBlock = 16;  // samples between envelope updates (0.7 ms at 22050 Hz)
constexpr float kModCycles = 2.0f;  // phase shift, in cycles, of a full-level modulator
// Operators that reach the output, per algorithm (bit k: operator k).
constexpr std::uint8_t kCarriers[8] = {0b0010, 0b0011, 0b1111, 0b1000, 0b1000, 0b1010, 0b1001, 0b1101};
// One carrier per algorithm, whose stage tells whether the note was released.
constexpr int kCarrierOp[8] = {1, 0, 0, 3, 3, 1, 0, 0};
constexpr float kSilentDb = 72.0f;  // below this an operator no longer reaches the 16-bit output

// Wave shapes of the operators: sine and its usual FM-chip derivatives
// (synth_voices.cpp).
struct Tables {
    std::array<std::array<float, kTableSize>, 8> wave;
    Tables();
};

const Tables& tables();

inline constexpr float kMulti[16] = {0.5f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 12, 12, 15, 15};

enum class Stage : std::uint8_t { Attack, Decay, Sustain, Release, Off };

struct Op {
    std::uint32_t phase = 0, inc = 0, baseInc = 0;
    float vibrato = 0;   // pitch swing of the LFO, as a frequency ratio
    float tremoloDb = 0; // loudness swing of the LFO
    float amp = 0;       // current envelope amplitude including total level
    float level = 0;     // attack level 0..1
    float att = 0;       // attenuation in dB after the attack
    float tlDb = 0, slDb = 0;
    float attackStep = 0, decayDb = 0, sustainDb = 0, releaseDb = 0;
    float fb = 0, prev1 = 0, prev2 = 0;
    const float* wave = nullptr;
    Stage stage = Stage::Off;
    bool ignoreOff = false;
};

struct Voice {
    bool active = false;
    std::uint32_t id = 0, age = 0;
    int channel = 0, note = 0, alg = 0;
    float gain = 0;  // velocity and channel levels, updated on control changes
    float velocity = 0;
    double baseHz = 0;
    float lfoPhase = 0, lfoStep = 0;  // cycles, per envelope block
    int channelVibrato = 0;           // modulation wheel 0..127
    Op op[4];
};

struct WavePlay {
    bool active = false;
    std::uint32_t id = 0;
    int channel = 0;
    const Wave* wave = nullptr;
    double pos = 0, step = 0;
    float velocity = 1;
};

struct Channel {
    int program = 0, msb = 0, lsb = 0, volume = 100, expression = 127, pan = 64;
    int bend = 8192, bendRange = 2, octave = 0, modulation = 0;
};

inline float dbToAmp(float db) { return std::exp2(-db / 6.0206f); }

// A phase increment (2^32 per sample is one cycle per sample) from its exact
// value. A note above the sample rate, or one swung up by vibrato or bent
// past it, saturates at the largest increment; the conversion itself would
// be undefined outside 0..2^32-1.
inline std::uint32_t phaseIncrement(double inc) {
    if (!(inc > 0.0)) return 0;  // also NaN
    if (inc >= 4294967295.0) return 0xFFFFFFFFu;
    return std::uint32_t(inc);
}

}  // namespace parts

struct Synth::Impl {
    using Channel = parts::Channel;
    using Voice = parts::Voice;
    using WavePlay = parts::WavePlay;
    using Op = parts::Op;

    const Song& song;
    int rate;
    std::uint64_t frame = 0, total = 0;
    std::size_t next = 0;  // next event
    std::uint32_t age = 0;
    float master = 100.0f / 127.0f;
    std::array<Channel, 16 * 32> channels{};
    std::array<Voice, parts::kVoices> voices{};
    std::array<WavePlay, 16> waves{};
    int envCountdown = 0;
    float dcIn = 0, dcOut = 0, dcPole = 1.0f;

    Impl(const Song& s, int r);
    void reset();

    float channelGain(const Channel& c) const {
        float v = c.volume / 127.0f, e = c.expression / 127.0f;
        return v * v * e * e;
    }

    double pitchHz(const Channel& c, int note) const {
        double semis = note - 69 + 12.0 * c.octave + (c.bend - 8192) / 8192.0 * c.bendRange;
        return 440.0 * std::pow(2.0, semis / 12.0);
    }

    void setPitch(Voice& v, const FmVoice& fm) {
        for (int k = 0; k < 4; ++k) {
            double hz = v.baseHz * parts::kMulti[fm.op[k].multi & 15];
            double inc = hz / rate * 4294967296.0;
            v.op[k].baseInc = v.op[k].inc = parts::phaseIncrement(inc);
        }
    }

    // Events (synth.cpp).
    void controlChanged(int channel);
    void bendChanged(int channel);
    void apply(const Event& e);
    std::size_t render(std::int16_t* out, std::size_t frames);

    // Voice allocation (synth_alloc.cpp).
    const Wave* streamWave(int channel, int note) const;
    void startWave(const Wave* w, const Event& e, float velocity);
    void noteOn(const Event& e);
    Voice& claimVoice(int pairs);
    void startVoice(Voice& v, const Event& e, const FmVoice& fm, int note, bool drum);
    void noteOff(const Event& e);

    // Envelopes (envelope.cpp).
    void startOperator(Op& o, const FmOperator& p) const;
    void updateEnvelopes();

    // The mixer (mixer.cpp).
    void mix(std::int16_t* out, std::size_t n);
};

}  // namespace ma3
