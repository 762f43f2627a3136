// A MIDI song into one Mobile Standard score track: the kept window, the
// sustain pedal folded into gate times, the drum channel on the drum kit,
// a polyphony limiter, and the fitting to the byte budget (thinner
// controller streams, then fewer quiet overlapping notes, then a cut at a
// bar line with a fade). Each trial file is written by writeScore
// (score_write.cpp), with our own voices embedded.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <queue>

#include "midi/gmbank.hpp"
#include "midi/midi.hpp"
#include "midi/score_parts.hpp"

namespace convert {

namespace {

using midi::Ctl;
using midi::kDrumChannel;
using midi::kFadeMs;
using midi::Note;

constexpr std::size_t kMaxVoices = 32;  // two-operator voices sounding at once
// Kept by default: a ring tone's length. A call rings for well under two
// minutes; two minutes hold the opening of nearly every song, verse and
// chorus, and leave a large slot's bytes to the notes rather than to
// minutes no one hears. Shorter only where the budget asks, and not below
// half a minute before notes are dropped.
constexpr std::uint32_t kRingMs = 120000;
constexpr std::uint32_t kShortestMs = 30000;

class Converter {
public:
    Converter(MidiSong song, const Options& options, Report& report)
        : song_(std::move(song)), options_(options), report_(report) {}

    std::vector<std::uint8_t> run() {
        if (song_.notes.empty()) throw Error("the MIDI file has no notes");
        report_.source = Kind::Midi;
        report_.totalSeconds = song_.lengthMs / 1000.0;
        start_ = std::uint32_t(std::lround(options_.startSeconds * 1000.0));
        if (song_.lengthMs == 0) throw Error(noTimeMessage());
        if (start_ >= song_.lengthMs) {
            char m[128];
            std::snprintf(m, sizeof m, "the start (%.1f s) lies after the end of the song (%.1f s)",
                          options_.startSeconds, song_.lengthMs / 1000.0);
            throw Error(m);
        }
        chooseEnd();
        // The fade where the kept part ends inside the song: by default at a
        // ring tone's cut; asked for (Out) at any end inside it; None never.
        switch (options_.endFade) {
            case Options::EndFade::Usual: fadeEnd_ = ringCut_; break;
            case Options::EndFade::Out: fadeEnd_ = end_ < song_.lengthMs; break;
            case Options::EndFade::None: fadeEnd_ = false; break;
        }
        foldSustain();
        selectWindow();
        channelMessages();
        if (std::none_of(notes_.begin(), notes_.end(), [](const Note& n) { return n.kept; }))
            throw Error("the MIDI file has no notes in the part to keep");
        limitPolyphony();
        return fit();
    }

private:
    void drop(Note& n, const char* why) {
        n.kept = false;
        report_.dropped.push_back({n.ch + 1, n.srcKey, n.srcOn, why});
    }

    // A song whose every event falls at its very beginning.
    std::string noTimeMessage() const {
        if (song_.fastestTempoUs == 0 || song_.fastestTempoUs >= 100000)
            return "the song lasts no time: all its notes start and end at its very beginning";
        char m[160];
        std::snprintf(m, sizeof m,
                      "the song lasts no time: at its tempo (a quarter note in %u microsecond%s) all its notes "
                      "play within the first millisecond",
                      unsigned(song_.fastestTempoUs), song_.fastestTempoUs == 1 ? "" : "s");
        return m;
    }

    // Where the kept part ends: as asked with a length; else the song's
    // end, or for a longer song the last bar line within a ring tone's
    // length of the start (the song goes on after it: faded out there).
    void chooseEnd() {
        end_ = song_.lengthMs;
        if (options_.lengthSeconds > 0) {
            end_ = std::min<std::uint32_t>(end_, start_ + std::uint32_t(std::lround(options_.lengthSeconds * 1000.0)));
            return;
        }
        if (end_ - start_ <= kRingMs) return;
        end_ = start_ + kRingMs;
        auto bar = std::upper_bound(song_.barsMs.begin(), song_.barsMs.end(), end_);
        if (bar != song_.barsMs.begin() && *(bar - 1) >= start_ + kShortestMs) end_ = *(bar - 1);
        ringCut_ = true;
    }

    // A note released while the pedal is down sounds until the pedal comes
    // up (or its key is struck again).
    void foldSustain() {
        std::map<int, std::vector<std::pair<std::uint32_t, std::uint32_t>>> down;  // channel -> [down, up)
        std::map<int, std::uint32_t> since;
        for (const MidiControl& c : song_.controls) {
            if (c.type != MidiControl::Type::Controller || c.a != 64) continue;
            const bool pressed = c.b >= 64;
            auto it = since.find(c.channel);
            if (pressed && it == since.end()) since[c.channel] = c.ms;
            if (!pressed && it != since.end()) {
                down[c.channel].push_back({it->second, c.ms});
                since.erase(it);
            }
        }
        for (auto& [ch, t] : since) down[ch].push_back({t, song_.lengthMs});
        if (down.empty()) return;
        std::map<int, std::vector<std::size_t>> byKey;  // channel * 128 + key -> notes in onset order
        for (std::size_t i = 0; i < song_.notes.size(); ++i)
            byKey[song_.notes[i].channel * 128 + song_.notes[i].key].push_back(i);
        std::size_t folded = 0;
        for (auto& [k, list] : byKey) {
            auto d = down.find(k / 128);
            if (d == down.end() || k / 128 == kDrumChannel) continue;
            for (std::size_t j = 0; j < list.size(); ++j) {
                MidiNote& n = song_.notes[list[j]];
                // The pedal span that holds the release: the last to go down
                // at or before it (the spans follow each other).
                auto span = std::upper_bound(d->second.begin(), d->second.end(), n.offMs,
                                             [](std::uint32_t t, const auto& s) { return t < s.first; });
                if (span == d->second.begin() || n.offMs >= (--span)->second) continue;
                std::uint32_t until = span->second;
                if (j + 1 < list.size()) until = std::min(until, song_.notes[list[j + 1]].onMs);
                if (until > n.offMs) {
                    n.offMs = until;
                    ++folded;
                }
            }
        }
        if (folded) report_.actions.push_back("sustain pedal folded into " + std::to_string(folded) + " gate times");
    }

    void selectWindow() {
        for (const MidiNote& m : song_.notes) {
            Note n{0, 0, m.channel, m.key, m.velocity, m.onMs, m.key};
            if (m.channel == kDrumChannel) n.key = std::uint8_t(drumMap(m.key));
            notes_.push_back(n);
            Note& x = notes_.back();
            x.kept = m.onMs >= start_ && m.onMs < end_;
            if (m.onMs < start_) ++report_.notesBeforeStart;
            if (!x.kept) continue;
            x.on = m.onMs - start_;
            x.off = std::min(m.offMs, end_) - start_;
        }
        char m[200];
        if (ringCut_) {
            std::snprintf(m, sizeof m,
                          "kept %.1f s to %.1f s of the song: a ring tone's length, to a bar line%s "
                          "(--length keeps more)",
                          start_ / 1000.0, end_ / 1000.0, fadeEnd_ ? ", faded out" : "");
            report_.actions.push_back(m);
        } else if (start_ > 0 || end_ < song_.lengthMs) {
            std::snprintf(m, sizeof m, "kept %.1f s to %.1f s of the song as asked", start_ / 1000.0, end_ / 1000.0);
            report_.actions.push_back(m);
        }
    }

    // Programs, volume, expression, pan, modulation, bend and bend range in
    // output time; the state at the start is set at time zero.
    void channelMessages() {
        struct State {
            int program = 0, rpnMsb = 127, rpnLsb = 127;
            std::map<int, int> cc;  // 7, 10, 11, 1, and 6 for the bend range
            int bend = -1;
        } st[16];
        auto emitState = [&](int ch) {
            State& s = st[ch];
            if (ch != kDrumChannel) controls_.push_back({0, std::uint8_t(ch), Ctl::kProgram, std::uint16_t(s.program), 0});
            for (auto& [c, v] : s.cc) {
                if (c == 6) {
                    controls_.push_back({0, std::uint8_t(ch), Ctl::kCc, 101, 0});
                    controls_.push_back({0, std::uint8_t(ch), Ctl::kCc, 100, 0});
                }
                controls_.push_back({0, std::uint8_t(ch), Ctl::kCc, std::uint16_t(c), std::uint16_t(v)});
            }
            if (s.bend >= 0 && ch != kDrumChannel)
                controls_.push_back({0, std::uint8_t(ch), Ctl::kBend, std::uint16_t(s.bend), 0});
        };
        bool started = false;
        for (const MidiControl& c : song_.controls) {
            if (c.ms >= end_) break;
            if (!started && c.ms >= start_) {
                for (int ch = 0; ch < 16; ++ch) emitState(ch);
                started = true;
            }
            State& s = st[c.channel];
            const std::uint32_t at = started ? c.ms - start_ : 0;
            if (c.type == MidiControl::Type::Program) {
                s.program = c.a;
                if (started && c.channel != kDrumChannel) controls_.push_back({at, c.channel, Ctl::kProgram, c.a, 0});
            } else if (c.type == MidiControl::Type::Bend) {
                s.bend = c.a;
                if (started && c.channel != kDrumChannel) controls_.push_back({at, c.channel, Ctl::kBend, c.a, 0});
            } else if (c.type == MidiControl::Type::Controller) {
                if (c.a == 101) s.rpnMsb = c.b;
                if (c.a == 100) s.rpnLsb = c.b;
                int number = c.a;
                if (number == 6 && !(s.rpnMsb == 0 && s.rpnLsb == 0)) continue;
                if (number != 7 && number != 10 && number != 11 && number != 1 && number != 6) continue;
                if (number == 6 && s.cc.count(6) && s.cc[6] == c.b) continue;
                s.cc[number] = c.b;
                if (!started) continue;
                if (number == 6) {
                    controls_.push_back({at, c.channel, Ctl::kCc, 101, 0});
                    controls_.push_back({at, c.channel, Ctl::kCc, 100, 0});
                }
                controls_.push_back({at, c.channel, Ctl::kCc, std::uint16_t(number), c.b});
            }
        }
        if (!started)
            for (int ch = 0; ch < 16; ++ch) emitState(ch);
    }

    // At most kMaxVoices notes sound at once. A new note over the limit
    // takes the place of the quietest sounding note (cut short there), or
    // is dropped when it is the quietest itself; the highest and the lowest
    // melodic keys (the top line and the bass) are never the ones to go.
    void limitPolyphony() {
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < notes_.size(); ++i)
            if (notes_[i].kept) order.push_back(i);
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const Note& x = notes_[a];
            const Note& y = notes_[b];
            if (x.on != y.on) return x.on < y.on;
            if (x.ch != y.ch) return x.ch < y.ch;
            return x.key < y.key;
        });
        std::vector<std::size_t> active;
        std::size_t limited = 0;
        for (std::size_t i : order) {
            Note& n = notes_[i];
            active.erase(std::remove_if(active.begin(), active.end(),
                                        [&](std::size_t j) { return notes_[j].off <= n.on || !notes_[j].kept; }),
                         active.end());
            if (active.size() < kMaxVoices) {
                active.push_back(i);
                continue;
            }
            active.push_back(i);
            int hi = -1, lo = 128;
            for (std::size_t j : active)
                if (notes_[j].ch != kDrumChannel) {
                    hi = std::max(hi, int(notes_[j].key));
                    lo = std::min(lo, int(notes_[j].key));
                }
            std::size_t victim = active.size();
            for (std::size_t v = 0; v < active.size(); ++v) {
                const Note& c = notes_[active[v]];
                if (c.ch != kDrumChannel && (c.key == hi || c.key == lo)) continue;
                if (victim == active.size()) {
                    victim = v;
                    continue;
                }
                const Note& w = notes_[active[victim]];
                // Quietest first; then the latest; then the higher channel.
                if (c.vel != w.vel ? c.vel < w.vel : c.on != w.on ? c.on > w.on : c.ch > w.ch) victim = v;
            }
            Note& out = notes_[active[victim]];
            ++limited;
            if (out.on >= n.on) drop(out, "polyphony");
            else out.off = n.on;
            active.erase(active.begin() + std::ptrdiff_t(victim));
        }
        if (limited)
            report_.actions.push_back("polyphony limited to " + std::to_string(kMaxVoices) + " voices: " +
                                      std::to_string(limited) + " notes dropped or cut short");
    }

    // The file for the kept notes before cut_ with the controllers thinned
    // to one change per thin_ ms per stream, faded before the cut when the
    // song goes on after it. With final, what it holds goes into the report.
    std::vector<std::uint8_t> build(Report* final = nullptr) {
        midi::ScoreStats stats;
        std::vector<std::uint8_t> file = midi::writeScore(options_.title, notes_, controls_, {thin_, cut_, fade_, gain_}, stats);
        if (final) {
            final->voicesEmbedded = stats.voicesEmbedded;
            final->voiceMemoryBytes = stats.voiceMemoryBytes;
            final->polyphony = stats.polyphony;
            final->notesKept = stats.notesKept;
            final->keptSeconds = stats.keptSeconds;
            controlsWritten_ = stats.controlsWritten;
        }
        return file;
    }

    bool fits(const std::vector<std::uint8_t>& file) const { return file.size() <= options_.budget; }

    // Controllers thinned in steps while the file is over the budget. The
    // coarsest step is tried first: when even it does not fit, the finer
    // ones are spared (a long song far over the budget).
    void thin(std::vector<std::uint8_t>& file, std::initializer_list<std::uint32_t> steps) {
        const std::uint32_t coarsest = *(steps.end() - 1), before = thin_;
        if (fits(file) || coarsest <= thin_) return;
        thin_ = coarsest;
        std::vector<std::uint8_t> last = build();
        if (!fits(last)) {
            file = std::move(last);
            return;
        }
        thin_ = before;
        for (std::uint32_t t : steps) {
            if (fits(file) || t <= thin_) continue;
            thin_ = t;
            file = t == coarsest ? std::move(last) : build();
        }
    }

    // The song whole over the kept part when it fits; else, without an
    // asked length, shorter at a bar line down to kShortestMs; only then
    // quiet notes under others dropped, and at last a cut at any bar line.
    std::vector<std::uint8_t> fit() {
        cut_ = end_ - start_ + (ringCut_ ? 0 : 1);
        fade_ = fadeEnd_;
        const std::uint32_t whole = cut_;
        std::vector<std::uint8_t> file = build();
        thin(file, {20, 60});
        if (!fits(file) && options_.lengthSeconds <= 0) cutAtBar(file, kShortestMs, true);
        thin(file, {150, 400});
        if (!fits(file)) dropQuietNotes(file);
        if (!fits(file)) cutAtBar(file, 1, false);
        build(&report_);
        if (thin_)
            report_.actions.push_back("controller streams thinned to one change per " + std::to_string(thin_) +
                                      " ms each (" + std::to_string(controlsWritten_) + " of " +
                                      std::to_string(controls_.size()) + " changes kept)");
        if (cut_ != whole) {
            char m[128];
            std::snprintf(m, sizeof m, "cut at the bar line at %.1f s with a %.1f s fade to fit the budget",
                          (cut_ + start_) / 1000.0, std::min(cut_, kFadeMs) / 1000.0);
            report_.actions.push_back(m);
        }
        // Past the cut a note is outside the kept part, whatever else befell it.
        for (const Note& n : notes_) report_.notesAfterCut += n.srcOn >= end_ || (n.kept && n.on >= cut_);
        auto past = [&](const DroppedNote& d) { return d.onsetMs >= start_ + cut_; };
        report_.notesAfterCut += std::size_t(std::count_if(report_.dropped.begin(), report_.dropped.end(), past));
        report_.dropped.erase(std::remove_if(report_.dropped.begin(), report_.dropped.end(), past),
                              report_.dropped.end());
        report_.keptUntilSeconds = (start_ + std::min(cut_, end_ - start_)) / 1000.0;
        if (fadeEnd_ && !ringCut_ && cut_ == whole) {
            char m[96];
            std::snprintf(m, sizeof m, "faded out over %.1f s before the end asked for",
                          std::min(whole - 1, kFadeMs) / 1000.0);
            report_.actions.push_back(m);
        }
        if (fits(file)) file = keepUnderFullScale(std::move(file));
        if (!fits(file))
            throw Error("the melody does not fit " + std::to_string(options_.budget) + " bytes even after fitting (" +
                        std::to_string(file.size()) + " bytes for the first bar)");
        return file;
    }

    // Every velocity lowered alike when the engine's render of the file
    // would pass full scale: one gain for the whole song (no pumping).
    // Velocities only merge, so the file does not grow.
    std::vector<std::uint8_t> keepUnderFullScale(std::vector<std::uint8_t> file) {
        for (int round = 0; round < 3; ++round) {
            const double g = midi::headroomGain(file);
            if (g >= 1.0) break;
            gain_ *= g;
            file = build();
        }
        if (gain_ < 1.0) {
            char m[96];
            std::snprintf(m, sizeof m, "levels lowered by %.1f dB to keep the mix under full scale",
                          -20.0 * std::log10(gain_));
            report_.actions.push_back(m);
        }
        return file;
    }

    // Notes that sound under others before the cut: melodic notes that
    // are neither the highest nor the lowest key sounding at their onset.
    // One sweep in onset order with a count of the keys sounding.
    std::vector<std::size_t> innerNotes() const {
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < notes_.size(); ++i)
            if (notes_[i].kept && notes_[i].ch != kDrumChannel && notes_[i].on < cut_) order.push_back(i);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return notes_[a].on < notes_[b].on; });
        int sounding[128] = {};
        std::priority_queue<std::pair<std::uint32_t, int>, std::vector<std::pair<std::uint32_t, int>>, std::greater<>>
            ends;
        std::vector<std::size_t> inner;
        for (std::size_t a = 0; a < order.size();) {
            const std::uint32_t t = notes_[order[a]].on;
            std::size_t b = a;
            for (; b < order.size() && notes_[order[b]].on == t; ++b) {
                const Note& n = notes_[order[b]];
                if (n.off > t) {
                    ++sounding[n.key];
                    ends.push({n.off, n.key});
                }
            }
            for (; !ends.empty() && ends.top().first <= t; ends.pop()) --sounding[ends.top().second];
            for (; a < b; ++a) {
                const int key = notes_[order[a]].key;
                const bool above = std::any_of(sounding + key + 1, sounding + 128, [](int c) { return c > 0; });
                const bool below = std::any_of(sounding, sounding + key, [](int c) { return c > 0; });
                if (above && below) inner.push_back(order[a]);
            }
        }
        return inner;
    }

    // Notes that sound under others, quietest first, in steps, while the
    // file is over the budget; at most a quarter of the notes kept. Drum
    // hits are never among them.
    void dropQuietNotes(std::vector<std::uint8_t>& file) {
        std::vector<std::size_t> cand = innerNotes();
        std::stable_sort(cand.begin(), cand.end(), [&](std::size_t a, std::size_t b) {
            return notes_[a].vel != notes_[b].vel ? notes_[a].vel < notes_[b].vel : notes_[a].on > notes_[b].on;
        });
        std::size_t keptCount = 0;
        for (const Note& n : notes_) keptCount += n.kept && n.on < cut_;
        const std::size_t limit = std::min(cand.size(), keptCount / 4);
        const std::size_t step = std::max<std::size_t>(1, limit / 8);
        std::size_t done = 0;
        // All of them at once first: when even that is over the budget the
        // steps would end there too, and are spared.
        for (std::size_t i = 0; i < limit; ++i) notes_[cand[i]].kept = false;
        std::vector<std::uint8_t> all = build();
        for (std::size_t i = 0; i < limit; ++i) notes_[cand[i]].kept = true;
        if (!fits(all)) {
            for (; done < limit; ++done) drop(notes_[cand[done]], "quiet overlap");
            file = std::move(all);
        }
        while (!fits(file) && done < limit) {
            const std::size_t next = std::min(limit, done + step);
            for (; done < next; ++done) drop(notes_[cand[done]], "quiet overlap");
            file = build();
        }
        if (done) report_.actions.push_back(std::to_string(done) + " quiet notes under others dropped");
    }

    // The latest bar line from `from` ms on, before the present cut, where
    // the file fits, faded before it; when none fits, the first of them.
    // Without such bar lines: with orShortest the cut stays, else it goes
    // to the middle (the caller refuses what still does not fit).
    void cutAtBar(std::vector<std::uint8_t>& file, std::uint32_t from, bool orShortest) {
        std::vector<std::uint32_t> bars;
        for (std::uint32_t b : song_.barsMs)
            if (b >= start_ + from && b - start_ < cut_) bars.push_back(b - start_);
        if (bars.empty() && orShortest) return;
        if (bars.empty()) bars.push_back(cut_ / 2);
        std::size_t lo = 0, hi = bars.size();  // bars[lo - 1] fits; find the largest
        std::vector<std::uint8_t> best;
        fade_ = true;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            cut_ = bars[mid];
            std::vector<std::uint8_t> f = build();
            if (fits(f)) {
                best = std::move(f);
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        cut_ = lo ? bars[lo - 1] : bars[0];
        file = lo ? std::move(best) : build();
    }

    MidiSong song_;
    const Options& options_;
    Report& report_;
    std::uint32_t start_ = 0, end_ = 0;
    std::uint32_t cut_ = 0, thin_ = 0;  // the trial file's: notes from cut_ on left out; controllers thinned
    bool fade_ = false, ringCut_ = false;
    double gain_ = 1.0;  // headroom: every velocity scaled by it
    bool fadeEnd_ = false;  // a fade before the end of the kept part
    std::vector<Note> notes_;
    std::vector<Ctl> controls_;
    std::size_t controlsWritten_ = 0;
};

}  // namespace

std::vector<std::uint8_t> convertMidi(const std::vector<std::uint8_t>& data, const Options& options, Report& report) {
    MidiSong song = readMidi(data.data(), data.size());
    return Converter(std::move(song), options, report).run();
}

}  // namespace convert
