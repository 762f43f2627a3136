#include "midi/gmbank.hpp"

#include <algorithm>

namespace convert {

namespace {

ma3::FmOperator op(int multi, int tl, int ar, int dr, int sl, int sr, int rr, int fb = 0, int ws = 0) {
    ma3::FmOperator o;
    o.multi = std::uint8_t(std::clamp(multi, 0, 15));
    o.tl = std::uint8_t(std::clamp(tl, 0, 63));
    o.ar = std::uint8_t(std::clamp(ar, 0, 15));
    o.dr = std::uint8_t(std::clamp(dr, 0, 15));
    o.sl = std::uint8_t(std::clamp(sl, 0, 15));
    o.sr = std::uint8_t(std::clamp(sr, 0, 15));
    o.rr = std::uint8_t(std::clamp(rr, 0, 15));
    o.fb = std::uint8_t(std::clamp(fb, 0, 7));
    o.ws = std::uint8_t(std::clamp(ws, 0, 7));
    return o;
}

// A family's shape: the modulator's ratio to the carrier for each of its
// eight programs, its level (brightness) and feedback, and the envelopes
// of modulator and carrier (attack, decay, sustain level, sustain rate,
// release). Algorithm 1 adds the two operators instead of modulating.
struct Family {
    int alg;
    int multi[8];
    int modTl, fb;
    int mAr, mDr, mSl, mSr, mRr;
    int cAr, cDr, cSl, cSr, cRr;
    int carrierMulti;
};

const Family kFamilies[16] = {
    // alg  modulator ratios            TL  fb  modulator env      carrier env      cm
    {0, {1, 1, 1, 2, 1, 1, 3, 4}, 26, 3, 15, 5, 6, 3, 9, 15, 3, 5, 3, 9, 1},    // piano
    {0, {3, 4, 7, 5, 3, 9, 7, 4}, 24, 0, 15, 6, 8, 4, 9, 15, 4, 8, 4, 8, 1},    // chromatic percussion
    {1, {2, 2, 4, 3, 2, 1, 2, 2}, 10, 0, 15, 0, 0, 0, 11, 15, 0, 0, 0, 11, 1},  // organ
    {0, {1, 1, 1, 3, 1, 1, 1, 2}, 22, 4, 15, 6, 7, 3, 9, 15, 4, 6, 3, 9, 1},    // guitar
    {0, {1, 1, 1, 1, 1, 2, 1, 1}, 18, 2, 15, 5, 5, 2, 10, 15, 3, 4, 2, 10, 1},  // bass
    {0, {1, 1, 1, 1, 1, 1, 3, 1}, 26, 2, 9, 0, 0, 0, 8, 10, 0, 0, 0, 8, 1},     // strings
    {0, {1, 1, 1, 1, 1, 2, 1, 1}, 28, 1, 10, 0, 0, 0, 8, 9, 0, 0, 0, 8, 1},     // ensemble
    {0, {1, 1, 1, 1, 1, 1, 1, 1}, 16, 3, 12, 0, 0, 0, 10, 13, 0, 0, 0, 10, 1},  // brass
    {0, {1, 1, 1, 1, 3, 1, 1, 1}, 20, 4, 13, 0, 0, 0, 10, 13, 0, 0, 0, 10, 1},  // reed
    {0, {1, 1, 2, 1, 1, 1, 1, 1}, 34, 1, 12, 0, 0, 0, 10, 12, 0, 0, 0, 10, 1},  // pipe
    {0, {1, 1, 1, 2, 1, 1, 1, 1}, 18, 6, 15, 0, 0, 0, 11, 15, 0, 0, 0, 11, 1},  // synth lead
    {0, {1, 1, 2, 1, 1, 1, 1, 1}, 28, 3, 8, 0, 0, 0, 7, 8, 0, 0, 0, 7, 1},      // synth pad
    {0, {5, 3, 7, 2, 4, 1, 3, 5}, 24, 3, 14, 4, 6, 2, 8, 14, 3, 5, 2, 8, 1},    // synth effects
    {0, {3, 1, 2, 3, 1, 3, 2, 1}, 22, 2, 15, 6, 8, 3, 9, 15, 4, 7, 3, 9, 1},    // ethnic
    {0, {1, 3, 1, 2, 1, 5, 1, 3}, 14, 5, 15, 7, 15, 0, 9, 15, 6, 15, 0, 9, 1},  // percussive
    {0, {15, 13, 9, 11, 15, 7, 13, 15}, 8, 7, 15, 0, 0, 0, 10, 12, 5, 6, 3, 10, 1}, // sound effects
};

// Drum sounds by kind: modulator ratio, level and feedback, the carrier's
// decay and release, and the key each sounds at.
struct Drum {
    int multi, modTl, fb, dr, rr, carrierMulti;
};
enum DrumKind { kKick, kSnare, kStick, kClap, kTom, kHatClosed, kHatOpen, kCymbal, kBell, kShaker, kWood, kConga };
const Drum kDrums[] = {
    {1, 10, 0, 8, 9, 1},    // kick
    {15, 0, 7, 7, 9, 1},    // snare
    {7, 8, 5, 9, 10, 3},    // side stick
    {15, 2, 7, 8, 9, 2},    // clap
    {1, 20, 0, 7, 9, 1},    // tom
    {15, 0, 7, 9, 10, 7},   // closed hi-hat
    {15, 0, 7, 5, 7, 7},    // open hi-hat
    {15, 0, 7, 4, 6, 9},    // cymbal
    {7, 12, 0, 5, 7, 2},    // bell, cowbell, triangle
    {15, 4, 7, 9, 10, 11},  // shaker, cabasa, maracas
    {5, 14, 0, 9, 10, 2},   // wood block, claves
    {2, 20, 1, 8, 9, 1},    // conga, bongo, timbale
};

struct DrumKey {
    DrumKind kind;
    int pitch;  // key the sound plays at
};

DrumKey drumKey(int key) {
    switch (key) {
    case 35: return {kKick, 28};
    case 36: return {kKick, 31};
    case 37: return {kStick, 60};
    case 38: return {kSnare, 50};
    case 39: return {kClap, 55};
    case 40: return {kSnare, 53};
    case 41: return {kTom, 41};
    case 43: return {kTom, 45};
    case 45: return {kTom, 48};
    case 47: return {kTom, 52};
    case 48: return {kTom, 55};
    case 50: return {kTom, 59};
    case 42: return {kHatClosed, 90};
    case 44: return {kHatClosed, 88};
    case 46: return {kHatOpen, 90};
    case 49: case 57: return {kCymbal, 84};
    case 51: case 59: return {kCymbal, 88};
    case 52: return {kCymbal, 80};
    case 53: return {kBell, 88};
    case 55: return {kCymbal, 91};
    case 54: return {kShaker, 86};
    case 56: return {kBell, 74};
    case 58: return {kShaker, 70};
    case 60: return {kConga, 72};
    case 61: return {kConga, 67};
    case 62: return {kConga, 65};
    case 63: return {kConga, 62};
    case 64: return {kConga, 57};
    case 65: return {kConga, 69};
    case 66: return {kConga, 64};
    case 67: return {kBell, 81};
    case 68: return {kBell, 76};
    case 69: return {kShaker, 92};
    case 70: return {kShaker, 94};
    case 71: return {kBell, 96};
    case 72: return {kBell, 91};
    case 73: return {kWood, 79};
    case 74: return {kWood, 74};
    case 75: return {kWood, 84};
    case 76: return {kWood, 77};
    case 77: return {kWood, 72};
    case 78: return {kConga, 76};
    case 79: return {kConga, 71};
    case 80: return {kBell, 100};
    case 81: return {kBell, 100};
    default: return {kSnare, 50};
    }
}

}  // namespace

ma3::FmVoice gmVoice(int program) {
    program &= 0x7F;
    const Family& f = kFamilies[program / 8];
    const int i = program % 8;
    ma3::FmVoice v;
    v.alg = std::uint8_t(f.alg);
    // Programs of a family differ in ratio, brightness and feedback.
    v.op[0] = op(f.multi[i], f.modTl + (i % 4) * 2 - 3, f.mAr, f.mDr, f.mSl, f.mSr, f.mRr, f.fb + (i & 1));
    v.op[1] = op(f.carrierMulti, 0, f.cAr, f.cDr, f.cSl, f.cSr, f.cRr);
    return v;
}

int drumMap(int key) {
    if (key >= kFirstDrumKey && key <= kLastDrumKey) return key;
    if (key < kFirstDrumKey) return key < 27 ? 36 : key <= 31 ? 40 : 37;  // kicks, snaps and scratches
    return key <= 84 ? 81 : 42;  // bells; the rest as a closed hi-hat
}

ma3::FmVoice gmDrum(int key) {
    const DrumKey k = drumKey(drumMap(key));
    const Drum& d = kDrums[k.kind];
    ma3::FmVoice v;
    v.alg = 0;
    v.drumKey = std::uint8_t(k.pitch);
    v.op[0] = op(d.multi, d.modTl, 15, d.dr, 15, 0, d.rr, d.fb);
    v.op[1] = op(d.carrierMulti, 0, 15, d.dr, 15, 0, d.rr);
    return v;
}

std::vector<std::uint8_t> encodeVoice(const ma3::FmVoice& v) {
    std::vector<std::uint8_t> out = {v.drumKey, std::uint8_t((v.pan << 3) | (v.bo & 3)),
                                     std::uint8_t(((v.lfo & 3) << 6) | (v.alg & 7))};
    for (int k = 0; k < v.operators(); ++k) {
        const ma3::FmOperator& o = v.op[k];
        out.push_back(std::uint8_t((o.sr << 4) | (o.xof ? 0x08 : 0) | (o.sus ? 0x02 : 0) | (o.ksr ? 1 : 0)));
        out.push_back(std::uint8_t((o.rr << 4) | (o.dr & 15)));
        out.push_back(std::uint8_t((o.ar << 4) | (o.sl & 15)));
        out.push_back(std::uint8_t((o.tl << 2) | (o.ksl & 3)));
        out.push_back(std::uint8_t(((o.dam & 3) << 5) | (o.eam ? 0x10 : 0) | ((o.dvb & 3) << 1) | (o.evb ? 1 : 0)));
        out.push_back(std::uint8_t((o.multi << 4) | (o.dt & 7)));
        out.push_back(std::uint8_t((o.ws << 3) | (o.fb & 7)));
    }
    return out;
}

}  // namespace convert
