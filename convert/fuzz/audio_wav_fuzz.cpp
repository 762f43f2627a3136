// libFuzzer target: any input is either refused by the WAV reader with a
// message, or read, resampled to a track rate and encoded without fault.
#include <cstddef>
#include <cstdint>

#include "audio/adpcm.hpp"
#include "audio/resample.hpp"
#include "audio/wav.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    convert::audio::Pcm pcm;
    try {
        // A window bounds the work a huge declared length could cause.
        pcm = convert::audio::readWav(data, size, {0.001, 0.5});
    } catch (const convert::Error&) {
        return 0;
    }
    const auto sound = convert::audio::resample(pcm.samples, pcm.rate, 8000);
    std::vector<std::int16_t> pcm16(sound.size());
    for (std::size_t i = 0; i < sound.size(); ++i) {
        const float v = sound[i] * 32767.0f;
        pcm16[i] = std::int16_t(v > 32767.0f ? 32767 : v < -32768.0f ? -32768 : v);
    }
    convert::audio::encodeAdpcm(pcm16.data(), pcm16.size());
    return 0;
}
