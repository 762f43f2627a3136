// The MIDI half of the converter: the Standard MIDI File reader (a table of
// small files and of refused ones), the conversion's parts (drums, sustain,
// bends, window, polyphony, budget fitting), our voice bank played by the
// engine, SMAF mending, the atomic write, and every openmsx song converted
// and checked note by note.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <unistd.h>

#include "convert.hpp"
#include "midi/gmbank.hpp"
#include "midi/midi.hpp"
#include "midi_fixture.hpp"
#include "smafwriter/score.hpp"
#include "smafwriter/smafwriter.hpp"
#include "song.hpp"
#include "synth.hpp"

using namespace midifix;
using convert::Error;

namespace {

ma3::Song parse(const Bytes& smaf) {
    ma3::Song song;
    std::string why;
    EXPECT_TRUE(ma3::parseSmaf(smaf.data(), smaf.size(), song, &why)) << why;
    return song;
}

struct Played {
    std::uint32_t on, off;
    int channel, key, velocity;
};

std::vector<Played> notesOf(const ma3::Song& song) {
    std::vector<Played> out;
    std::map<std::uint32_t, std::size_t> open;
    for (const ma3::Event& e : song.events) {
        if (e.type == ma3::EventType::NoteOn) {
            open[e.id] = out.size();
            out.push_back({e.timeMs, e.timeMs, e.channel, e.a, e.b});
        } else if (e.type == ma3::EventType::NoteOff && open.count(e.id)) {
            out[open[e.id]].off = e.timeMs;
        }
    }
    return out;
}

convert::Result convertMidi(const Bytes& midi, convert::Options o = {}) {
    return convert::convertBytes("test.mid", midi, o);
}

// ------------------------------------------------------------------ reader

struct ReadCase {
    const char* name;
    Bytes midi;
    // channel, key, velocity, on and off in ms
    std::vector<std::tuple<int, int, int, std::uint32_t, std::uint32_t>> notes;
};

TEST(MidiReader, Files) {
    // 480 ticks a quarter at the default 120 bpm: a tick is 500/480 ms.
    std::vector<ReadCase> cases = {
        {"format 0 with running status",
         file({track({ev(0, {0x90, 60, 100}), ev(480, {62, 90}), ev(0, {60, 0}), ev(480, {0x80, 62, 0})})}, 0),
         {{0, 60, 100, 0, 500}, {0, 62, 90, 500, 1000}}},
        {"format 1, tempo map in the first track",
         file({track({tempo(0, 250000), tempo(960, 1000000)}),
               track({ev(0, {0x91, 64, 80}), ev(960, {0x81, 64, 0}), ev(0, {0x91, 65, 80}), ev(480, {0x81, 65, 0})})}),
         {{1, 64, 80, 0, 500}, {1, 65, 80, 500, 1500}}},
        {"a second note-on of a sounding key ends the first",
         file({track({ev(0, {0x90, 60, 100}), ev(240, {0x90, 60, 50}), ev(240, {0x80, 60, 0}), ev(0, {0x80, 60, 0})})}),
         {{0, 60, 100, 0, 250}, {0, 60, 50, 250, 500}}},
        {"meta, SysEx and escaped data are passed over",
         file({track({ev(0, {0xF0, 0x03, 0x7E, 0x09, 0xF7}), ev(0, {0xFF, 0x03, 0x02, 'h', 'i'}),
                      ev(0, {0xF7, 0x01, 0x00}), ev(0, {0x92, 70, 70}), ev(0, {0xFF, 0x01, 0x00}),
                      ev(480, {72, 0}), ev(0, {70, 0})})}),
         {{2, 70, 70, 0, 500}}},
        {"a note never released lasts to the end",
         file({track({ev(0, {0x90, 60, 100}), ev(960, {0xB0, 7, 100})})}), {{0, 60, 100, 0, 1000}}},
        {"unknown chunks are passed over",
         [] {
             Bytes f = file({track({ev(0, {0x90, 60, 100}), ev(480, {0x80, 60, 0})})});
             Bytes junk = {'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 1, 2};
             f.insert(f.begin() + 14, junk.begin(), junk.end());
             return f;
         }(),
         {{0, 60, 100, 0, 500}}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        convert::MidiSong s = convert::readMidi(c.midi.data(), c.midi.size());
        ASSERT_EQ(s.notes.size(), c.notes.size());
        for (std::size_t i = 0; i < c.notes.size(); ++i) {
            auto [ch, key, vel, on, off] = c.notes[i];
            EXPECT_EQ(s.notes[i].channel, ch) << i;
            EXPECT_EQ(s.notes[i].key, key) << i;
            EXPECT_EQ(s.notes[i].velocity, vel) << i;
            EXPECT_EQ(s.notes[i].onMs, on) << i;
            EXPECT_EQ(s.notes[i].offMs, off) << i;
        }
    }
}

TEST(MidiReader, BarLinesFollowTheTimeSignatures) {
    // 3/4 for two bars, then 2/4: bars at 0, 1.5 s, 3 s, 4 s.
    Bytes f = file({track({ev(0, {0xFF, 0x58, 0x04, 3, 2, 24, 8}), ev(2880, {0xFF, 0x58, 0x04, 2, 2, 24, 8}),
                           ev(0, {0x90, 60, 100}), ev(1920, {0x80, 60, 0})})});
    convert::MidiSong s = convert::readMidi(f.data(), f.size());
    ASSERT_GE(s.barsMs.size(), 4u);
    EXPECT_EQ(s.barsMs[0], 0u);
    EXPECT_EQ(s.barsMs[1], 1500u);
    EXPECT_EQ(s.barsMs[2], 3000u);
    EXPECT_EQ(s.barsMs[3], 4000u);
}

struct BadMidi {
    const char* name;
    Bytes data;
    const char* message;  // part of the error
};

TEST(MidiReader, RefusesWithAClearMessage) {
    Bytes good = file({track({ev(0, {0x90, 60, 100}), ev(480, {0x80, 60, 0})})});
    std::vector<BadMidi> cases = {
        {"empty", {}, "empty"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "not a file we convert"},
        {"SMPTE division", file({track({ev(0, {0x90, 60, 100})})}, 1, 0xE728), "SMPTE"},
        {"format 2", file({track({ev(0, {0x90, 60, 100})})}, 2), "format 2"},
        {"header cut", Bytes(good.begin(), good.begin() + 10), "truncated"},
        {"track cut", Bytes(good.begin(), good.end() - 3), "truncated"},
        {"event cut", file({track({ev(0, {0x90, 60})}, false)}), "truncated"},
        {"data without status", file({track({ev(0, {60, 100})})}), "without status"},
        {"undefined status", file({track({ev(0, {0xF4})})}), "bad event"},
        {"no notes", file({track({ev(0, {0xC0, 5}), ev(480, {0xB0, 7, 100})})}), "no notes"},
        {"only velocity-0 notes", file({track({ev(0, {0x90, 60, 0}), ev(480, {0x80, 60, 0})})}), "no notes"},
        {"start after the end", good, "after the end"},
        {"a tempo of 1 microsecond a quarter",
         file({track({tempo(0, 1), ev(0, {0x90, 60, 100}), ev(480, {0x80, 60, 0})})}),
         "the song lasts no time: at its tempo (a quarter note in 1 microsecond) all its notes play"},
    };
    for (const BadMidi& c : cases) {
        SCOPED_TRACE(c.name);
        convert::Options o;
        if (std::string(c.name) == "start after the end") o.startSeconds = 10;
        try {
            convert::convertBytes("x.mid", c.data, o);
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// --------------------------------------------------------------- conversion

TEST(MidiConvert, ChannelMessagesAndDrums) {
    // Program 40 with volume, pan, expression, a bend range of 12 by RPN
    // and a bend; drums on channel 10, key 36 and key 27 (mapped).
    Bytes f = file({track({ev(0, {0xC0, 40}), ev(0, {0xB0, 7, 90}), ev(0, {0xB0, 10, 20}), ev(0, {0xB0, 11, 100}),
                           ev(0, {0xB0, 101, 0}), ev(0, {0xB0, 100, 0}), ev(0, {0xB0, 6, 12}),
                           ev(0, {0x90, 60, 100}), ev(240, {0xE0, 0x00, 0x60}), ev(240, {0x80, 60, 0}),
                           ev(0, {0x99, 36, 110}), ev(0, {0x99, 27, 90}), ev(120, {0x89, 36, 0}),
                           ev(0, {0x89, 27, 0})})});
    convert::Result r = convertMidi(f);
    ma3::Song song = parse(r.smaf);
    std::map<ma3::EventType, int> last;
    for (const ma3::Event& e : song.events)
        if (e.channel == 0 && e.type != ma3::EventType::NoteOn && e.type != ma3::EventType::NoteOff) last[e.type] = e.a;
    EXPECT_EQ(last[ma3::EventType::Program], 40);
    EXPECT_EQ(last[ma3::EventType::BankMsb], convert::kOwnBankMsb);
    EXPECT_EQ(last[ma3::EventType::Volume], 90);
    EXPECT_EQ(last[ma3::EventType::Pan], 20);
    EXPECT_EQ(last[ma3::EventType::Expression], 100);
    EXPECT_EQ(last[ma3::EventType::BendRange], 12);
    EXPECT_EQ(last[ma3::EventType::PitchBend], 0x60 << 7);
    std::vector<Played> n = notesOf(song);
    ASSERT_EQ(n.size(), 3u);
    EXPECT_EQ(n[1].channel, 9);
    std::set<int> drumKeys = {n[1].key, n[2].key};
    EXPECT_EQ(drumKeys, (std::set<int>{36, convert::drumMap(27)}));
    EXPECT_TRUE(song.voices.count(ma3::voiceKey(convert::kOwnBankMsb, 0, 40, 0)));
    EXPECT_TRUE(song.voices.count(ma3::voiceKey(convert::kDrumBankMsb, 0, 0, 36)));
    EXPECT_TRUE(song.voices.count(ma3::voiceKey(convert::kDrumBankMsb, 0, 0, convert::drumMap(27))));
    EXPECT_EQ(r.report.voicesEmbedded, 3);
    EXPECT_EQ(r.report.voiceMemoryBytes, 48);
}

TEST(MidiConvert, SustainPedalLengthensGates) {
    // Pedal down at 0, up at 2.5 s; key 60 released at 0.5 s sounds to
    // 2.5 s, key 64 struck again at 1 s ends there; after the pedal none
    // change.
    Bytes f = file({track({ev(0, {0xB0, 64, 127}), ev(0, {0x90, 60, 100}), ev(0, {0x90, 64, 100}),
                           ev(480, {0x80, 60, 0}), ev(0, {0x80, 64, 0}), ev(480, {0x90, 64, 100}),
                           ev(240, {0x80, 64, 0}), ev(1200, {0xB0, 64, 0}), ev(0, {0x90, 67, 100}),
                           ev(480, {0x80, 67, 0})})});
    std::vector<Played> n = notesOf(parse(convertMidi(f).smaf));
    ASSERT_EQ(n.size(), 4u);
    std::map<std::pair<int, std::uint32_t>, std::uint32_t> off;
    for (const Played& p : n) off[{p.key, p.on}] = p.off;
    EXPECT_EQ((off[{60, 0}]), 2500u);
    EXPECT_EQ((off[{64, 0}]), 1000u);
    EXPECT_EQ((off[{64, 1000}]), 2500u);
    EXPECT_EQ((off[{67, 2500}]), 3000u);
}

TEST(MidiConvert, StartAndLengthKeepAWindow) {
    Bytes f = file({track({ev(0, {0x90, 60, 100}), ev(480, {0x80, 60, 0}), ev(0, {0x90, 62, 100}),
                           ev(480, {0x80, 62, 0}), ev(0, {0x90, 64, 100}), ev(960, {0x80, 64, 0})})});
    convert::Options o;
    o.startSeconds = 0.5;
    o.lengthSeconds = 1.0;
    convert::Result r = convertMidi(f, o);
    std::vector<Played> n = notesOf(parse(r.smaf));
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].key, 62);
    EXPECT_EQ(n[0].on, 0u);
    EXPECT_EQ(n[1].on, 500u);
    EXPECT_EQ(n[1].off, 1000u);  // cut at the window's end
    // The second note repeats the velocity: written without it (8n), read
    // with it. Velocity 100 through the General MIDI curve: 127 (100/127)^2.
    EXPECT_EQ(n[0].velocity, 79);
    EXPECT_EQ(n[1].velocity, 79);
    // The note before the start is outside the kept part, not dropped.
    EXPECT_TRUE(r.report.dropped.empty());
    EXPECT_EQ(r.report.notesBeforeStart, 1u);
    EXPECT_EQ(r.report.notesAfterCut, 0u);
    EXPECT_NE(convert::describe(r.report).find("not in the kept part (not dropped): 1 notes before the start"),
              std::string::npos)
        << convert::describe(r.report);
    EXPECT_NEAR(r.report.keptSeconds, 1.0, 0.01);
    EXPECT_NEAR(r.report.totalSeconds, 2.0, 0.01);
}

// 40 keys struck at once on four channels: 32 sound; the top and the
// bottom key stay; the quietest go; the same every time.
TEST(MidiConvert, PolyphonyLimiterKeepsTopAndBass) {
    std::vector<Bytes> evs;
    for (int i = 0; i < 40; ++i) {
        const int ch = i % 4, key = 30 + i;
        const int vel = key == 30 || key == 69 ? 1 : 20 + i;  // the outer keys are the quietest
        evs.push_back(ev(0, {std::uint8_t(0x90 | ch), std::uint8_t(key), std::uint8_t(vel)}));
    }
    Bytes body;
    for (auto& e : evs) body.insert(body.end(), e.begin(), e.end());
    Bytes offs = ev(960, {0xB0, 7, 100});
    body.insert(body.end(), offs.begin(), offs.end());
    Bytes f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    be(f, std::uint32_t(body.size() + 4), 4);
    f.insert(f.end(), body.begin(), body.end());
    f.insert(f.end(), {0x00, 0xFF, 0x2F, 0x00});
    convert::Result a = convertMidi(f), b = convertMidi(f);
    EXPECT_EQ(a.smaf, b.smaf);
    std::vector<Played> n = notesOf(parse(a.smaf));
    EXPECT_EQ(n.size(), 32u);
    EXPECT_EQ(a.report.polyphony, 32);
    std::set<int> keys;
    for (const Played& p : n) keys.insert(p.key);
    EXPECT_TRUE(keys.count(30));
    EXPECT_TRUE(keys.count(69));
    ASSERT_EQ(a.report.dropped.size(), 8u);
    for (const convert::DroppedNote& d : a.report.dropped) {
        EXPECT_EQ(d.why, "polyphony");
        EXPECT_LT(d.key, 40);  // the quietest inner keys: 31..38
    }
}

// A song at 120 bpm in 4/4 (a bar every 2 s): on every eighth a chord of
// three keys on channel 1 (the middle one the quietest), a kick and a
// closed hi-hat on channel 10.
Bytes steadySong(int seconds) {
    struct E {
        std::uint32_t tick;
        std::uint8_t status, key, vel;
    };
    std::vector<E> evs;
    for (std::uint32_t e = 0; e < std::uint32_t(seconds) * 4; ++e) {
        const std::uint32_t t = e * 240;
        for (int v = 0; v < 3; ++v) {
            const auto key = std::uint8_t(48 + 7 * v + e % 5);
            evs.push_back({t, 0x90, key, std::uint8_t(v == 1 ? 40 + e % 20 : 100)});
            evs.push_back({t + 230, 0x80, key, 0});
        }
        for (std::uint8_t drum : {36, 42}) {
            evs.push_back({t, 0x99, drum, 100});
            evs.push_back({t + 100, 0x89, drum, 0});
        }
    }
    std::stable_sort(evs.begin(), evs.end(), [](const E& a, const E& b) { return a.tick < b.tick; });
    Bytes body;
    std::uint32_t last = 0;
    for (const E& e : evs) {
        Bytes d = varlen(e.tick - last);
        body.insert(body.end(), d.begin(), d.end());
        body.insert(body.end(), {e.status, e.key, e.vel});
        last = e.tick;
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    Bytes f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    be(f, std::uint32_t(body.size()), 4);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// The fitting: a song whole when it fits; a long one kept for a ring's
// length to a bar line; over the budget shorter at a bar line (not below
// 30 s) before any note is dropped; inner notes dropped only after that,
// never drum hits; notes outside the kept part counted apart; an asked
// length kept by dropping notes first.
TEST(MidiConvert, FittingKeepsTheSongWholeForARingsLength) {
    struct Case {
        const char* name;
        int seconds;
        std::size_t budget;
        double length;                // 0: not asked
        double keptFrom, keptTo;      // where the kept part must end, seconds of the source
        bool notesDropped;            // inner notes dropped
    } cases[] = {
        {"a short song whole", 60, 65536, 0, 59.9, 60.3, false},
        {"a long song to a bar line within two minutes", 600, 65536, 0, 118, 120, false},
        {"over the budget: shorter at a bar line, not below 30 s", 600, 7000, 0, 30, 117, false},
        {"even 30 s over the budget: inner notes dropped", 600, 1800, 0, 2, 32, true},
        {"an asked length is kept by dropping notes first", 600, 8000, 150, 100, 150.3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes f = steadySong(c.seconds);
        convert::Options o;
        o.budget = c.budget;
        o.lengthSeconds = c.length;
        convert::Result r = convertMidi(f, o);
        const convert::Report& rep = r.report;
        EXPECT_LE(r.smaf.size(), c.budget);
        EXPECT_GE(rep.keptUntilSeconds, c.keptFrom) << convert::describe(rep);
        EXPECT_LE(rep.keptUntilSeconds, c.keptTo) << convert::describe(rep);
        if (rep.keptUntilSeconds < c.seconds - 1) {  // cut at a bar line (every 2 s), faded out
            EXPECT_NEAR(std::fmod(rep.keptUntilSeconds, 2.0), 0.0, 1e-6);
            std::vector<int> volumes;
            for (const ma3::Event& e : parse(r.smaf).events)
                if (e.type == ma3::EventType::Volume && e.channel == 0) volumes.push_back(e.a);
            ASSERT_GE(volumes.size(), 8u);
            EXPECT_EQ(volumes.back(), 0);
        }
        EXPECT_EQ(!rep.dropped.empty(), c.notesDropped) << convert::describe(rep);
        for (const convert::DroppedNote& d : rep.dropped) {
            EXPECT_NE(d.channel, 10) << "a drum hit dropped as " << d.why;
            EXPECT_EQ(d.why, "quiet overlap");
        }
        // Every note is kept, dropped, or outside the kept part.
        const std::size_t total = std::size_t(c.seconds) * 4 * 5;
        const std::size_t after = total - std::size_t(std::ceil(rep.keptUntilSeconds * 4 - 1e-9)) * 5;
        EXPECT_EQ(rep.notesAfterCut, std::min(after, total));
        EXPECT_EQ(rep.notesKept + rep.dropped.size() + rep.notesAfterCut, total);
        const std::string text = convert::describe(rep);
        EXPECT_EQ(text.find("after the cut"), std::string::npos) << text;
        if (rep.notesAfterCut) {
            EXPECT_NE(text.find("notes after"), std::string::npos) << text;
        }
    }
}

// ----------------------------------------------------------------- levels

// Velocities through the General MIDI curve (40 dB a decade of velocity)
// as the engine plays them: its level follows the written velocity.
TEST(Levels, VelocityCurve) {
    const std::pair<int, double> cases[] = {{127, 0.0}, {100, -4.2}, {64, -11.9}, {32, -24.0}, {16, -36.0}};
    for (auto [velocity, db] : cases) {
        Bytes f = file({track({ev(0, {0x90, 60, std::uint8_t(velocity)}), ev(480, {0x80, 60, 0})})});
        std::vector<Played> n = notesOf(parse(convertMidi(f).smaf));
        ASSERT_EQ(n.size(), 1u);
        SCOPED_TRACE("velocity " + std::to_string(velocity));
        EXPECT_NEAR(20 * std::log10(n[0].velocity / 127.0), db, 0.8);
    }
}

// Chords of sixteen loud notes on four channels at full volume: the
// engine's render of the file stays under full scale, every velocity
// lowered alike (their order kept), and the report says so. A quiet
// melody is left as it is.
TEST(Levels, MixStaysUnderFullScale) {
    auto render = [](const Bytes& smaf) {
        ma3::Song song = parse(smaf);
        ma3::Synth synth(song, 22050);
        std::vector<std::int16_t> pcm(std::size_t(synth.totalFrames()));
        pcm.resize(synth.render(pcm.data(), pcm.size()));
        int peak = 0;
        for (std::int16_t x : pcm) peak = std::max(peak, std::abs(int(x)));
        return peak;
    };
    std::vector<Bytes> events;
    for (int ch = 0; ch < 4; ++ch) {
        events.push_back(ev(0, {std::uint8_t(0xB0 | ch), 7, 127}));
        events.push_back(ev(0, {std::uint8_t(0xC0 | ch), std::uint8_t(80 + ch)}));
    }
    for (int k = 0; k < 16; ++k) events.push_back(ev(0, {std::uint8_t(0x90 | (k % 4)), std::uint8_t(48 + k), 127}));
    events.push_back(ev(0, {0x90, 40, 90}));
    events.push_back(ev(960, {0x80, 48, 0}));
    Bytes body;
    for (const Bytes& e : events) body.insert(body.end(), e.begin(), e.end());
    Bytes loud = file({track({body})});
    convert::Result r = convertMidi(loud);
    EXPECT_LT(render(r.smaf), 32767 * 0.95);
    std::vector<Played> n = notesOf(parse(r.smaf));
    ASSERT_EQ(n.size(), 17u);
    EXPECT_LT(n[0].velocity, 127);
    EXPECT_LT(n.back().velocity, n[0].velocity);
    const std::string said = convert::describe(r.report);
    EXPECT_NE(said.find("to keep the mix under full scale"), std::string::npos) << said;

    Bytes quiet = file({track({ev(0, {0x90, 60, 127}), ev(480, {0x80, 60, 0})})});
    convert::Result q = convertMidi(quiet);
    EXPECT_EQ(notesOf(parse(q.smaf))[0].velocity, 127);
    EXPECT_EQ(convert::describe(q.report).find("full scale"), std::string::npos);
}

// ----------------------------------------------------------------- voices

// Every program and drum of our bank, embedded in a file: the engine reads
// the voice back as written, plays it (not its built-in one), audibly and
// within its output range.
TEST(VoiceBank, EveryProgramAndDrumSoundsAsWritten) {
    auto render = [](const ma3::Song& song) {
        ma3::Synth synth(song, 22050);
        std::vector<std::int16_t> pcm(std::size_t(synth.totalFrames()));
        pcm.resize(synth.render(pcm.data(), pcm.size()));
        return pcm;
    };
    int sameAsBuiltin = 0;
    for (int i = 0; i < 128 + (convert::kLastDrumKey - convert::kFirstDrumKey + 1); ++i) {
        const bool drum = i >= 128;
        const int program = drum ? 0 : i, key = drum ? i - 128 + convert::kFirstDrumKey : 60;
        SCOPED_TRACE(drum ? "drum key " + std::to_string(key) : "program " + std::to_string(program));
        const ma3::FmVoice voice = drum ? convert::gmDrum(key) : convert::gmVoice(program);
        smafwriter::Score score;
        const int ch = drum ? 9 : 0;
        smafwriter::ScoreVoice sv{std::uint8_t(drum ? convert::kDrumBankMsb : convert::kOwnBankMsb), 0,
                                  std::uint8_t(program), std::uint8_t(drum ? key : 0), convert::encodeVoice(voice)};
        score.voices.push_back(sv);
        score.events = {{0, std::uint8_t(0xB0 | ch), 0, sv.msb, 0},
                        {0, std::uint8_t(0xB0 | ch), 32, 0, 0},
                        {0, std::uint8_t(0xC0 | ch), std::uint8_t(program), 0, 0},
                        {0, std::uint8_t(0x90 | ch), std::uint8_t(key), 127, 150}};
        score.endTick = 250;
        ma3::Song song = parse(smafwriter::buildScore("v", score));
        auto it = song.voices.find(ma3::voiceKey(sv.msb, 0, program, drum ? key : 0));
        ASSERT_NE(it, song.voices.end());
        EXPECT_EQ(convert::encodeVoice(it->second), convert::encodeVoice(voice));
        auto pcm = render(song);
        double sum = 0;
        int peak = 0;
        const std::size_t attack = 22050 / 10;  // drums are short: their first 100 ms
        for (std::size_t k = 0; k < pcm.size(); ++k) {
            if (k < attack) sum += double(pcm[k]) * pcm[k];
            peak = std::max(peak, std::abs(int(pcm[k])));
        }
        const double rms = std::sqrt(sum / double(attack));
        // Audible: 500 at full level, less by the voice's own attenuation
        // (the carrier's level, 0.75 dB a step).
        EXPECT_GT(rms, 500 * std::pow(10.0, -0.75 * voice.op[1].tl / 20)) << "too quiet";
        EXPECT_LT(peak, 32767) << "clips";
        // The same note with the engine's built-in voice sounds different.
        ma3::Song plain = song;
        plain.voices.clear();
        if (render(plain) == pcm) ++sameAsBuiltin;
    }
    EXPECT_EQ(sameAsBuiltin, 0);
    // A song's voices fit the chip's voice memory even when it uses them all.
    EXPECT_LE((128 + 47) * 16, convert::kVoiceMemory);
}

// --------------------------------------------------------- SMAF and files

TEST(SmafInput, FileWithoutCheckValueIsWrittenBackWithOne) {
    smafwriter::Melody m = smafwriter::melodyFromText("t", "C4:4 E4:4 G4:2", 120);
    Bytes good = smafwriter::build(m);
    Bytes bare(good.begin(), good.end() - 2);
    const std::uint32_t size = std::uint32_t(bare.size() - 8);
    for (int i = 0; i < 4; ++i) bare[4 + i] = std::uint8_t(size >> (24 - 8 * i));
    convert::Result r = convert::convertBytes("other.mmf", bare);
    EXPECT_TRUE(r.report.mended);
    EXPECT_EQ(r.smaf, good);
    EXPECT_NE(convert::describe(r.report).find("check value"), std::string::npos);
    convert::Result same = convert::convertBytes("ours.mmf", good);
    EXPECT_FALSE(same.report.mended);
    EXPECT_EQ(same.smaf, good);
    Bytes wrong = good;
    wrong.back() ^= 1;
    EXPECT_THROW(convert::convertBytes("bad.mmf", wrong), Error);
}

// The title in the contents info: the code type that matches its bytes,
// at most 64 stored bytes, cut between characters.
TEST(Titles, StoredInTheirCodeTypeAndCutOnACharacter) {
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        const char* name;
        std::string title;
        std::uint8_t codeType;
        std::string stored;
    } cases[] = {
        {"plain text", "Ring, ring", smafwriter::kCodeTypeLatin1, "Ring\\, ring"},
        {"accents become Latin-1", "Caf\xC3\xA9", smafwriter::kCodeTypeLatin1, "Caf\xE9"},
        {"Cyrillic stays UTF-8", "\xD0\x97\xD0\xB2\xD0\xBE\xD0\xBD\xD0\xBE\xD0\xBA", smafwriter::kCodeTypeUtf8,
         "\xD0\x97\xD0\xB2\xD0\xBE\xD0\xBD\xD0\xBE\xD0\xBA"},
        {"bytes that are not UTF-8 are Latin-1 already", "\xE9t\xE9", smafwriter::kCodeTypeLatin1, "\xE9t\xE9"},
        {"40 Cyrillic letters cut to 32", repeat("\xD0\x96", 40), smafwriter::kCodeTypeUtf8, repeat("\xD0\x96", 32)},
        {"a two-byte letter over the limit goes whole", repeat("a", 63) + "\xD0\x96", smafwriter::kCodeTypeLatin1,
         repeat("a", 63)},
        {"a three-byte sign over the limit goes whole", repeat("\xD0\x96", 31) + "\xE2\x82\xAC",
         smafwriter::kCodeTypeUtf8, repeat("\xD0\x96", 31)},
        {"70 accented letters: 64 in Latin-1", repeat("\xC3\xA9", 70), smafwriter::kCodeTypeLatin1,
         repeat("\xE9", 64)},
    };
    const Bytes song = file({track({ev(0, {0x90, 60, 100}), ev(480, {0x80, 60, 0})})});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        convert::Options o;
        o.title = c.title;
        const Bytes smaf = convertMidi(song, o).smaf;
        // MMMD size CNTI size: class, type, code type, status, count, "ST:" title ","
        ASSERT_EQ(std::string(smaf.begin() + 8, smaf.begin() + 12), "CNTI");
        EXPECT_EQ(smaf[18], c.codeType);
        const std::string body(smaf.begin() + 16, smaf.begin() + 16 + smaf[15]);
        EXPECT_EQ(body.substr(5), "ST:" + c.stored + ",");
    }
    // A title taken from the file's name is cut the same way.
    const Bytes smaf = convert::convertBytes("/songs/" + repeat("\xD0\x96", 40) + ".mid", song).smaf;
    EXPECT_EQ(std::string(smaf.begin() + 24, smaf.begin() + 16 + smaf[15]), repeat("\xD0\x96", 32) + ",");
}

TEST(Files, WriteIsAtomic) {
    auto dir = std::filesystem::temp_directory_path() / ("convert_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "out.mmf").string();
    convert::writeFileAtomically(path, {1, 2, 3});
    convert::writeFileAtomically(path, {4, 5});
    std::ifstream in(path, std::ios::binary);
    Bytes back{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(back, (Bytes{4, 5}));
    EXPECT_THROW(convert::writeFileAtomically((dir / "no" / "out.mmf").string(), {1}), Error);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    // Errors name the file asked for, never the temporary one; a folder
    // stays a folder.
    std::filesystem::create_directories(dir / "folder.mmf");
    for (const std::filesystem::path& p : {dir / "no" / "out.mmf", dir / "folder.mmf"}) {
        try {
            convert::writeFileAtomically(p.string(), {1});
            ADD_FAILURE() << "written";
        } catch (const Error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("'" + p.string() + "'"), std::string::npos) << what;
            EXPECT_EQ(what.find(".part"), std::string::npos) << what;
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.mmf"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
    std::filesystem::remove_all(dir);
}

// An output that would lose a file is refused: the input by any name (the
// same path, a hard link, a symbolic link) and a folder; a folder as input
// is named as one.
TEST(Files, OutputsThatWouldLoseAFileAreRefused) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("convert_out_" + std::to_string(::getpid()));
    fs::create_directories(dir / "folder");
    const std::string song = (dir / "song.mid").string();
    {
        std::ofstream(song, std::ios::binary) << "MThd";
    }
    fs::create_hard_link(song, dir / "hard.mid");
    fs::create_symlink(song, dir / "soft.mid");
    struct Case {
        std::string output;
        const char* message;  // empty: accepted
    } cases[] = {
        {song, "is the song itself: writing the melody there would lose the song"},
        {(dir / "." / "song.mid").string(), "is the song itself"},
        {(dir / "hard.mid").string(), "is the song itself"},
        {(dir / "soft.mid").string(), "is the song itself"},
        {(dir / "folder").string(), "is a folder: give the melody a file name (such as '"},
        {(dir / "song.mmf").string(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        try {
            convert::checkOutput(song, c.output);
            EXPECT_STREQ(c.message, "");
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("'" + c.output + "'"), std::string::npos) << e.what();
            EXPECT_NE(std::string(c.message), "");
        }
    }
    try {
        convert::convertFile((dir / "folder").string());
        ADD_FAILURE() << "a folder converted";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("is a folder, not a song"), std::string::npos) << e.what();
    }
    fs::remove_all(dir);
}

// ------------------------------------------------------- real MIDI files

// Every note of the MIDI file is in the SMAF file (same key, or the drum
// map's; onset within one 4 ms tick) or in the report of dropped notes;
// the file is within its budget, parses and carries its check value.
void checkSong(const std::filesystem::path& path, const convert::Options& o) {
    SCOPED_TRACE(path.filename().string() + " budget " + std::to_string(o.budget));
    std::ifstream in(path, std::ios::binary);
    Bytes data{std::istreambuf_iterator<char>(in), {}};
    convert::Result r = convert::convertBytes(path.string(), data, o);
    EXPECT_LE(r.smaf.size(), o.budget);
    EXPECT_EQ(smafwriter::verify(r.smaf), "");
    ma3::Song song = parse(r.smaf);
    convert::MidiSong midi = convert::readMidi(data.data(), data.size());
    std::multiset<std::tuple<int, int, std::uint32_t>> played;  // channel, key, onset
    for (const Played& p : notesOf(song)) played.insert({p.channel, p.key, p.on});
    std::multiset<std::tuple<int, int, std::uint32_t>> dropped;
    for (const convert::DroppedNote& d : r.report.dropped) dropped.insert({d.channel - 1, d.key, d.onsetMs});
    std::size_t missing = 0, before = 0, after = 0;
    const auto from = std::uint32_t(std::lround(o.startSeconds * 1000));
    const auto until = std::uint32_t(std::lround(r.report.keptUntilSeconds * 1000));
    for (const convert::MidiNote& n : midi.notes) {
        const int key = n.channel == 9 ? convert::drumMap(n.key) : n.key;
        if (n.onMs < from || n.onMs >= until) {  // outside the kept part: counted, not listed
            ++(n.onMs < from ? before : after);
            continue;
        }
        auto d = dropped.find({n.channel, n.key, n.onMs});
        if (d != dropped.end()) {
            dropped.erase(d);
            continue;
        }
        auto lo = played.lower_bound({n.channel, key, n.onMs >= 4 ? n.onMs - 4 : 0});
        if (lo != played.end() && std::get<0>(*lo) == n.channel && std::get<1>(*lo) == key &&
            std::get<2>(*lo) <= n.onMs + 4) {
            played.erase(lo);
            continue;
        }
        if (++missing <= 5)
            ADD_FAILURE() << "note channel " << n.channel + 1 << " key " << int(n.key) << " at " << n.onMs
                          << " ms is neither played nor reported";
    }
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(before, r.report.notesBeforeStart);
    EXPECT_EQ(after, r.report.notesAfterCut);
    for (const convert::DroppedNote& d : r.report.dropped)
        EXPECT_FALSE(d.channel == 10 && d.why == "quiet overlap") << "a drum hit dropped as a pitch overlap";
    EXPECT_TRUE(played.empty()) << played.size() << " notes played that the MIDI file does not have";
}

const char kOpenmsx[] = "/usr/share/games/openttd/baseset/openmsx";

TEST(RealMidi, EveryOpenmsxSongConvertsNoteForNote) {
    if (!std::filesystem::exists(kOpenmsx)) GTEST_SKIP() << "openttd-openmsx is not installed";
    std::vector<std::filesystem::path> songs;
    for (auto& e : std::filesystem::directory_iterator(kOpenmsx))
        if (e.path().extension() == ".mid") songs.push_back(e.path());
    std::sort(songs.begin(), songs.end());
    ASSERT_GE(songs.size(), 31u);
    for (std::size_t i = 0; i < songs.size(); ++i) {
        checkSong(songs[i], {});
        // Every fourth song also through each step of the fitting.
        if (i % 4 == 0) {
            convert::Options tight;
            tight.budget = 6000;
            checkSong(songs[i], tight);
        }
    }
}

}  // namespace
