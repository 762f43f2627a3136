// Sound for the audio tests: tones, WAV files built byte by byte, and the
// measures the tests judge by.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace audiotest {

using Bytes = std::vector<std::uint8_t>;
// The ratio of a circle's circumference to its diameter, to double precision, shared by every tone
// and measure below.
constexpr double kPi = 3.14159265358979323846;

// A mono sine of floor(seconds × rate) samples starting at phase zero; for example, tone(440, 0.1,
// 8000) gives 800 samples, 44 whole periods.
inline std::vector<float> tone(double hz, double seconds, int rate, double amplitude = 0.5) {
    std::vector<float> v(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = float(amplitude * std::sin(2 * kPi * hz * double(i) / rate));
    return v;
}

// Something like music: notes with harmonics, attacks and decays, a little
// noise, and different sound on two channels. Interleaved stereo.
inline std::vector<float> music(double seconds, int rate) {
    // Two floats per frame, left then right, so the length is twice floor(seconds × rate).
    std::vector<float> v(std::size_t(seconds * rate) * 2);
    static const double kKeys[] = {220.0, 277.18, 329.63, 440.0, 392.0, 293.66, 246.94, 349.23};
    // Fixed seed: every call yields the same hiss, so the files built from it and the numbers
    // measured on them repeat from run to run.
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < v.size() / 2; ++i) {
        const double t = double(i) / rate;
        // A new melody note every 0.25 s cycling through the eight keys, and a bass that changes
        // every four notes, an octave down; at t = 1.3 s, note 5 plays 293.66 Hz over a bass of
        // 277.18 / 2 = 138.59 Hz.
        const int note = int(t / 0.25);
        const double since = t - note * 0.25;
        const double f = kKeys[note % 8], bass = kKeys[(note / 4) % 8] / 2;
        // A linear attack that reaches 1 after 5 ms (since × 200), then decay by e^(-6 × since),
        // down to about 0.22 when the next note starts.
        const double env = std::exp(-since * 6) * std::min(1.0, since * 200);
        double left = 0, right = 0;
        // Five harmonics falling as 1/h², whose sum stays under about 1.47, so 0.4 times it plus
        // the hiss stays inside full scale.
        for (int h = 1; h <= 5; ++h) left += std::sin(2 * kPi * f * h * t) / (h * h);
        right = 0.6 * std::sin(2 * kPi * bass * t) + 0.3 * std::sin(2 * kPi * bass * 3 * t);
        noise = noise * 1664525u + 1013904223u;
        // The top 24 bits of the state mapped to [0, 1), centred and scaled to within ±0.01.
        const double hiss = (double(noise >> 8) / 16777216.0 - 0.5) * 0.02;
        v[2 * i] = float(0.4 * env * left + hiss);
        // The right channel carries the bass plus a share of the melody, so the two channels
        // differ and a mono mix holds both.
        v[2 * i + 1] = float(0.3 * right + 0.2 * env * left + hiss);
    }
    return v;
}

// Writes the low `bytes` bytes of v, least significant first; le(b, 0x123456, 3) appends 56 34 12,
// and any bits above those bytes are dropped.
inline void le(Bytes& b, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

struct WavSpec {
    int rate = 44100;
    int channels = 1;
    int bits = 16;
    bool floating = false;
    bool extensible = false;
};

// A WAV file of interleaved samples (+-1).
inline Bytes wav(const std::vector<float>& samples, const WavSpec& s) {
    Bytes data;
    for (float x : samples) {
        // Clamped to ±1 first, so an out-of-range float cannot wrap when it is quantised.
        const double c = std::fmax(-1.0, std::fmin(x, 1.0));
        if (s.floating) {
            std::uint32_t u;
            float f = float(c);
            std::memcpy(&u, &f, 4);
            le(data, u, 4);
        } else if (s.bits == 8) {
            // 8-bit WAV samples are unsigned around 128: -1 becomes 1 and +1 becomes 255.
            data.push_back(std::uint8_t(std::lrint(c * 127) + 128));
        } else {
            // Symmetric full scale of 2^(bits-1) - 1, which is 32767 at 16 bits; negatives pass
            // through int32, so their low bytes are two's complement, and -1.0 at 24 bits gives 01
            // 00 80.
            const double full = std::ldexp(1.0, s.bits - 1) - 1;
            le(data, std::uint32_t(std::int32_t(std::lrint(c * full))), s.bits / 8);
        }
    }
    Bytes fmt;
    const int tag = s.floating ? 3 : 1;
    // The extensible form writes 0xFFFE here and carries the real tag (3 for float, 1 for integer)
    // at the start of its sub-format GUID below.
    le(fmt, s.extensible ? 0xFFFE : tag, 2);
    le(fmt, std::uint32_t(s.channels), 2);
    le(fmt, std::uint32_t(s.rate), 4);
    le(fmt, std::uint32_t(s.rate * s.channels * s.bits / 8), 4);
    le(fmt, std::uint32_t(s.channels * s.bits / 8), 2);
    le(fmt, std::uint32_t(s.bits), 2);
    if (s.extensible) {
        // Extension size: 2 bytes of valid bits, 4 of speaker mask and 16 of sub-format.
        le(fmt, 22, 2);
        le(fmt, std::uint32_t(s.bits), 2);  // valid bits
        le(fmt, s.channels == 2 ? 3 : 4, 4);  // speaker mask
        le(fmt, std::uint32_t(tag), 2);
        // The GUID's remaining 14 bytes after its two-byte tag; the test of damaged files flips
        // one of them.
        const std::uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        fmt.insert(fmt.end(), tail, tail + 14);
    }
    Bytes file = {'R', 'I', 'F', 'F'};
    // RIFF size: the 'WAVE' id plus each chunk's 8-byte header and its body.
    le(file, std::uint32_t(4 + 8 + fmt.size() + 8 + data.size()), 4);
    file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    le(file, std::uint32_t(fmt.size()), 4);
    file.insert(file.end(), fmt.begin(), fmt.end());
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    le(file, std::uint32_t(data.size()), 4);
    file.insert(file.end(), data.begin(), data.end());
    // An odd-sized data chunk, such as 8-bit mono with an odd sample count, is followed by a pad
    // byte so that chunks stay on even offsets.
    if (data.size() & 1) file.push_back(0);
    return file;
}

// Pearson correlation of two sequences over their common length.
template <typename A, typename B>
double correlation(const A& a, const B& b) {
    const std::size_t n = std::min(a.size(), b.size());
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= double(n);
    mb /= double(n);
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    // Zero when either side is constant or the common length is 0, instead of dividing by zero.
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// Root mean square of v[from, to).
template <typename V>
double rms(const V& v, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double(v[i]) * double(v[i]);
    // An empty or reversed range gives 0.
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

// Frequency from the rate of upward zero crossings in v[from, to).
template <typename V>
double zeroCrossingHz(const V& v, std::size_t from, std::size_t to, int rate) {
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        if (v[i - 1] < 0 && v[i] >= 0) ++crossings;
    // One upward crossing per period: 440 crossings over 8000 samples at 8000 Hz read as 440 Hz.
    // The range needs to > from.
    return crossings * double(rate) / double(to - from);
}

}  // namespace audiotest
