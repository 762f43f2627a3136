// The mixer: runs the voices' operators through their algorithms, adds the
// playing waves, and takes the sum through the master volume and a DC
// filter to 16-bit samples, updating envelopes every kEnvBlock samples.
#include <algorithm>
#include <cmath>

#include "synth_parts.hpp"

namespace ma3 {
namespace {

using namespace parts;

inline float run(Op& o, float mod) {
    float fbIn = o.fb != 0.0f ? (o.prev1 + o.prev2) * 0.5f * o.fb : 0.0f;
    std::uint32_t shift = std::uint32_t(std::int32_t((mod * kModCycles + fbIn) * kTableSize));
    std::uint32_t idx = ((o.phase >> (32 - kTableBits)) + shift) & (kTableSize - 1);
    o.phase += o.inc;
    float out = o.wave[idx] * o.amp;
    o.prev2 = o.prev1;
    o.prev1 = out;
    return out;
}

template <int Alg>
inline float voiceSample(Op* o) {
    switch (Alg) {
    case 0: return run(o[1], run(o[0], 0));
    case 1: return run(o[0], 0) + run(o[1], 0);
    case 2: return run(o[0], 0) + run(o[1], 0) + run(o[2], 0) + run(o[3], 0);
    case 3: {
        float a = run(o[0], 0);
        float b = run(o[1], run(o[2], 0));
        return run(o[3], a + b);
    }
    case 4: return run(o[3], run(o[2], run(o[1], run(o[0], 0))));
    case 5: return run(o[1], run(o[0], 0)) + run(o[3], run(o[2], 0));
    case 6: return run(o[0], 0) + run(o[3], run(o[2], run(o[1], 0)));
    default: return run(o[0], 0) + run(o[2], run(o[1], 0)) + run(o[3], 0);
    }
}

template <int Alg>
inline void voiceBlock(Voice& v, float* acc, std::size_t n) {
    // Operators are worked on in a local copy: acc may alias nothing of
    // the voice, but the compiler cannot know that.
    const float g = v.gain * 0.35f;
    Op o[4] = {v.op[0], v.op[1], v.op[2], v.op[3]};
    for (std::size_t i = 0; i < n; ++i) acc[i] += voiceSample<Alg>(o) * g;
    for (int k = 0; k < 4; ++k) {
        v.op[k].phase = o[k].phase;
        v.op[k].prev1 = o[k].prev1;
        v.op[k].prev2 = o[k].prev2;
    }
}

inline void voiceBlock(Voice& v, float* acc, std::size_t n) {
    using Fn = void (*)(Voice&, float*, std::size_t);
    static const Fn table[8] = {voiceBlock<0>, voiceBlock<1>, voiceBlock<2>, voiceBlock<3>,
                                voiceBlock<4>, voiceBlock<5>, voiceBlock<6>, voiceBlock<7>};
    table[v.alg & 7](v, acc, n);
}

}  // namespace

void Synth::Impl::mix(std::int16_t* out, std::size_t n) {
    float acc[kEnvBlock];
    std::size_t done = 0;
    while (done < n) {
        if (envCountdown == 0) {
            updateEnvelopes();
            envCountdown = kEnvBlock;
        }
        std::size_t seg = std::min<std::size_t>(std::size_t(envCountdown), n - done);
        envCountdown -= int(seg);
        std::fill(acc, acc + seg, 0.0f);
        for (auto& v : voices)
            if (v.active && v.gain > 0.0f) voiceBlock(v, acc, seg);
        for (auto& w : waves) {
            if (!w.active) continue;
            const auto& d = w.wave->samples;
            float g = w.velocity * channelGain(channels[w.channel]) / 32768.0f;
            for (std::size_t i = 0; i < seg; ++i) {
                std::size_t p = std::size_t(w.pos);
                if (p + 1 >= d.size()) {
                    w.active = false;
                    break;
                }
                float f = float(w.pos - double(p));
                acc[i] += (d[p] + (d[p + 1] - d[p]) * f) * g;
                w.pos += w.step;
            }
        }
        for (std::size_t i = 0; i < seg; ++i) {
            // Half-wave shapes carry a DC part; a 10 Hz high-pass takes it out.
            float x = acc[i] * master;
            float y = x - dcIn + dcPole * dcOut;
            dcIn = x;
            dcOut = y;
            int v = int(std::lrint(y * 32767.0f));
            out[done + i] = std::int16_t(std::clamp(v, -32768, 32767));
        }
        done += seg;
    }
}

}  // namespace ma3
