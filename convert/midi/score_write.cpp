// One trial file of the MIDI conversion: the kept notes before the cut,
// the controllers of their channels thinned per stream, bank selects at
// the start, a fade in eight volume steps before the cut, and our voices
// for every program and drum key played.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include "core/conversion.hpp"
#include "midi/gmbank.hpp"
#include "midi/score_parts.hpp"
#include "smafwriter/score.hpp"
#include "song.hpp"
#include "synth.hpp"

namespace convert::midi {

namespace {

std::uint32_t tick(std::uint32_t ms) { return (ms + kTickMs / 2) / kTickMs; }

// Controllers: the last change of each stream in each thinMs window, only
// of the channels used and before the cut.
std::vector<Ctl> thinControls(const std::vector<Ctl>& controls, const bool (&used)[16], const Cut& cut) {
    std::vector<Ctl> ctl;
    std::map<std::uint32_t, std::size_t> lastOf;  // stream -> index in ctl
    std::map<std::uint32_t, std::uint32_t> window;
    for (const Ctl& c : controls) {
        if (!used[c.ch] || c.ms >= cut.cutMs) continue;
        const std::uint32_t stream = (std::uint32_t(c.ch) << 16) | (std::uint32_t(c.type) << 8) | c.a;
        const bool thinnable =
            c.ms > 0 && (c.type == Ctl::kBend || (c.type == Ctl::kCc && c.a != 100 && c.a != 101 && c.a != 6));
        if (cut.thinMs && thinnable) {
            auto it = lastOf.find(stream);
            if (it != lastOf.end() && window[stream] == c.ms / cut.thinMs && ctl[it->second].ms > 0) {
                ctl[it->second].b = c.b;
                if (c.type == Ctl::kBend) ctl[it->second].a = c.a;
                continue;
            }
            window[stream] = c.ms / cut.thinMs;
        }
        lastOf[stream] = ctl.size();
        ctl.push_back(c);
    }
    return ctl;
}

// The score's events in the order they are written: the notes in onset
// order, each after the controllers up to its onset.
class ScoreWriter {
public:
    ScoreWriter(std::vector<Ctl> ctl, const Cut& cut)
        : ctl_(std::move(ctl)), cut_(cut),
          fadeFrom_(cut.fade ? (cut.cutMs > kFadeMs ? cut.cutMs - kFadeMs : 0) : cut.cutMs) {
        score_.timebaseMs = kTickMs;
    }

    // Our bank on every channel used, the drum kit on the drum channel.
    void bankSelects(const bool (&used)[16]) {
        for (int ch = 0; ch < 16; ++ch) {
            if (!used[ch]) continue;
            event(0, std::uint8_t(0xB0 | ch), 0, ch == kDrumChannel ? kDrumBankMsb : kOwnBankMsb);
            event(0, std::uint8_t(0xB0 | ch), 32, 0);
            if (ch == kDrumChannel) event(0, std::uint8_t(0xC0 | ch), 0, 0);
        }
    }

    void note(const Note& n) {
        flushControls(n.on);
        const std::uint32_t off = std::min(n.off, cut_.cutMs);
        smafwriter::ScoreEvent e;
        e.tick = tick(n.on);
        e.status = std::uint8_t(0x90 | n.ch);
        e.d1 = n.key;
        e.d2 = std::uint8_t(smafVelocity(n.vel, cut_.gain));
        e.gate = std::max<std::uint32_t>(1, tick(off) - std::min(tick(off), e.tick));
        score_.events.push_back(e);
        if (n.ch == kDrumChannel) programs_.insert(1000 + n.key);
        else programs_.insert(program_.count(n.ch) ? program_[n.ch] : 0);
        ends_.push_back(off);
        std::push_heap(ends_.begin(), ends_.end(), std::greater<>());
        while (!ends_.empty() && ends_.front() <= n.on) {
            std::pop_heap(ends_.begin(), ends_.end(), std::greater<>());
            ends_.pop_back();
        }
        polyphony_ = std::max(polyphony_, ends_.size());
    }

    // The controllers left before the cut; with a fade, eight steps down
    // to silence over it, on every channel used.
    void finish(const bool (&used)[16]) {
        flushControls(cut_.cutMs);
        if (!cut_.fade) return;
        for (int ch = 0; ch < 16; ++ch) {
            if (!used[ch]) continue;
            const int from = volume_.count(ch) ? volume_[ch] : 100;
            for (int s = 1; s <= 8; ++s)
                event(fadeFrom_ + (cut_.cutMs - fadeFrom_) * std::uint32_t(s) / 8, std::uint8_t(0xB0 | ch), 7,
                      from * (8 - s) / 8);
        }
    }

    // A voice for every program and drum key played; returns the bytes of
    // voice memory they take.
    int embedVoices() {
        int memory = 0;
        for (int p : programs_) {
            smafwriter::ScoreVoice v;
            ma3::FmVoice fm;
            if (p >= 1000) {
                fm = gmDrum(p - 1000);
                v.msb = kDrumBankMsb;
                v.drumNote = std::uint8_t(p - 1000);
            } else {
                fm = gmVoice(p);
                v.msb = kOwnBankMsb;
                v.program = std::uint8_t(p);
            }
            v.params = encodeVoice(fm);
            memory += voiceMemory(fm);
            score_.voices.push_back(v);
        }
        if (memory > kVoiceMemory) throw Error("internal error: the voices exceed the voice memory");
        return memory;
    }

    std::vector<std::uint8_t> file(const std::string& title, std::uint32_t lastMs) {
        score_.endTick = tick(lastMs);
        return smafwriter::buildScore(title, score_);
    }

    std::size_t voices() const { return programs_.size(); }
    std::size_t polyphony() const { return polyphony_; }
    std::size_t controlsWritten() const { return ctlCount_; }

private:
    void event(std::uint32_t ms, std::uint8_t status, int d1, int d2) {
        score_.events.push_back({tick(ms), status, std::uint8_t(d1), std::uint8_t(d2), 0});
    }

    void flushControls(std::uint32_t until) {
        for (; ci_ < ctl_.size() && ctl_[ci_].ms <= until; ++ci_) {
            const Ctl& c = ctl_[ci_];
            ++ctlCount_;
            if (c.type == Ctl::kProgram) {
                program_[c.ch] = c.a;
                event(c.ms, std::uint8_t(0xC0 | c.ch), c.a, 0);
            } else if (c.type == Ctl::kBend) {
                event(c.ms, std::uint8_t(0xE0 | c.ch), c.a & 0x7F, c.a >> 7);
            } else {
                if (c.a == 7) volume_[c.ch] = c.b;
                int v = c.b;
                if (c.a == 7 && c.ms >= fadeFrom_ && cut_.fade) v = v * int(cut_.cutMs - c.ms) / int(kFadeMs);
                event(c.ms, std::uint8_t(0xB0 | c.ch), c.a, v);
            }
        }
    }

    smafwriter::Score score_;
    const std::vector<Ctl> ctl_;
    const Cut cut_;
    const std::uint32_t fadeFrom_;
    std::size_t ci_ = 0, ctlCount_ = 0, polyphony_ = 0;
    std::map<int, int> volume_, program_;  // by channel, the last written
    std::set<int> programs_;               // programs played; drum keys as 1000 + key
    std::vector<std::uint32_t> ends_;      // heap of sounding ends
};

}  // namespace

int smafVelocity(int midiVelocity, double gain) {
    const double v = std::clamp(midiVelocity, 0, 127) / 127.0;
    return std::clamp(int(std::lround(127.0 * v * v * gain)), 1, 127);
}

double headroomGain(const std::vector<std::uint8_t>& smaf) {
    ma3::Song song;
    if (!ma3::parseSmaf(smaf.data(), smaf.size(), song)) return 1.0;
    // Played at a quarter of the usual master volume (100), so that a mix
    // up to 12 dB over full scale is measured rather than clipped; the
    // engine's output is linear in the master volume.
    ma3::Synth synth(song, 22050);
    synth.setVolume(25);
    std::vector<std::int16_t> pcm(22050);
    int peak = 0;
    for (std::size_t n; (n = synth.render(pcm.data(), pcm.size())) > 0;)
        for (std::size_t i = 0; i < n; ++i) peak = std::max(peak, std::abs(int(pcm[i])));
    const double level = peak / 32768.0 * 100.0 / 25.0;
    const double target = std::pow(10.0, kPeakDbfs / 20.0);
    return level > target ? target / level : 1.0;
}

std::vector<std::uint8_t> writeScore(const std::string& title, const std::vector<Note>& notes,
                                     const std::vector<Ctl>& controls, const Cut& cut, ScoreStats& stats) {
    bool used[16] = {};
    std::uint32_t last = 0;
    std::vector<const Note*> kept;
    for (const Note& n : notes)
        if (n.kept && n.on < cut.cutMs) {
            used[n.ch] = true;
            last = std::max(last, std::min(n.off, cut.cutMs));
            kept.push_back(&n);
        }
    std::stable_sort(kept.begin(), kept.end(), [](const Note* a, const Note* b) { return a->on < b->on; });
    ScoreWriter writer(thinControls(controls, used, cut), cut);
    writer.bankSelects(used);
    for (const Note* n : kept) writer.note(*n);
    writer.finish(used);
    const int memory = writer.embedVoices();
    std::vector<std::uint8_t> file = writer.file(title, last);
    stats.voicesEmbedded = int(writer.voices());
    stats.voiceMemoryBytes = memory;
    stats.polyphony = int(writer.polyphony());
    stats.notesKept = kept.size();
    stats.keptSeconds = last / 1000.0;
    stats.controlsWritten = writer.controlsWritten();
    return file;
}

}  // namespace convert::midi
