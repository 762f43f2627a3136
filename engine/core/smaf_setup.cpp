// Setup exclusives of Mobile Standard score tracks: the FM voices a file
// defines.
#include "smaf_parts.hpp"

namespace ma3::smaf {
namespace {

// Seven-bit packing of exclusive data: each group of up to seven bytes is
// preceded by a byte holding their top bits, the first byte's in bit 6.
std::vector<std::uint8_t> unpack7(const std::uint8_t* p, std::size_t n) {
    std::vector<std::uint8_t> out;
    std::size_t i = 0;
    while (i < n) {
        std::uint8_t tops = p[i++];
        for (int k = 0; k < 7 && i < n; ++k, ++i)
            out.push_back(std::uint8_t(p[i] | (((tops >> (6 - k)) & 1) << 7)));
    }
    return out;
}

FmVoice decodeFmVoice(const std::vector<std::uint8_t>& v) {
    FmVoice voice;
    voice.drumKey = v[0];
    voice.pan = v[1] >> 3;
    voice.bo = v[1] & 3;
    voice.lfo = (v[2] >> 6) & 3;
    voice.alg = v[2] & 7;
    for (int k = 0; k < voice.operators(); ++k) {
        const std::uint8_t* d = &v[3 + 7 * k];
        FmOperator& op = voice.op[k];
        op.sr = d[0] >> 4;
        op.xof = d[0] & 0x08;
        op.sus = d[0] & 0x02;
        op.ksr = d[0] & 0x01;
        op.rr = d[1] >> 4;
        op.dr = d[1] & 15;
        op.ar = d[2] >> 4;
        op.sl = d[2] & 15;
        op.tl = d[3] >> 2;
        op.ksl = d[3] & 3;
        op.dam = (d[4] >> 5) & 3;
        op.eam = d[4] & 0x10;
        op.dvb = (d[4] >> 1) & 3;
        op.evb = d[4] & 0x01;
        op.multi = d[5] >> 4;
        op.dt = d[5] & 7;
        op.ws = d[6] >> 3;
        op.fb = d[6] & 7;
    }
    return voice;
}

// One exclusive message of a Mobile Standard setup (without F0, length and
// F7). MA-3 voice messages: 43 79 06 7F 01 msb lsb program drum-note type
// followed by the seven-bit packed voice.
void setupExclusive(const std::uint8_t* x, std::size_t n, Song& song) {
    if (n < 10 || x[0] != 0x43 || x[1] != 0x79 || x[3] != 0x7F || x[4] != 0x01) return;
    if (x[9] != 0) return;  // PCM voices are played with built-in sounds
    std::vector<std::uint8_t> v = unpack7(x + 10, n - 10);
    if (v.size() < 3) return;
    int alg = v[2] & 7;
    std::size_t need = 3 + 7 * std::size_t(alg < 2 ? 2 : 4);
    if (v.size() < need) return;
    int msb = x[5], lsb = x[6], program = x[7], drum = x[8];
    song.voices[voiceKey(msb, lsb, program, msb == kDrumBankMsb ? drum : 0)] = decodeFmVoice(v);
}

}  // namespace

void mobileSetup(const Chunk& c, Song& song) {
    Reader r(c.body, c.size);
    while (!r.done()) {
        std::uint8_t b = r.byte();
        if (b != 0xF0) throw Fail{"bad setup data"};
        std::uint32_t n = r.varlen();
        if (n > r.left()) throw Fail{"truncated setup exclusive"};
        const std::uint8_t* x = r.here();
        r.skip(n);
        std::size_t body = (n > 0 && x[n - 1] == 0xF7) ? n - 1 : n;
        setupExclusive(x, body, song);
    }
}

}  // namespace ma3::smaf
