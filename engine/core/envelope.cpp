// Operator envelopes: the rates of an operator as steps per envelope block
// when its note starts, and every block the attack, decay, sustain and
// release stages with the LFO's tremolo and vibrato.
#include <cmath>

#include "synth_parts.hpp"

namespace ma3 {
namespace {

using namespace parts;

// Envelope rates 0..15 as times: attack from silence to full, decay of 96 dB.
double attackSeconds(int r) { return r >= 15 ? 0.0 : 4.0 * std::pow(2.0, -(r - 1)); }
double decaySeconds(int r) { return 20.0 * std::pow(2.0, -(r - 1)); }

}  // namespace

void Synth::Impl::startOperator(Op& o, const FmOperator& p) const {
    const Tables& t = tables();
    o.wave = t.wave[p.ws & 7].data();
    o.tlDb = p.tl * 0.75f;
    o.slDb = p.sl == 15 ? 93.0f : p.sl * 3.0f;
    double a = attackSeconds(p.ar);
    o.attackStep = p.ar == 0 ? 0.0f : a <= 0 ? 1.0f : float(kEnvBlock / (a * rate));
    auto dbStep = [&](int r) { return r == 0 ? 0.0f : float(96.0 * kEnvBlock / (decaySeconds(r) * rate)); };
    o.decayDb = dbStep(p.dr);
    o.sustainDb = dbStep(p.sr);
    o.releaseDb = dbStep(p.rr);
    if (o.releaseDb == 0) o.releaseDb = dbStep(1);
    o.fb = p.fb ? float(1 << (p.fb - 1)) / 32.0f : 0.0f;
    o.ignoreOff = p.xof;
    static const float vibCents[4] = {3.4f, 6.7f, 13.4f, 26.8f};
    static const float amDb[4] = {1.3f, 2.8f, 5.8f, 11.8f};
    o.vibrato = p.evb ? std::exp2(vibCents[p.dvb & 3] / 1200.0f) - 1.0f : 0.0f;
    o.tremoloDb = p.eam ? amDb[p.dam & 3] : 0.0f;
    o.stage = Stage::Attack;
    o.level = o.attackStep >= 1.0f ? 1.0f : 0.0f;
    o.att = 0;
    o.amp = o.level * dbToAmp(o.tlDb);
}

void Synth::Impl::updateEnvelopes() {
    for (auto& v : voices) {
        if (!v.active) continue;
        bool any = false;
        int n = v.alg < 2 ? 2 : 4;
        v.lfoPhase += v.lfoStep;
        if (v.lfoPhase >= 1.0f) v.lfoPhase -= 1.0f;
        const float lfo = tables().wave[0][int(v.lfoPhase * kTableSize) & (kTableSize - 1)];
        // The modulation wheel adds up to 40 cents of vibrato to every operator.
        const float wheel = v.channelVibrato * (0.0233f / 127.0f);
        for (int k = 0; k < n; ++k) {
            Op& o = v.op[k];
            switch (o.stage) {
            case Stage::Attack:
                o.level += o.attackStep;
                if (o.level >= 1.0f) {
                    o.level = 1.0f;
                    o.stage = Stage::Decay;
                }
                break;
            case Stage::Decay:
                o.att += o.decayDb;
                if (o.att >= o.slDb) {
                    o.att = o.slDb;
                    o.stage = Stage::Sustain;
                }
                break;
            case Stage::Sustain: o.att += o.sustainDb; break;
            case Stage::Release: o.att += o.releaseDb; break;
            case Stage::Off: break;
            }
            if (o.att >= kSilentDb) o.stage = Stage::Off;
            const float tremolo = o.tremoloDb * 0.5f * (1.0f + lfo);
            o.amp = o.stage == Stage::Off ? 0.0f : o.level * dbToAmp(o.att + o.tlDb + tremolo);
            const float swing = (o.vibrato + wheel) * lfo;
            o.inc = swing == 0.0f ? o.baseInc : phaseIncrement(double(o.baseInc) * (1.0 + double(swing)));
            if (o.stage != Stage::Off && (kCarriers[v.alg & 7] >> k & 1)) any = true;
        }
        // A voice ends when its carriers, the operators heard, are silent.
        if (!any) v.active = false;
    }
}

}  // namespace ma3
