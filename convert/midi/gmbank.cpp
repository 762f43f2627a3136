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
// Modulator level, decay and sustain and the feedback are chosen so that a
// held note's pitch classes (its partials folded into one octave, from
// 50 ms to 450 ms after the start) match the General MIDI reference bank's
// at keys 36 to 72 (28 to 52 for basses) without more energy above 5 kHz:
// a modulator that died away within 50 ms left most families a bare sine,
// whose low notes carry no pitch on a small speaker. The carriers stay
// sine waves: a half-sine one gave the bass its octave partials, but its
// offset rose and fell with every note and blurred the songs' onsets.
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
    {0, {1, 1, 1, 2, 1, 1, 3, 4}, 16, 3, 15, 5, 4, 3, 9, 15, 3, 5, 3, 9, 1},     // piano
    {0, {3, 4, 7, 5, 3, 9, 7, 4}, 22, 0, 15, 5, 4, 4, 9, 15, 4, 8, 4, 8, 1},     // chromatic percussion
    {1, {2, 2, 4, 3, 2, 1, 2, 2}, 10, 0, 15, 0, 0, 0, 11, 15, 0, 0, 0, 11, 1},   // organ
    {0, {1, 1, 1, 3, 1, 1, 1, 2}, 6, 0, 15, 5, 4, 3, 9, 15, 4, 6, 3, 9, 1},      // guitar
    {0, {1, 1, 1, 1, 1, 2, 1, 1}, 10, 3, 15, 5, 4, 2, 10, 15, 3, 4, 2, 10, 1},   // bass
    {0, {1, 1, 1, 1, 1, 1, 3, 1}, 18, 2, 9, 5, 4, 0, 8, 10, 0, 0, 0, 8, 1},      // strings
    {0, {1, 1, 1, 1, 1, 2, 1, 1}, 14, 4, 10, 5, 4, 0, 8, 9, 0, 0, 0, 8, 1},      // ensemble
    {0, {1, 1, 1, 1, 1, 1, 1, 1}, 6, 0, 12, 3, 4, 0, 10, 13, 0, 0, 0, 10, 1},    // brass
    {0, {1, 1, 1, 1, 3, 1, 1, 1}, 6, 0, 13, 3, 2, 0, 10, 13, 0, 0, 0, 10, 1},    // reed
    {0, {1, 1, 2, 1, 1, 1, 1, 1}, 16, 3, 12, 5, 4, 0, 10, 12, 0, 0, 0, 10, 1},   // pipe
    {0, {1, 1, 1, 2, 1, 1, 1, 1}, 10, 0, 15, 5, 4, 0, 11, 15, 0, 0, 0, 11, 1},   // synth lead
    {0, {1, 1, 2, 1, 1, 1, 1, 1}, 16, 0, 8, 5, 4, 0, 7, 8, 0, 0, 0, 7, 1},       // synth pad
    {0, {5, 3, 7, 2, 4, 1, 3, 5}, 24, 3, 14, 4, 6, 2, 8, 14, 3, 5, 2, 8, 1},     // synth effects
    {0, {3, 1, 2, 3, 1, 3, 2, 1}, 10, 4, 15, 5, 2, 3, 9, 15, 4, 7, 3, 9, 1},     // ethnic
    {0, {1, 3, 1, 2, 1, 5, 1, 3}, 10, 0, 15, 5, 4, 0, 9, 15, 6, 15, 0, 9, 1},    // percussive
    {0, {15, 13, 9, 11, 15, 7, 13, 15}, 26, 4, 15, 5, 4, 0, 10, 12, 5, 6, 3, 10, 1}, // sound effects
};

// Each program's level, as the carrier's attenuation in steps of 0.75 dB:
// a phrase over the program's register, short and long notes at velocity
// 100, carries as much energy against our kick as the General MIDI
// reference bank's does against its own kick, so that a song keeps its
// balance (convert/tests/program_levels.py measures it and prints this
// table; the orchestra hit and the taiko, louder still in the reference,
// stay at full level).
const std::uint8_t kProgramTl[128] = {
    17, 17, 13, 18,  9, 12, 17, 14,
    12, 14,  8,  3, 16, 21,  6, 14,
    17, 19, 17, 19, 17, 21, 15, 20,
     6, 11,  5, 15, 10,  9,  6, 10,
     8,  8, 11,  7,  7, 18,  9,  8,
    11, 11,  9, 13, 15, 10,  3, 11,
    12, 19, 21, 15, 14, 19, 14,  0,
    18, 17, 17, 23,  9, 22, 14, 12,
    16, 15, 17, 22, 14, 15, 18, 15,
    11, 12, 16, 14, 16, 13,  9,  7,
     9, 11,  9, 18, 13,  7, 13, 11,
    15, 19, 20, 12, 18, 18, 16, 20,
    10,  8, 10, 11,  8, 12,  7,  8,
    13,  9, 17, 11, 10,  7,  5,  3,
     4, 12,  4, 13,  0, 10,  1, 26,
    19, 27,  3, 12,  9, 30, 25, 10,
};

// Drum sounds by kind. Noise comes from an operator modulating itself at
// full feedback (chaotic, with no single partial); alg 1 sounds both
// operators, alg 0 has the first modulate the second. Every drum plays to
// the end of its decay whatever the note's length, as General MIDI kits
// do. Rates: a decay rate r falls 20 dB in 0.42 s / 2^(r-1).
struct Drum {
    int alg;
    int mMulti, mTl, mDr, fb;  // first operator
    int cMulti, cTl, cDr;      // second operator
};
enum DrumKind {
    kKick, kSnare, kStick, kClap, kTom, kHat, kCymbal, kBell, kShaker, kWood, kConga, kCowbell, kWhistle, kTriangle,
    kWash,
};
const Drum kDrums[] = {
    {0, 1, 14, 10, 2, 1, 0, 7},   // kick: a low sine with a click that dies first
    {1, 2, 8, 6, 7, 1, 0, 7},     // snare: darker noise over a short body
    {0, 3, 12, 10, 0, 4, 0, 9},   // side stick: a woody click
    {1, 2, 8, 6, 7, 2, 0, 8},     // clap: noise over a mid partial
    {0, 1, 26, 9, 0, 1, 0, 5},    // tom: a sine whose start is bright
    {0, 9, 6, 0, 7, 5, 0, 0},     // hi-hat: noise modulating a high carrier (decay per key)
    {0, 13, 8, 0, 7, 4, 0, 0},    // cymbal (decay per key)
    {0, 7, 18, 4, 0, 2, 0, 4},    // bell: inharmonic partials
    {0, 15, 0, 0, 7, 9, 0, 0},    // shaker, cabasa, maracas, guiro (decay per key)
    {0, 3, 20, 10, 0, 1, 0, 8},   // wood block, claves
    {0, 1, 22, 10, 0, 1, 0, 7},   // conga, bongo, timbale, cuica
    {1, 2, 6, 7, 0, 3, 0, 7},     // cowbell: two square-ish partials
    {0, 1, 40, 0, 0, 1, 0, 6},    // whistle: nearly a sine
    {0, 1, 30, 3, 0, 3, 0, 3},    // triangle
    {1, 3, 0, 0, 7, 15, 40, 0},   // open hi-hat: noise (the partial far under it)
};

constexpr int kBurstRate = 9;  // 12 dB in 10 ms

struct DrumKey {
    DrumKind kind;
    int pitch;  // key the sound plays at
    int level;  // dB under the kick
    int decay;  // the carrier's decay rate; 0: the kind's
    int burst;  // dB the strike falls at once before it decays at that rate; 0: none
};

// Pitches, levels and lengths after the General MIDI kits: bells and
// whistles at their keys, cymbals and hi-hats 14-24 dB under the kick, and
// each strike's energy against the kick's as the reference kit's. Rides
// and other long metals burst and then ring quietly, so that they keep
// their length without weighing on the mix.
constexpr DrumKey kKit[kLastDrumKey - kFirstDrumKey + 1] = {
    {kKick, 29, 0, 0, 0},       {kKick, 31, 0, 0, 0},       {kStick, 74, 6, 0, 0},      // 35-37
    {kSnare, 55, 4, 0, 0},      {kClap, 74, 7, 0, 0},       {kSnare, 57, 4, 0, 0},      // 38-40
    {kTom, 40, 7, 0, 0},        {kHat, 86, 17, 7, 0},       {kTom, 42, 6, 0, 0},        // 41-43
    {kHat, 86, 15, 7, 0},       {kTom, 44, 6, 0, 0},        {kWash, 72, 24, 4, 0},      // 44-46
    {kTom, 46, 7, 0, 0},        {kTom, 49, 8, 0, 0},        {kCymbal, 72, 18, 3, 0},    // 47-49
    {kTom, 51, 9, 0, 0},        {kCymbal, 82, 20, 3, 12},   {kBell, 62, 9, 4, 6},       // 50-52
    {kBell, 74, 21, 2, 12},     {kShaker, 81, 12, 6, 0},    {kCymbal, 79, 17, 4, 0},    // 53-55
    {kCowbell, 62, 9, 0, 0},    {kCymbal, 74, 18, 3, 0},    {kShaker, 79, 14, 2, 12},   // 56-58
    {kCymbal, 84, 22, 3, 12},   {kConga, 79, 7, 8, 0},      {kConga, 72, 3, 8, 0},      // 59-61
    {kConga, 74, 3, 9, 0},      {kConga, 64, 7, 6, 0},      {kConga, 57, 5, 6, 0},      // 62-64
    {kConga, 72, 6, 6, 0},      {kConga, 67, 3, 6, 0},      {kBell, 77, 9, 6, 6},       // 65-67
    {kBell, 74, 12, 6, 0},      {kShaker, 84, 11, 7, 0},    {kShaker, 88, 11, 8, 0},    // 68-70
    {kWhistle, 98, 4, 6, 0},    {kWhistle, 95, 8, 5, 0},    {kShaker, 76, 6, 8, 0},     // 71-73
    {kShaker, 76, 11, 4, 9},    {kWood, 91, 1, 10, 0},      {kWood, 81, 5, 8, 0},       // 74-76
    {kWood, 77, 4, 8, 0},       {kConga, 81, 5, 6, 0},      {kConga, 67, 6, 6, 0},      // 77-79
    {kTriangle, 100, 19, 8, 0}, {kTriangle, 100, 21, 4, 0},                             // 80-81
};

// The family whose envelopes a program takes: its own, but a plucked or
// struck program in a bowed or blown family (pizzicato, harp, timpani,
// orchestra hit) takes the guitar's, which start at once and die away, so
// that its short notes are heard as the General MIDI bank's are.
int envelopeFamily(int program) {
    switch (program) {
    case 45: case 46: case 47: case 55: return 3;
    default: return program / 8;
    }
}

}  // namespace

ma3::FmVoice gmVoice(int program) {
    program &= 0x7F;
    const Family& f = kFamilies[program / 8];
    const Family& e = kFamilies[envelopeFamily(program)];
    const int i = program % 8;
    ma3::FmVoice v;
    v.alg = std::uint8_t(f.alg);
    // Programs of a family differ in ratio, brightness and feedback.
    v.op[0] = op(f.multi[i], f.modTl + (i % 4) * 2 - 3, e.mAr, e.mDr, e.mSl, e.mSr, e.mRr, f.fb + (i & 1));
    v.op[1] = op(f.carrierMulti, kProgramTl[program], e.cAr, e.cDr, e.cSl, e.cSr, e.cRr);
    if (f.alg == 1) v.op[0].tl = std::uint8_t(std::min(63, v.op[0].tl + kProgramTl[program]));  // both heard
    return v;
}

int drumMap(int key) {
    if (key >= kFirstDrumKey && key <= kLastDrumKey) return key;
    if (key < kFirstDrumKey) return key < 27 ? 36 : key <= 31 ? 40 : 37;  // kicks, snaps and scratches
    return key <= 84 ? 81 : 42;  // bells; the rest as a closed hi-hat
}

ma3::FmVoice gmDrum(int key) {
    const DrumKey& k = kKit[drumMap(key) - kFirstDrumKey];
    const Drum& d = kDrums[k.kind];
    const int decay = k.decay ? k.decay : d.cDr;
    ma3::FmVoice v;
    v.alg = std::uint8_t(d.alg);
    v.drumKey = std::uint8_t(k.pitch);
    // The carrier's level: 0.75 dB a step. A noise operator that is heard
    // (alg 1) decays with the carrier unless its kind says otherwise.
    v.op[0] = op(d.mMulti, d.mTl + (d.alg == 1 ? k.level * 4 / 3 : 0), 15, d.mDr ? d.mDr : decay, 15, 0,
                 d.mDr ? d.mDr : decay, d.fb);
    // A burst: a fast fall of k.burst dB (3 dB steps), then the decay.
    const int carrierTl = d.cTl + k.level * 4 / 3;
    v.op[1] = k.burst ? op(d.cMulti, carrierTl, 15, kBurstRate, k.burst / 3, decay, decay)
                      : op(d.cMulti, carrierTl, 15, decay, 15, 0, decay);
    v.op[0].xof = v.op[1].xof = true;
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
