// The synthesizer's events: the channels' controls, pitch and the timing of
// the song's events against the samples rendered. Voices are allocated in
// synth_alloc.cpp, their envelopes run in envelope.cpp and they are mixed
// in mixer.cpp; the built-in voices are in synth_voices.cpp.
#include <algorithm>
#include <cmath>

#include "synth_parts.hpp"

namespace ma3 {

using parts::phaseIncrement;

// The song's length becomes a frame count, e.g. 1500 ms at 44100 Hz gives 66150 frames, and dcPole
// is 1 − 2π·10/rate, about 0.99869 at 48000 Hz.
Synth::Impl::Impl(const Song& s, int r) : song(s), rate(r) {
    total = std::uint64_t(s.lengthMs) * std::uint64_t(r) / 1000u;
    dcPole = 1.0f - float(6.283185307179586 * 10.0 / r);
    parts::tables();
}

// Rewinds to the first event and silences every voice and wave; the song, rate and master volume
// are kept.
void Synth::Impl::reset() {
    frame = 0;
    next = 0;
    envCountdown = 0;
    dcIn = dcOut = 0;
    channels.fill(Channel{});
    for (auto& v : voices) v.active = false;
    for (auto& w : waves) w.active = false;
}

// Volume and expression reach notes already sounding here: each active voice on the channel has
// its gain recomputed as its velocity times the channel gain.
void Synth::Impl::controlChanged(int channel) {
    Channel& c = channels[channel];
    for (auto& v : voices) {
        if (!v.active || v.channel != channel) continue;
        v.gain = v.velocity * channelGain(c);
    }
}

void Synth::Impl::bendChanged(int channel) {
    Channel& c = channels[channel];
    // Drum voices keep their fixed pitch, so a bend on a drum channel leaves them alone.
    if (c.msb == kDrumBankMsb) return;
    for (auto& v : voices) {
        if (!v.active || v.channel != channel) continue;
        double hz = pitchHz(c, v.note);
        double ratio = hz / v.baseHz;
        v.baseHz = hz;
        // Each operator's increment is scaled by the same ratio as the base pitch, so the
        // operators' frequency ratios hold; a bend of one octave up gives ratio 2.
        for (auto& o : v.op) o.baseInc = phaseIncrement(o.baseInc * ratio);
    }
}

void Synth::Impl::apply(const Event& e) {
    Channel& c = channels[e.channel];
    switch (e.type) {
    case EventType::NoteOn: noteOn(e); break;
    case EventType::NoteOff:
    case EventType::WaveOff: noteOff(e); break;
    case EventType::WaveOn: {
        auto it = song.waves.find(e.a);
        // An id with no wave passes null, and startWave then plays nothing.
        startWave(it == song.waves.end() ? nullptr : &it->second, e, 1.0f);
        break;
    }
    case EventType::Program: c.program = e.a; break;
    case EventType::BankMsb: c.msb = e.a; break;
    case EventType::BankLsb: c.lsb = e.a; break;
    case EventType::Volume: c.volume = e.a; controlChanged(e.channel); break;
    case EventType::Expression: c.expression = e.a; controlChanged(e.channel); break;
    // Program, bank and pan are only stored, so they take effect from the next note on.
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

// Applies every event due at or before the current frame, then mixes only up to the next event's
// frame, so events land on their exact sample; 250 ms at 8000 Hz is frame 2000.
std::size_t Synth::Impl::render(std::int16_t* out, std::size_t frames) {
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
        // Mixes at least one frame per pass, so the loop always advances.
        if (n == 0) n = 1;
        mix(out + done, n);
        done += n;
        frame += n;
    }
    return done;
}

Synth::Synth(const Song& song, int sampleRate) : impl_(std::make_unique<Impl>(song, sampleRate)) {}
Synth::~Synth() = default;
std::size_t Synth::render(std::int16_t* out, std::size_t frames) { return impl_->render(out, frames); }
std::uint64_t Synth::totalFrames() const { return impl_->total; }
std::uint64_t Synth::position() const { return impl_->frame; }
bool Synth::finished() const { return impl_->frame >= impl_->total; }
// 100 gives a gain of about 0.787.
void Synth::setVolume(int volume) { impl_->master = std::clamp(volume, 0, 127) / 127.0f; }
void Synth::restart() { impl_->reset(); }

}  // namespace ma3
