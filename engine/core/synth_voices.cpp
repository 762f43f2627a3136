// The built-in voices, played where a file defines none of its own, and the
// operators' wave tables.
#include <cmath>

#include "synth_parts.hpp"

namespace ma3 {

// Each table holds one cycle in kTableSize (1024) steps, x being the fraction of the cycle
// reached. Table 3 keeps |sin| only in the first quarter of each half cycle: i = 300 gives 300 &
// 511 = 300, not below 256, so 0. Tables 4 and 5 play the doubled sine in the first half and stay
// at 0 in the second. Table 6 is +1 then -1. Both branches of table 7 come to 1 - 2x, a line
// falling from 1 to near -1.
parts::Tables::Tables() {
    const double tau = 6.283185307179586;
    for (int i = 0; i < kTableSize; ++i) {
        double x = double(i) / kTableSize;
        double s = std::sin(tau * x);
        double s2 = std::sin(2 * tau * x);
        wave[0][i] = float(s);
        wave[1][i] = float(s > 0 ? s : 0);
        wave[2][i] = float(std::fabs(s));
        wave[3][i] = float((i & (kTableSize / 2 - 1)) < kTableSize / 4 ? std::fabs(s) : 0);
        wave[4][i] = float(x < 0.5 ? s2 : 0);
        wave[5][i] = float(x < 0.5 ? std::fabs(s2) : 0);
        wave[6][i] = float(x < 0.5 ? 1 : -1);
        wave[7][i] = float(x < 0.5 ? 1.0 - 2.0 * x : -(2.0 * x - 1.0)) ;
    }
}

// The tables are built on the first call only; every later call returns the same object.
const parts::Tables& parts::tables() {
    static const Tables t;
    return t;
}

namespace {

// Arguments go in the order multi, tl, ar, dr, sl, sr, rr, ws, fb, as the table below writes them.
// Each is cut to eight bits, so 256 would become 0.
FmOperator op(int multi, int tl, int ar, int dr, int sl, int sr, int rr, int ws = 0, int fb = 0) {
    FmOperator o;
    o.multi = std::uint8_t(multi);
    o.tl = std::uint8_t(tl);
    o.ar = std::uint8_t(ar);
    o.dr = std::uint8_t(dr);
    o.sl = std::uint8_t(sl);
    o.sr = std::uint8_t(sr);
    o.rr = std::uint8_t(rr);
    o.ws = std::uint8_t(ws);
    o.fb = std::uint8_t(fb);
    return o;
}

// Only operators 0 and 1 are set. Every built-in voice uses algorithm 0 or 1, whose carrier masks
// in kCarriers are 0b0010 and 0b0011, so a third or fourth operator never reaches the output.
FmVoice two(int alg, FmOperator m, FmOperator c, int drumKey = 0) {
    FmVoice v;
    v.alg = std::uint8_t(alg);
    v.op[0] = m;
    v.op[1] = c;
    v.drumKey = std::uint8_t(drumKey);
    return v;
}

}  // namespace

const FmVoice& builtinVoice(int program, bool drum, int note) {
    // One voice per family of eight programs, and a few drum sounds.
    static const FmVoice melodic[16] = {
        two(0, op(1, 24, 15, 5, 6, 2, 9, 0, 3), op(1, 0, 15, 3, 5, 2, 9)),    // piano
        two(0, op(3, 26, 15, 6, 8, 3, 10), op(1, 0, 15, 4, 6, 3, 10)),        // chromatic percussion
        two(1, op(2, 8, 15, 0, 0, 0, 11), op(1, 0, 15, 0, 0, 0, 11)),         // organ
        two(0, op(1, 22, 15, 6, 7, 3, 9, 0, 4), op(1, 0, 15, 4, 6, 3, 9)),    // guitar
        two(0, op(1, 18, 15, 5, 5, 2, 10), op(1, 0, 15, 3, 4, 2, 10)),        // bass
        two(0, op(1, 26, 9, 0, 0, 0, 8, 0, 2), op(1, 0, 10, 0, 0, 0, 8)),     // strings
        two(0, op(1, 28, 10, 0, 0, 0, 8), op(1, 0, 10, 0, 0, 0, 8)),          // ensemble
        two(0, op(1, 16, 12, 0, 0, 0, 10, 0, 2), op(1, 0, 13, 0, 0, 0, 10)),  // brass
        two(0, op(1, 20, 13, 0, 0, 0, 10, 0, 3), op(1, 0, 13, 0, 0, 0, 10)),  // reed
        two(0, op(1, 34, 12, 0, 0, 0, 10), op(1, 0, 12, 0, 0, 0, 10)),        // pipe
        two(0, op(1, 20, 15, 0, 0, 0, 11, 0, 5), op(1, 0, 15, 0, 0, 0, 11)),  // synth lead
        two(0, op(1, 28, 8, 0, 0, 0, 7, 0, 3), op(1, 0, 8, 0, 0, 0, 7)),      // synth pad
        two(0, op(5, 24, 14, 4, 6, 2, 8), op(1, 0, 14, 3, 5, 2, 8)),          // effects
        two(0, op(3, 22, 15, 6, 8, 3, 9), op(1, 0, 15, 4, 7, 3, 9)),          // ethnic
        two(0, op(1, 12, 15, 9, 15, 0, 11, 0, 7), op(1, 0, 15, 8, 15, 0, 11)), // percussive
        two(0, op(15, 10, 15, 0, 0, 0, 10, 0, 7), op(1, 0, 12, 5, 6, 3, 10)), // sound effects
    };
    // The drum voices, like the melodic table, are built once on the first call, and the function
    // hands out references to these statics.
    static const FmVoice kick = two(0, op(1, 10, 15, 11, 15, 0, 12), op(1, 0, 15, 9, 15, 0, 12), 28);
    static const FmVoice snare = two(0, op(15, 0, 15, 10, 15, 0, 12, 0, 7), op(1, 0, 15, 10, 15, 0, 12), 50);
    static const FmVoice hat = two(0, op(15, 0, 15, 12, 15, 0, 13, 0, 7), op(7, 4, 15, 12, 15, 0, 13), 90);
    static const FmVoice tom = two(0, op(1, 20, 15, 9, 15, 0, 11), op(1, 0, 15, 8, 15, 0, 11), 45);
    static const FmVoice cymbal = two(0, op(15, 0, 15, 7, 15, 0, 10, 0, 7), op(9, 2, 15, 7, 15, 0, 10), 84);
    // Programs come in families of eight. Program 40 gives index 5 (strings); the mask keeps
    // 0..127, so program 200 plays as 72, index 9.
    if (!drum) return melodic[(program & 0x7F) / 8];
    switch (note) {
    case 35: case 36: return kick;
    case 38: case 39: case 40: return snare;
    case 42: case 44: case 46: return hat;
    case 49: case 51: case 52: case 55: case 57: case 59: return cymbal;
    case 41: case 43: case 45: case 47: case 48: case 50: return tom;
    // Keys not listed above go by range: 37 and anything below 35 play the kick, 54 the snare, and
    // 60 or above the hat.
    default: return note < 40 ? kick : note < 60 ? snare : hat;
    }
}

}  // namespace ma3
