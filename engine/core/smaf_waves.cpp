// Wave data: the PCM and ADPCM waves of stream channels and audio tracks.
#include <algorithm>
#include <utility>

#include "smaf_parts.hpp"

namespace ma3 {
namespace smaf {

// Wave format byte: bits 6-4 the coding (0 and 1 PCM, 2 ADPCM for stream
// waves; 1 ADPCM in audio tracks), bits 3-0 the sample size.
bool decodeWave(int coding, bool adpcm, const std::uint8_t* p, std::size_t n, int rate, Wave& w) {
    w.rate = rate;
    w.samples.clear();
    if (adpcm) {
        decodeAdpcm(p, n, w.samples);
        return true;
    }
    (void)coding;
    w.samples.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        int s = coding == 0 ? int(std::int8_t(p[i])) : int(p[i]) - 128;
        w.samples.push_back(std::int16_t(s * 256));
    }
    return true;
}

void streamWaves(const Chunk& mtsp, int track, Song& song) {
    for (const Chunk& c : chunks(mtsp.body, mtsp.size)) {
        if (!is(c, "Mwa") || c.size < 3) continue;
        std::uint8_t type = c.body[0];
        int rate = (c.body[1] << 8) | c.body[2];
        if (rate < 1000 || rate > 48000) throw Fail{"bad wave rate"};
        int coding = (type >> 4) & 7;
        Wave w;
        decodeWave(coding, coding == 2, c.body + 3, c.size - 3, rate, w);
        song.waves[track * 256 + c.id[3]] = std::move(w);
    }
}

}  // namespace smaf

// The 4-bit ADPCM of SMAF waves, low nibble first.
void decodeAdpcm(const std::uint8_t* data, std::size_t size, std::vector<std::int16_t>& out) {
    static const int scale[8] = {230, 230, 230, 230, 307, 409, 512, 614};
    int predictor = 0, step = 127;
    out.reserve(out.size() + size * 2);
    auto nibble = [&](int n) {
        int diff = ((2 * (n & 7) + 1) * step) >> 3;
        predictor += (n & 8) ? -diff : diff;
        predictor = std::clamp(predictor, -32768, 32767);
        step = std::clamp((step * scale[n & 7]) >> 8, 127, 24576);
        out.push_back(std::int16_t(predictor));
    };
    for (std::size_t i = 0; i < size; ++i) {
        nibble(data[i] & 0x0F);
        nibble(data[i] >> 4);
    }
}

}  // namespace ma3
