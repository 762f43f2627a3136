#include "synth.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace ma3 {
namespace {

constexpr int kTableBits = 10;
constexpr int kTableSize = 1 << kTableBits;
constexpr int kVoices = 32;
constexpr int kOperatorPairs = 32;
constexpr int kEnvBlock = 16;  // samples between envelope updates (0.7 ms at 22050 Hz)
constexpr float kModCycles = 2.0f;  // phase shift, in cycles, of a full-level modulator
// Operators that reach the output, per algorithm (bit k: operator k).
constexpr std::uint8_t kCarriers[8] = {0b0010, 0b0011, 0b1111, 0b1000, 0b1000, 0b1010, 0b1001, 0b1101};
// One carrier per algorithm, whose stage tells whether the note was released.
constexpr int kCarrierOp[8] = {1, 0, 0, 3, 3, 1, 0, 0};
constexpr float kSilentDb = 72.0f;  // below this an operator no longer reaches the 16-bit output

// Wave shapes of the operators: sine and its usual FM-chip derivatives.
struct Tables {
    std::array<std::array<float, kTableSize>, 8> wave;
    Tables() {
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
};

const Tables& tables() {
    static const Tables t;
    return t;
}

const float kMulti[16] = {0.5f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 12, 12, 15, 15};

// Envelope rates 0..15 as times: attack from silence to full, decay of 96 dB.
double attackSeconds(int r) { return r >= 15 ? 0.0 : 4.0 * std::pow(2.0, -(r - 1)); }
double decaySeconds(int r) { return 20.0 * std::pow(2.0, -(r - 1)); }

enum Stage : std::uint8_t { Attack, Decay, Sustain, Release, Off };

struct Op {
    std::uint32_t phase = 0, inc = 0, baseInc = 0;
    float vibrato = 0;   // pitch swing of the LFO, as a frequency ratio
    float tremoloDb = 0; // loudness swing of the LFO
    float amp = 0;       // current envelope amplitude including total level
    float level = 0;     // attack level 0..1
    float att = 0;       // attenuation in dB after the attack
    float tlDb = 0, slDb = 0;
    float attackStep = 0, decayDb = 0, sustainDb = 0, releaseDb = 0;
    float fb = 0, prev1 = 0, prev2 = 0;
    const float* wave = nullptr;
    Stage stage = Off;
    bool ignoreOff = false;
};

struct Voice {
    bool active = false;
    std::uint32_t id = 0, age = 0;
    int channel = 0, note = 0, alg = 0;
    float gain = 0;  // velocity and channel levels, updated on control changes
    float velocity = 0;
    double baseHz = 0;
    float lfoPhase = 0, lfoStep = 0;  // cycles, per envelope block
    int channelVibrato = 0;           // modulation wheel 0..127
    Op op[4];
};

struct WavePlay {
    bool active = false;
    std::uint32_t id = 0;
    int channel = 0;
    const Wave* wave = nullptr;
    double pos = 0, step = 0;
    float velocity = 1;
};

struct Channel {
    int program = 0, msb = 0, lsb = 0, volume = 100, expression = 127, pan = 64;
    int bend = 8192, bendRange = 2, octave = 0, modulation = 0;
};

float dbToAmp(float db) { return std::exp2(-db / 6.0206f); }

// A phase increment (2^32 per sample is one cycle per sample) from its exact
// value. A note above the sample rate, or one swung up by vibrato or bent
// past it, saturates at the largest increment; the conversion itself would
// be undefined outside 0..2^32-1.
std::uint32_t phaseIncrement(double inc) {
    if (!(inc > 0.0)) return 0;  // also NaN
    if (inc >= 4294967295.0) return 0xFFFFFFFFu;
    return std::uint32_t(inc);
}

}  // namespace

struct Synth::Impl {
    const Song& song;
    int rate;
    std::uint64_t frame = 0, total = 0;
    std::size_t next = 0;  // next event
    std::uint32_t age = 0;
    float master = 100.0f / 127.0f;
    std::array<Channel, 16 * 32> channels{};
    std::array<Voice, kVoices> voices{};
    std::array<WavePlay, 16> waves{};
    int envCountdown = 0;
    float dcIn = 0, dcOut = 0, dcPole = 1.0f;

    Impl(const Song& s, int r) : song(s), rate(r) {
        total = std::uint64_t(s.lengthMs) * std::uint64_t(r) / 1000u;
        dcPole = 1.0f - float(6.283185307179586 * 10.0 / r);
        tables();
    }

    void reset() {
        frame = 0;
        next = 0;
        envCountdown = 0;
        dcIn = dcOut = 0;
        channels.fill(Channel{});
        for (auto& v : voices) v.active = false;
        for (auto& w : waves) w.active = false;
    }

    float channelGain(const Channel& c) const {
        float v = c.volume / 127.0f, e = c.expression / 127.0f;
        return v * v * e * e;
    }

    double pitchHz(const Channel& c, int note) const {
        double semis = note - 69 + 12.0 * c.octave + (c.bend - 8192) / 8192.0 * c.bendRange;
        return 440.0 * std::pow(2.0, semis / 12.0);
    }

    void setPitch(Voice& v, const FmVoice& fm) {
        for (int k = 0; k < 4; ++k) {
            double hz = v.baseHz * kMulti[fm.op[k].multi & 15];
            double inc = hz / rate * 4294967296.0;
            v.op[k].baseInc = v.op[k].inc = phaseIncrement(inc);
        }
    }

    // Which wave a note of a stream channel plays, or null.
    const Wave* streamWave(int channel, int note) const {
        int track = channel / 16;
        auto lo = song.waves.lower_bound(track * 256), hi = song.waves.lower_bound(track * 256 + 256);
        if (lo == hi) return nullptr;
        auto it = song.waves.find(track * 256 + note + 1);
        if (it == song.waves.end()) it = song.waves.find(track * 256 + note);
        if (it == song.waves.end() && std::next(lo) == hi) it = lo;
        return it == song.waves.end() ? nullptr : &it->second;
    }

    void startWave(const Wave* w, const Event& e, float velocity) {
        if (!w || w->samples.empty()) return;
        WavePlay* slot = nullptr;
        for (auto& p : waves)
            if (!p.active) { slot = &p; break; }
        if (!slot) slot = &waves[0];
        *slot = WavePlay{true, e.id, e.channel, w, 0.0, double(w->rate) / rate, velocity};
    }

    void noteOn(const Event& e) {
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
        // The chip has operators for 32 two-operator or 16 four-operator
        // voices: make room by ending the oldest released voice, else the
        // oldest.
        const int need = fm->operators() / 2;
        auto units = [&] {
            int u = 0;
            for (auto& x : voices)
                if (x.active) u += x.alg < 2 ? 1 : 2;
            return u;
        };
        while (units() + need > kOperatorPairs) {
            Voice* victim = nullptr;
            for (auto& x : voices)
                if (x.active && x.op[kCarrierOp[x.alg & 7]].stage == Release && (!victim || x.age < victim->age))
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
        *v = Voice{};
        v->active = true;
        v->id = e.id;
        v->age = ++age;
        v->channel = e.channel;
        v->note = note;
        v->alg = fm->alg;
        v->velocity = e.b / 127.0f;
        v->gain = v->velocity * channelGain(c);
        v->baseHz = drum ? 440.0 * std::pow(2.0, (note - 69) / 12.0) : pitchHz(c, note);
        const Tables& t = tables();
        int n = fm->operators();
        for (int k = 0; k < 4; ++k) {
            Op& o = v->op[k];
            if (k >= n) {
                o.stage = Off;
                continue;
            }
            const FmOperator& p = fm->op[k];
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
            o.stage = Attack;
            o.level = o.attackStep >= 1.0f ? 1.0f : 0.0f;
            o.att = 0;
            o.amp = o.level * dbToAmp(o.tlDb);
        }
        setPitch(*v, *fm);
        static const float lfoHz[4] = {1.8f, 4.0f, 5.9f, 7.0f};
        v->lfoStep = lfoHz[fm->lfo & 3] * kEnvBlock / float(rate);
        v->channelVibrato = c.modulation;
        v->op[0].phase = v->op[1].phase = v->op[2].phase = v->op[3].phase = 0;
    }

    void noteOff(const Event& e) {
        for (auto& v : voices)
            if (v.active && v.id == e.id)
                for (auto& o : v.op)
                    if (o.stage != Off && !o.ignoreOff) o.stage = Release;
        for (auto& w : waves)
            if (w.active && w.id == e.id) w.active = false;
    }

    void controlChanged(int channel) {
        Channel& c = channels[channel];
        for (auto& v : voices) {
            if (!v.active || v.channel != channel) continue;
            v.gain = v.velocity * channelGain(c);
        }
    }

    void bendChanged(int channel) {
        Channel& c = channels[channel];
        if (c.msb == kDrumBankMsb) return;
        for (auto& v : voices) {
            if (!v.active || v.channel != channel) continue;
            double hz = pitchHz(c, v.note);
            double ratio = hz / v.baseHz;
            v.baseHz = hz;
            for (auto& o : v.op) o.baseInc = phaseIncrement(o.baseInc * ratio);
        }
    }

    void apply(const Event& e) {
        Channel& c = channels[e.channel];
        switch (e.type) {
        case EventType::NoteOn: noteOn(e); break;
        case EventType::NoteOff:
        case EventType::WaveOff: noteOff(e); break;
        case EventType::WaveOn: {
            auto it = song.waves.find(e.a);
            startWave(it == song.waves.end() ? nullptr : &it->second, e, 1.0f);
            break;
        }
        case EventType::Program: c.program = e.a; break;
        case EventType::BankMsb: c.msb = e.a; break;
        case EventType::BankLsb: c.lsb = e.a; break;
        case EventType::Volume: c.volume = e.a; controlChanged(e.channel); break;
        case EventType::Expression: c.expression = e.a; controlChanged(e.channel); break;
        case EventType::Pan: c.pan = e.a; break;
        case EventType::PitchBend: c.bend = e.a; bendChanged(e.channel); break;
        case EventType::BendRange: c.bendRange = std::clamp(e.a, 0, 24); break;
        case EventType::OctaveShift: c.octave = std::clamp(e.a, -4, 4); break;
        case EventType::Modulation:
            c.modulation = e.a;
            for (auto& v : voices)
                if (v.active && v.channel == e.channel) v.channelVibrato = e.a;
            break;
        }
    }

    void updateEnvelopes() {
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
                case Attack:
                    o.level += o.attackStep;
                    if (o.level >= 1.0f) {
                        o.level = 1.0f;
                        o.stage = Decay;
                    }
                    break;
                case Decay:
                    o.att += o.decayDb;
                    if (o.att >= o.slDb) {
                        o.att = o.slDb;
                        o.stage = Sustain;
                    }
                    break;
                case Sustain: o.att += o.sustainDb; break;
                case Release: o.att += o.releaseDb; break;
                case Off: break;
                }
                if (o.att >= kSilentDb) o.stage = Off;
                const float tremolo = o.tremoloDb * 0.5f * (1.0f + lfo);
                o.amp = o.stage == Off ? 0.0f : o.level * dbToAmp(o.att + o.tlDb + tremolo);
                const float swing = (o.vibrato + wheel) * lfo;
                o.inc = swing == 0.0f ? o.baseInc : phaseIncrement(double(o.baseInc) * (1.0 + double(swing)));
                if (o.stage != Off && (kCarriers[v.alg & 7] >> k & 1)) any = true;
            }
            // A voice ends when its carriers, the operators heard, are silent.
            if (!any) v.active = false;
        }
    }

    static float run(Op& o, float mod) {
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
    static float voiceSample(Op* o) {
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
    static void voiceBlock(Voice& v, float* acc, std::size_t n) {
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

    static void voiceBlock(Voice& v, float* acc, std::size_t n) {
        using Fn = void (*)(Voice&, float*, std::size_t);
        static const Fn table[8] = {voiceBlock<0>, voiceBlock<1>, voiceBlock<2>, voiceBlock<3>,
                                    voiceBlock<4>, voiceBlock<5>, voiceBlock<6>, voiceBlock<7>};
        table[v.alg & 7](v, acc, n);
    }

    void mix(std::int16_t* out, std::size_t n) {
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

    std::size_t render(std::int16_t* out, std::size_t frames) {
        std::size_t done = 0;
        while (done < frames && frame < total) {
            while (next < song.events.size() &&
                   std::uint64_t(song.events[next].timeMs) * std::uint64_t(rate) / 1000u <= frame)
                apply(song.events[next++]);
            std::uint64_t until = total;
            if (next < song.events.size())
                until = std::min<std::uint64_t>(until, std::uint64_t(song.events[next].timeMs) *
                                                           std::uint64_t(rate) / 1000u);
            std::size_t n = std::size_t(std::min<std::uint64_t>(until - frame, frames - done));
            if (n == 0) n = 1;
            mix(out + done, n);
            done += n;
            frame += n;
        }
        return done;
    }
};

Synth::Synth(const Song& song, int sampleRate) : impl_(std::make_unique<Impl>(song, sampleRate)) {}
Synth::~Synth() = default;
std::size_t Synth::render(std::int16_t* out, std::size_t frames) { return impl_->render(out, frames); }
std::uint64_t Synth::totalFrames() const { return impl_->total; }
std::uint64_t Synth::position() const { return impl_->frame; }
bool Synth::finished() const { return impl_->frame >= impl_->total; }
void Synth::setVolume(int volume) { impl_->master = std::clamp(volume, 0, 127) / 127.0f; }
void Synth::restart() { impl_->reset(); }

namespace {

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
    static const FmVoice kick = two(0, op(1, 10, 15, 11, 15, 0, 12), op(1, 0, 15, 9, 15, 0, 12), 28);
    static const FmVoice snare = two(0, op(15, 0, 15, 10, 15, 0, 12, 0, 7), op(1, 0, 15, 10, 15, 0, 12), 50);
    static const FmVoice hat = two(0, op(15, 0, 15, 12, 15, 0, 13, 0, 7), op(7, 4, 15, 12, 15, 0, 13), 90);
    static const FmVoice tom = two(0, op(1, 20, 15, 9, 15, 0, 11), op(1, 0, 15, 8, 15, 0, 11), 45);
    static const FmVoice cymbal = two(0, op(15, 0, 15, 7, 15, 0, 10, 0, 7), op(9, 2, 15, 7, 15, 0, 10), 84);
    if (!drum) return melodic[(program & 0x7F) / 8];
    switch (note) {
    case 35: case 36: return kick;
    case 38: case 39: case 40: return snare;
    case 42: case 44: case 46: return hat;
    case 49: case 51: case 52: case 55: case 57: case 59: return cymbal;
    case 41: case 43: case 45: case 47: case 48: case 50: return tom;
    default: return note < 40 ? kick : note < 60 ? snare : hat;
    }
}

}  // namespace ma3
