// Voice allocation: a note on the chip's operators (making room by ending
// older voices) or, on a stream channel, one of the song's waves.
#include <cmath>
#include <iterator>

#include "synth_parts.hpp"

namespace ma3 {

// Which wave a note of a stream channel plays, or null.
const Wave* Synth::Impl::streamWave(int channel, int note) const {
    int track = channel / 16;
    auto lo = song.waves.lower_bound(track * 256), hi = song.waves.lower_bound(track * 256 + 256);
    if (lo == hi) return nullptr;
    auto it = song.waves.find(track * 256 + note + 1);
    if (it == song.waves.end()) it = song.waves.find(track * 256 + note);
    if (it == song.waves.end() && std::next(lo) == hi) it = lo;
    return it == song.waves.end() ? nullptr : &it->second;
}

void Synth::Impl::startWave(const Wave* w, const Event& e, float velocity) {
    if (!w || w->samples.empty()) return;
    WavePlay* slot = nullptr;
    for (auto& p : waves)
        if (!p.active) { slot = &p; break; }
    if (!slot) slot = &waves[0];
    *slot = WavePlay{true, e.id, e.channel, w, 0.0, double(w->rate) / rate, velocity};
}

void Synth::Impl::noteOn(const Event& e) {
    Channel& c = channels[e.channel];
    bool drum = c.msb == kDrumBankMsb;
    if (drum && c.program == 0) {
        if (const Wave* w = streamWave(e.channel, e.a)) {
            startWave(w, e, e.b / 127.0f);
            return;
        }
    }
    const FmVoice* fm = nullptr;
    auto it = song.voices.find(voiceKey(c.msb, c.lsb, c.program, drum ? e.a : 0));
    int note = e.a;
    if (it != song.voices.end()) {
        fm = &it->second;
        if (drum && fm->drumKey) note = fm->drumKey;
    } else {
        fm = &builtinVoice(c.program, drum, e.a);
        if (drum) note = fm->drumKey;
    }
    startVoice(claimVoice(fm->operators() / 2), e, *fm, note, drum);
}

// The chip has operators for 32 two-operator or 16 four-operator voices:
// makes room for a voice of the given operator pairs by ending the oldest
// released voice, else the oldest, and returns a free voice.
Synth::Impl::Voice& Synth::Impl::claimVoice(int pairs) {
    auto units = [&] {
        int u = 0;
        for (auto& x : voices)
            if (x.active) u += x.alg < 2 ? 1 : 2;
        return u;
    };
    while (units() + pairs > parts::kOperatorPairs) {
        Voice* victim = nullptr;
        for (auto& x : voices)
            if (x.active && x.op[parts::kCarrierOp[x.alg & 7]].stage == parts::Stage::Release &&
                (!victim || x.age < victim->age))
                victim = &x;
        if (!victim)
            for (auto& x : voices)
                if (x.active && (!victim || x.age < victim->age)) victim = &x;
        victim->active = false;
    }
    Voice* v = nullptr;
    for (auto& x : voices)
        if (!x.active) {
            v = &x;
            break;
        }
    return *v;
}

// Starts FM voice fm in v for the note on e, sounding note.
void Synth::Impl::startVoice(Voice& v, const Event& e, const FmVoice& fm, int note, bool drum) {
    const Channel& c = channels[e.channel];
    v = Voice{};
    v.active = true;
    v.id = e.id;
    v.age = ++age;
    v.channel = e.channel;
    v.note = note;
    v.alg = fm.alg;
    v.velocity = e.b / 127.0f;
    v.gain = v.velocity * channelGain(c);
    v.baseHz = drum ? 440.0 * std::pow(2.0, (note - 69) / 12.0) : pitchHz(c, note);
    int n = fm.operators();
    for (int k = 0; k < 4; ++k) {
        if (k >= n) {
            v.op[k].stage = parts::Stage::Off;
            continue;
        }
        startOperator(v.op[k], fm.op[k]);
    }
    setPitch(v, fm);
    static const float lfoHz[4] = {1.8f, 4.0f, 5.9f, 7.0f};
    v.lfoStep = lfoHz[fm.lfo & 3] * parts::kEnvBlock / float(rate);
    v.channelVibrato = c.modulation;
    v.op[0].phase = v.op[1].phase = v.op[2].phase = v.op[3].phase = 0;
}

void Synth::Impl::noteOff(const Event& e) {
    for (auto& v : voices)
        if (v.active && v.id == e.id)
            for (auto& o : v.op)
                if (o.stage != parts::Stage::Off && !o.ignoreOff) o.stage = parts::Stage::Release;
    for (auto& w : waves)
        if (w.active && w.id == e.id) w.active = false;
}

}  // namespace ma3
