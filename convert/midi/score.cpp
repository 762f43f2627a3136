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

class Converter {
public:
    Converter(MidiSong song, const Options& options, Report& report)
        : song_(std::move(song)), options_(options), report_(report) {}

    std::vector<std::uint8_t> run() {
        if (song_.notes.empty()) throw Error("the MIDI file has no notes");
        report_.source = Kind::Midi;
        report_.totalSeconds = song_.lengthMs / 1000.0;
        start_ = std::uint32_t(std::lround(options_.startSeconds * 1000.0));
        if (start_ >= song_.lengthMs) {
            char m[128];
            std::snprintf(m, sizeof m, "the start (%.1f s) lies after the end of the song (%.1f s)",
                          options_.startSeconds, song_.lengthMs / 1000.0);
            throw Error(m);
        }
        end_ = song_.lengthMs;
        if (options_.lengthSeconds > 0)
            end_ = std::min<std::uint32_t>(end_, start_ + std::uint32_t(std::lround(options_.lengthSeconds * 1000.0)));
        // A fade before the end asked for, where that end lies inside the song.
        fadeEnd_ = options_.endFade == Options::EndFade::Out && end_ < song_.lengthMs;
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
                for (auto& [a, b] : d->second) {
                    if (n.offMs >= a && n.offMs < b) {
                        std::uint32_t until = b;
                        if (j + 1 < list.size()) until = std::min(until, song_.notes[list[j + 1]].onMs);
                        if (until > n.offMs) {
                            n.offMs = until;
                            ++folded;
                        }
                        break;
                    }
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
            if (m.onMs < start_) {
                drop(x, "before the start");
                continue;
            }
            if (m.onMs >= end_) {
                drop(x, "after the cut");
                continue;
            }
            x.on = m.onMs - start_;
            x.off = std::min(m.offMs, end_) - start_;
        }
        if (start_ > 0 || end_ < song_.lengthMs) {
            char m[128];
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

    // The file for the kept notes: controllers thinned to one change per
    // thinMs per stream, everything after cutMs gone, a fade before it.
    // With final, what it holds goes into the report.
    std::vector<std::uint8_t> build(std::uint32_t thinMs, std::uint32_t cutMs, bool fade, Report* final) {
        midi::ScoreStats stats;
        std::vector<std::uint8_t> file =
            midi::writeScore(options_.title, notes_, controls_, {thinMs, cutMs, fade}, stats);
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

    std::vector<std::uint8_t> fit() {
        const std::size_t budget = options_.budget;
        const std::uint32_t all = end_ - start_ + 1;
        std::uint32_t thin = 0;
        std::vector<std::uint8_t> file = build(0, all, fadeEnd_, nullptr);
        for (std::uint32_t t : {20u, 60u, 150u, 400u}) {
            if (file.size() <= budget) break;
            thin = t;
            file = build(thin, all, fadeEnd_, nullptr);
        }
        if (thin) {
            build(thin, all, fadeEnd_, &report_);
            report_.actions.push_back("controller streams thinned to one change per " + std::to_string(thin) +
                                      " ms each (" + std::to_string(controlsWritten_) + " of " +
                                      std::to_string(controls_.size()) + " changes kept)");
        }
        if (file.size() > budget) dropQuietNotes(file, thin, all);
        if (file.size() > budget) cutAtBar(file, thin);
        build(thin, cut_ ? cut_ : all, cut_ != 0 || fadeEnd_, &report_);
        if (fadeEnd_ && !cut_) {
            char m[96];
            std::snprintf(m, sizeof m, "faded out over %.1f s before the end asked for",
                          std::min(all - 1, kFadeMs) / 1000.0);
            report_.actions.push_back(m);
        }
        if (file.size() > budget)
            throw Error("the melody does not fit " + std::to_string(budget) + " bytes even after fitting (" +
                        std::to_string(file.size()) + " bytes for the first bar)");
        return file;
    }

    // Notes that sound under others, quietest first, in steps, while the
    // file is over the budget; at most a quarter of the notes.
    void dropQuietNotes(std::vector<std::uint8_t>& file, std::uint32_t thin, std::uint32_t all) {
        std::vector<std::size_t> cand;
        for (std::size_t i = 0; i < notes_.size(); ++i) {
            const Note& n = notes_[i];
            if (!n.kept) continue;
            int above = 0, below = 0;
            for (std::size_t j = 0; j < notes_.size(); ++j) {
                const Note& o = notes_[j];
                if (j == i || !o.kept || o.ch == kDrumChannel || o.on > n.on || o.off <= n.on) continue;
                if (o.key > n.key) ++above;
                if (o.key < n.key) ++below;
                if (above && below) break;
            }
            if (above && below) cand.push_back(i);  // neither top line nor bass
        }
        std::stable_sort(cand.begin(), cand.end(), [&](std::size_t a, std::size_t b) {
            return notes_[a].vel != notes_[b].vel ? notes_[a].vel < notes_[b].vel : notes_[a].on > notes_[b].on;
        });
        std::size_t keptCount = 0;
        for (const Note& n : notes_) keptCount += n.kept;
        const std::size_t limit = std::min(cand.size(), keptCount / 4);
        const std::size_t step = std::max<std::size_t>(1, limit / 8);
        std::size_t done = 0;
        while (file.size() > options_.budget && done < limit) {
            const std::size_t next = std::min(limit, done + step);
            for (; done < next; ++done) drop(notes_[cand[done]], "quiet overlap");
            file = build(thin, all, fadeEnd_, nullptr);
        }
        if (done) report_.actions.push_back(std::to_string(done) + " quiet notes under others dropped");
    }

    // The latest bar line where the file fits, with a fade before it.
    void cutAtBar(std::vector<std::uint8_t>& file, std::uint32_t thin) {
        std::vector<std::uint32_t> bars;
        for (std::uint32_t b : song_.barsMs)
            if (b > start_ && b < end_) bars.push_back(b - start_);
        if (bars.empty()) bars.push_back((end_ - start_) / 2);
        std::size_t lo = 0, hi = bars.size();  // bars[lo - 1] fits; find the largest
        std::vector<std::uint8_t> best;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            std::vector<std::uint8_t> f = build(thin, bars[mid], true, nullptr);
            if (f.size() <= options_.budget) {
                best = std::move(f);
                cut_ = bars[mid];
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        if (best.empty()) {
            cut_ = bars[0];
            file = build(thin, cut_, true, nullptr);
            return;
        }
        file = std::move(best);
        for (Note& n : notes_)
            if (n.kept && n.on >= cut_) drop(n, "after the cut");
        char m[128];
        std::snprintf(m, sizeof m, "cut at the bar line at %.1f s with a %.1f s fade", (cut_ + start_) / 1000.0,
                      std::min(cut_, kFadeMs) / 1000.0);
        report_.actions.push_back(m);
    }

    MidiSong song_;
    const Options& options_;
    Report& report_;
    std::uint32_t start_ = 0, end_ = 0, cut_ = 0;
    bool fadeEnd_ = false;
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
