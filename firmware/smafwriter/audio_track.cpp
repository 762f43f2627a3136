#include "smafwriter/audio_track.hpp"

#include <stdexcept>

#include "smafwriter/smafwriter.hpp"

namespace smafwriter {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kAdpcm = 1;   // wave coding of an audio track
constexpr std::uint8_t kWaveNumber = 1;

// Timebases of a track, code and milliseconds a tick, shortest first.
struct Timebase {
    std::uint8_t code;
    std::uint32_t ms;
};
constexpr Timebase kTimebases[] = {{0x00, 1},  {0x01, 2},  {0x02, 4},  {0x03, 5},
                                   {0x10, 10}, {0x11, 20}, {0x12, 40}, {0x13, 50}};

// Audio sequences write their numbers in one byte (0..127) or two, the first
// carrying the high part plus one: at most 128 * 129 - 1.
constexpr std::uint32_t kMaxTicks = 128 * 129 - 1;

void putTicks(Bytes& out, std::uint32_t v) {
    if (v < 128) {
        out.push_back(static_cast<std::uint8_t>(v));
        return;
    }
    out.push_back(static_cast<std::uint8_t>(0x80 | ((v >> 7) - 1)));
    out.push_back(static_cast<std::uint8_t>(v & 0x7F));
}

int rateCode(int rate) {
    for (int i = 0; i < 5; ++i)
        if (kAudioRates[i] == rate) return i;
    throw std::invalid_argument("no audio track rate code for " + std::to_string(rate) + " Hz");
}

// Length of `samples` at `rate` in ticks of the shortest timebase that holds
// it, rounded up so the wave is never cut short.
Timebase timebaseFor(std::size_t samples, int rate, std::uint32_t& ticks) {
    const std::uint64_t us = (std::uint64_t(samples) * 1000000u + unsigned(rate) - 1) / unsigned(rate);
    for (const Timebase& tb : kTimebases) {
        const std::uint64_t t = (us + tb.ms * 1000u - 1) / (tb.ms * 1000u);
        if (t <= kMaxTicks) {
            ticks = static_cast<std::uint32_t>(t);
            return tb;
        }
    }
    throw std::invalid_argument("wave too long for one audio track");
}

Bytes sequence(std::uint32_t ticks) {
    Bytes seq;
    seq.insert(seq.end(), {0x00, 0x00, 0x37, 0x7F});  // channel 0 volume 127
    seq.push_back(0x00);
    seq.push_back(kWaveNumber);  // channel 0, wave 1
    putTicks(seq, ticks);        // for its whole length
    putTicks(seq, ticks);
    seq.insert(seq.end(), {0x00, 0x00, 0x00});  // end of sequence
    return seq;
}

}  // namespace

std::size_t audioMaxSamples(int rate) {
    rateCode(rate);
    // 50 ms ticks, the longest timebase.
    return std::size_t(kMaxTicks) * 50u * std::size_t(rate) / 1000u;
}

std::size_t audioOverhead(const std::string& title) {
    AudioTrack probe;
    probe.title = title;
    probe.adpcm.assign(1, 0);
    // A one-byte wave lasts one tick; a longer one may need the two-byte
    // form for both of the sequence's numbers.
    return buildAudio(probe).size() - 1 + 2;
}

std::vector<std::uint8_t> buildAudio(const AudioTrack& track) {
    const std::uint8_t code = static_cast<std::uint8_t>(rateCode(track.rate));
    if (track.adpcm.empty()) throw std::invalid_argument("empty wave");
    if (track.adpcm.size() * 2 > audioMaxSamples(track.rate))
        throw std::invalid_argument("wave too long for one audio track");
    std::uint32_t ticks = 0;
    const Timebase tb = timebaseFor(track.adpcm.size() * 2, track.rate, ticks);

    Bytes atr = {0x00, 0x00, static_cast<std::uint8_t>(kAdpcm << 4 | code), 0x00, tb.code, tb.code};
    putChunk(atr, "Atsq", sequence(ticks));
    const char waveId[4] = {'A', 'w', 'a', static_cast<char>(kWaveNumber)};
    putChunk(atr, waveId, track.adpcm);
    Bytes chunk;
    const char trackId[4] = {'A', 'T', 'R', 0x00};
    putChunk(chunk, trackId, atr);
    return assembleFile(track.title, {chunk});
}

}  // namespace smafwriter
