// What the engine plays, measured: lengths, pitch, silence in rests, the
// three score formats, file voices, the real sample files, and refusal of
// bad or truncated files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "smaf_fixture.hpp"
#include "smafwriter/smafwriter.hpp"
#include "song.hpp"
#include "synth.hpp"

using namespace fixture;

namespace {

// Set from --samples= in main. Tests that read the sample files skip when the path does not exist.
std::string g_samples;
std::string g_demo;
// Every render in these tests runs at this rate, and rms and dominantHz turn seconds into sample
// indexes with it.
constexpr int kRate = 22050;

// A file that cannot be opened yields an empty vector rather than an error, which is why the
// sample test asserts on emptiness.
std::vector<std::uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// A parse failure is only recorded, so the test goes on with whatever song there is. The buffer
// has 100 frames to spare, and the result is cut to what render reports, so length checks measure
// the synth's own end.
std::vector<std::int16_t> render(const Bytes& file, ma3::Song* out = nullptr) {
    ma3::Song song;
    std::string why;
    EXPECT_TRUE(ma3::parseSmaf(file.data(), file.size(), song, &why)) << why;
    ma3::Synth synth(song, kRate);
    std::vector<std::int16_t> pcm(std::size_t(synth.totalFrames()) + 100);
    pcm.resize(synth.render(pcm.data(), pcm.size()));
    if (out) *out = song;
    return pcm;
}

double rms(const std::vector<std::int16_t>& pcm, double fromS, double toS) {
    std::size_t a = std::size_t(fromS * kRate), b = std::min(pcm.size(), std::size_t(toS * kRate));
    if (b <= a) return 0;
    double sum = 0;
    for (std::size_t i = a; i < b; ++i) sum += double(pcm[i]) * pcm[i];
    return std::sqrt(sum / double(b - a));
}

// A single-bin DFT at hz, not normalised. Its values can only be compared with each other over the
// same range, which is how dominantHz uses them.
double magnitude(const std::vector<std::int16_t>& pcm, std::size_t a, std::size_t b, double hz) {
    double re = 0, im = 0, w = 2 * 3.141592653589793 * hz / kRate;
    for (std::size_t i = a; i < b; ++i) {
        re += pcm[i] * std::cos(w * double(i));
        im += pcm[i] * std::sin(w * double(i));
    }
    return std::hypot(re, im);
}

// Strongest frequency between 50 Hz and 4 kHz, to a tenth of a hertz.
double dominantHz(const std::vector<std::int16_t>& pcm, double fromS, double toS) {
    // The end index is not clamped, so callers must keep toS within the rendered length. The scan
    // steps 2 Hz from 50 Hz; the second pass refines ±2 Hz around the winner in 0.1 Hz steps, and
    // it only replaces the winner on a strictly larger magnitude.
    std::size_t a = std::size_t(fromS * kRate), b = std::size_t(toS * kRate);
    double best = 0, bestHz = 0;
    for (double hz = 50; hz < 4000; hz += 2) {
        double m = magnitude(pcm, a, b, hz);
        if (m > best) best = m, bestHz = hz;
    }
    for (double hz = bestHz - 2; hz <= bestHz + 2; hz += 0.1) {
        double m = magnitude(pcm, a, b, hz);
        if (m > best) best = m, bestHz = hz;
    }
    return bestHz;
}

// Key 69 on channel 0 at velocity 100, with the end of the sequence ms after it. pitchHz gives 440
// * 2^((69 - 69) / 12) = 440 Hz.
Bytes heldA4(std::uint32_t ms) { return cat({note(0, 0, 69, 100, ms), endOfSequence(ms)}); }

// The tolerance of 0.003 s is about 66 frames. The loudness window skips the attack and the
// release, and the pitch may be off by 1%.
TEST(Render, HeldA4HasItsLengthAndPitch) {
    auto pcm = render(file(mobileTrack(heldA4(1000))));
    EXPECT_NEAR(double(pcm.size()) / kRate, 1.0, 0.003);
    EXPECT_GT(rms(pcm, 0.1, 0.9), 1000);
    EXPECT_NEAR(dominantHz(pcm, 0.2, 0.8), 440.0, 4.4);
}

// Key 60 is 440 * 2^(-9/12) ≈ 261.6 Hz. The quiet window begins 250 ms after the first note's 300
// ms gate, to leave room for the release, and it ends before the second note starts at 1.0 s.
TEST(Render, RestsAreSilent) {
    // 300 ms note, 700 ms rest, 300 ms note.
    Bytes seq = cat({note(0, 0, 72, 100, 300), note(1000, 0, 60, 100, 300), endOfSequence(300)});
    auto pcm = render(file(mobileTrack(seq)));
    EXPECT_NEAR(double(pcm.size()) / kRate, 1.3, 0.003);
    EXPECT_GT(rms(pcm, 0.05, 0.25), 1000);
    EXPECT_LT(rms(pcm, 0.55, 0.98), 30);  // after the release
    EXPECT_GT(rms(pcm, 1.05, 1.25), 1000);
    EXPECT_NEAR(dominantHz(pcm, 1.02, 1.28), 261.6, 2.6);
}

struct FormatCase {
    const char* name;
    Bytes track;
};

TEST(Render, AllScoreFormatsPlayTheSameNotes) {
    Bytes seq = heldA4(500);
    // Handy Phone Standard: channel 0, octave 2, note 9 (A4), gate 500 ms
    // (two-byte length: ((0x82 & 0x7F) + 1) * 128 + 0x74 = 500).
    Bytes hps = {0x00, 0x29, 0x82, 0x74, 0x82, 0x74, 0x00, 0x00, 0x00};
    // The same notes in three track forms must give the same length and pitch. SCOPED_TRACE names
    // the form that fails.
    for (const FormatCase& c : {FormatCase{"uncompressed", mobileTrack(seq, 2)},
                                FormatCase{"compressed", mobileTrack(huffman(seq), 1)},
                                FormatCase{"handy phone", handyTrack(hps)}}) {
        SCOPED_TRACE(c.name);
        auto pcm = render(file(c.track));
        EXPECT_NEAR(double(pcm.size()) / kRate, 0.5, 0.003);
        EXPECT_NEAR(dominantHz(pcm, 0.1, 0.45), 440.0, 4.4);
    }
}

TEST(Render, TracksWithoutEndMarkEndWithTheirLastNote) {
    // The note starts at 100 ms and lasts 250 ms, so 0.35 s shows the song ends at the end of the
    // last gate, with no release tail added.
    auto pcm = render(file(mobileTrack(note(100, 0, 69, 100, 250))));
    EXPECT_NEAR(double(pcm.size()) / kRate, 0.35, 0.003);
}

// Velocities of the notes a sequence plays, in order.
std::vector<int> noteVelocities(const Bytes& file) {
    // The NoteOn field b is collected in event order, and the tests compare it with the velocities
    // they expect.
    ma3::Song song;
    std::string why;
    EXPECT_TRUE(ma3::parseSmaf(file.data(), file.size(), song, &why)) << why;
    std::vector<int> v;
    for (const ma3::Event& e : song.events)
        if (e.type == ma3::EventType::NoteOn) v.push_back(e.b);
    return v;
}

struct VelocityCase {
    const char* name;
    Bytes sequence;
    std::vector<int> velocities;
};

// The note without velocity (8n key gate) takes its channel's last 9n
// velocity, 64 before any.
TEST(Parse, NoteWithoutVelocityTakesTheChannelsLast) {
    // The event has no velocity byte: the delay, status 0x80 | channel, the key, and a 50 ms gate.
    auto bare = [](std::uint32_t delay, int ch, int key) {
        return cat({varlen(delay), {std::uint8_t(0x80 | ch), std::uint8_t(key)}, varlen(50)});
    };
    // In the last case but one, channel 2 has no velocity yet and takes 64. Channel 1 keeps its
    // 110 after channel 2's note of 30, and channel 2 keeps 30 after that.
    std::vector<VelocityCase> cases = {
        {"before any velocity", bare(0, 0, 60), {64}},
        {"after one on its channel", cat({note(0, 3, 60, 100, 50), bare(100, 3, 62)}), {100, 100}},
        {"the latest counts", cat({note(0, 0, 60, 20, 50), note(100, 0, 60, 90, 50), bare(100, 0, 62)}),
         {20, 90, 90}},
        {"other channels keep theirs",
         cat({note(0, 1, 60, 110, 50), bare(100, 2, 62), note(100, 2, 64, 30, 50), bare(100, 1, 65),
              bare(100, 2, 67)}),
         {110, 64, 30, 110, 30}},
        {"velocity zero is a velocity", cat({note(0, 0, 60, 0, 50), bare(100, 0, 62)}), {0, 0}},
    };
    // Each case is also run through the compressed form, so both decoders must keep the
    // per-channel velocity.
    for (const VelocityCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes seq = cat({c.sequence, endOfSequence(100)});
        EXPECT_EQ(noteVelocities(file(mobileTrack(seq, 2))), c.velocities);
        EXPECT_EQ(noteVelocities(file(mobileTrack(huffman(seq), 1))), c.velocities);
    }
}

// A SMAF file of another tool: its chunks fill the file chunk exactly and
// no check value follows. It plays as the same file with one.
TEST(Parse, FilesWithoutCheckValuePlay) {
    std::vector<Bytes> files = {file(mobileTrack(heldA4(300)))};
    if (std::filesystem::exists(g_samples))
        for (const char* name : {"bell.mmf", "midi.mmf", "wave.mmf"})
            files.push_back(readFile(std::filesystem::path(g_samples) / name));
    for (const Bytes& with : files) {
        // The last two bytes are dropped and the big-endian size at bytes 4..7 is lowered by two.
        // The parsed song must match the original's length and its counts of events and waves.
        Bytes without(with.begin(), with.end() - 2);
        std::uint32_t size = (std::uint32_t(with[4]) << 24 | with[5] << 16 | with[6] << 8 | with[7]) - 2;
        for (int i = 0; i < 4; ++i) without[4 + i] = std::uint8_t(size >> (24 - 8 * i));
        ma3::Song a, b;
        std::string why;
        ASSERT_TRUE(ma3::parseSmaf(with.data(), with.size(), a, &why)) << why;
        ASSERT_TRUE(ma3::parseSmaf(without.data(), without.size(), b, &why)) << why;
        EXPECT_EQ(a.lengthMs, b.lengthMs);
        EXPECT_EQ(a.events.size(), b.events.size());
        EXPECT_EQ(a.waves.size(), b.waves.size());
        // One byte more or less than the chunks fill is still refused.
        for (int delta : {-1, 1}) {
            Bytes off = without;
            std::uint32_t s = size + std::uint32_t(delta);
            if (delta > 0) off.push_back(0);
            else off.pop_back();
            for (int i = 0; i < 4; ++i) off[4 + i] = std::uint8_t(s >> (24 - 8 * i));
            EXPECT_FALSE(ma3::parseSmaf(off.data(), off.size(), b)) << "size " << delta;
        }
    }
}

// A setup exclusive carrying an MA-3 FM voice, seven-bit packed.
Bytes voiceExclusive(int program, const Bytes& voice) {
    // Each group of up to seven bytes is preceded by a byte holding their top bits, the first
    // byte's bit at bit 6. For example, 0x88 at k = 1 sets bit 5 and adds 0x08. The last group may
    // be short.
    Bytes packed;
    for (std::size_t i = 0; i < voice.size(); i += 7) {
        std::uint8_t tops = 0;
        Bytes group;
        for (std::size_t k = 0; k < 7 && i + k < voice.size(); ++k) {
            tops |= std::uint8_t(((voice[i + k] >> 7) & 1) << (6 - k));
            group.push_back(voice[i + k] & 0x7F);
        }
        packed.push_back(tops);
        packed.insert(packed.end(), group.begin(), group.end());
    }
    // The program number goes in the eighth byte of the header. The whole message is then framed
    // as F0, its length as a variable-length number, and the bytes.
    Bytes x = cat({{0x43, 0x79, 0x06, 0x7F, 0x01, 0x00, 0x00, std::uint8_t(program), 0x00, 0x00}, packed, {0xF7}});
    return cat({{0xF0}, varlen(std::uint32_t(x.size())), x});
}

// The program change to 5 selects the voice the exclusive defines. The operator with multi 2 is
// the louder one, so the strongest tone is 440 * kMulti[2] = 880 Hz.
TEST(Render, FileVoicesReplaceTheBuiltInOnes) {
    // Algorithm 1 (two carriers), the second an octave up and louder.
    Bytes voice = {0x00, 0x79, 0x01,
                   0x00, 0x88, 0xF0, 0x28, 0x00, 0x10, 0x00,   // op 1: x1, TL 10
                   0x00, 0x88, 0xF0, 0x00, 0x00, 0x20, 0x00};  // op 2: x2, TL 0
    Bytes seq = cat({{0x00, 0xC0, 0x05}, heldA4(600)});
    ma3::Song song;
    auto pcm = render(file(mobileTrack(seq, 2, voiceExclusive(5, voice))), &song);
    ASSERT_EQ(song.voices.size(), 1u);
    const ma3::FmVoice& v = song.voices.begin()->second;
    EXPECT_EQ(v.alg, 1);
    EXPECT_EQ(v.op[0].ar, 15);
    EXPECT_EQ(v.op[0].tl, 10);
    EXPECT_EQ(v.op[1].multi, 2);
    EXPECT_NEAR(dominantHz(pcm, 0.1, 0.5), 880.0, 8.8);
}

// Notes above the sample rate with vibrato or a bend: the operators' phase
// steps saturate instead of leaving the range of their integer type (the
// native tree's sanitizer stops the test on an out-of-range conversion).
TEST(Render, NotesAboveTheSampleRateRenderWithVibratoAndBends) {
    // Key 127 is about 12544 Hz, above 8000 and 11025 Hz. Key 120 bent up 24 semitones is 440 *
    // 2^(75/12) ≈ 33488 Hz, above 48000 / 2 and well past one cycle per sample at 8000 Hz.
    const Bytes wheel = {0x00, 0xB0, 0x01, 0x7F};                // modulation wheel full up
    const Bytes bendUp = {0x00, 0xB0, 0x65, 0x00, 0x00, 0xB0, 0x64, 0x00,
                          0x00, 0xB0, 0x06, 0x18,                  // bend range 24 semitones
                          0x00, 0xE0, 0x7F, 0x7F};                 // bend full up
    const Bytes bendDown = {0x00, 0xE0, 0x00, 0x00};
    const Bytes voice = {0x00, 0x79, 0x01,                         // algorithm 1, vibrato on both ops
                         0x00, 0x88, 0xF0, 0x00, 0x07, 0xF0, 0x00,
                         0x00, 0x88, 0xF0, 0x00, 0x07, 0xF0, 0x00};
    // The first three sequences stay on program 0. The fourth switches to program 5, whose voice
    // the exclusive defines, and adds the wheel on top of that voice's vibrato.
    const Bytes sequences[] = {
        cat({wheel, note(0, 0, 127, 100, 300), endOfSequence(300)}),
        cat({note(0, 0, 120, 100, 300), bendUp, endOfSequence(300)}),
        cat({note(0, 0, 127, 100, 300), bendUp, bendDown, endOfSequence(300)}),
        cat({{0x00, 0xC0, 0x05}, wheel, note(0, 0, 127, 100, 300), endOfSequence(300)}),
    };
    for (const Bytes& seq : sequences) {
        const Bytes melody = file(mobileTrack(seq, 2, voiceExclusive(5, voice)));
        ma3::Song song;
        std::string why;
        ASSERT_TRUE(ma3::parseSmaf(melody.data(), melody.size(), song, &why)) << why;
        for (int rate : {8000, 11025, 48000}) {
            ma3::Synth synth(song, rate);
            std::vector<std::int16_t> pcm(std::size_t(synth.totalFrames()) + 100);
            // Every rate must render the whole song. A render that stops early would show as a
            // shorter count.
            EXPECT_EQ(synth.render(pcm.data(), pcm.size()), synth.totalFrames()) << rate;
        }
    }
}

// Melodies made by the SMAF writer, the way the stand-in firmware makes its
// stock and demo melodies (4 ms timebase, built-in voices).
TEST(WriterMelodies, HeldA4AndRests) {
    smafwriter::Melody held;
    // Key 64 in the second melody is 440 * 2^(-5/12) ≈ 329.6 Hz.
    held.notes = {{0, 1000, 69, 100, 0}};
    auto pcm = render(smafwriter::build(held));
    EXPECT_NEAR(double(pcm.size()) / kRate, 1.0, 0.003);
    EXPECT_NEAR(dominantHz(pcm, 0.2, 0.8), 440.0, 4.4);

    smafwriter::Melody rests;
    rests.notes = {{0, 300, 72, 100, 0}, {1000, 300, 64, 100, 1}};
    // The length set here goes 200 ms past the last note's end at 1.3 s, so the song must last 1.5
    // s and stay quiet at its close.
    rests.length = 1500;
    pcm = render(smafwriter::build(rests));
    EXPECT_NEAR(double(pcm.size()) / kRate, 1.5, 0.003);
    EXPECT_GT(rms(pcm, 0.05, 0.25), 1000);
    EXPECT_LT(rms(pcm, 0.55, 0.98), 30);
    EXPECT_GT(rms(pcm, 1.05, 1.25), 1000);
    EXPECT_LT(rms(pcm, 1.35, 1.5), 30);
    EXPECT_NEAR(dominantHz(pcm, 1.02, 1.28), 329.6, 3.3);
}

TEST(WriterMelodies, TuneFromTextKeepsItsTime) {
    // 120 beats a minute: quarter notes of 500 ms, a half note of 1000 ms.
    auto m = smafwriter::melodyFromText("scale", "C4:4 E4:4 G4:4 R:4 C5:2", 120, 0);
    ma3::Song song;
    auto pcm = render(smafwriter::build(m), &song);
    EXPECT_NEAR(double(pcm.size()) / kRate, 3.0, 0.01);
    EXPECT_NEAR(dominantHz(pcm, 0.05, 0.4), 261.6, 2.6);
    EXPECT_NEAR(dominantHz(pcm, 1.05, 1.4), 392.0, 3.9);
    EXPECT_LT(rms(pcm, 1.75, 1.98), 30);  // the rest, after the release
    EXPECT_NEAR(dominantHz(pcm, 2.05, 2.8), 523.3, 5.2);
}

TEST(WriterMelodies, DemoMelodiesPlay) {
    if (g_demo.empty() || !std::filesystem::exists(g_demo)) GTEST_SKIP() << "no demo melodies";
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(g_demo)) {
        if (entry.path().extension() != ".mmf") continue;
        SCOPED_TRACE(entry.path().string());
        std::ifstream f(entry.path(), std::ios::binary);
        Bytes data{std::istreambuf_iterator<char>(f), {}};
        ma3::Song song;
        auto pcm = render(data, &song);
        // The length must match the song's own lengthMs within 1 ms, about 22 frames.
        EXPECT_NEAR(double(pcm.size()) / kRate, song.lengthMs / 1000.0, 0.001);
        EXPECT_GT(rms(pcm, 0, double(pcm.size()) / kRate), 300);
        ++n;
    }
    EXPECT_GT(n, 0);
}

struct SampleCase {
    const char* file;
    double seconds;  // from the file's own data
};

TEST(Samples, RenderNonSilentWithTheirLength) {
    if (!std::filesystem::exists(g_samples)) GTEST_SKIP() << "no samples at " << g_samples;
    // bell.mmf: 22050 Hz ADPCM stream of 367616 bytes under one note;
    // wave.mmf: 8 kHz ADPCM audio track, 804 ticks of 4 ms;
    // midi.mmf: FM and drum score ending with its last notes.
    for (const SampleCase& c : {SampleCase{"bell.mmf", 367616 * 2 / 22050.0},
                                SampleCase{"wave.mmf", 3.216}, SampleCase{"midi.mmf", 0}}) {
        SCOPED_TRACE(c.file);
        auto data = readFile(std::filesystem::path(g_samples) / c.file);
        ASSERT_FALSE(data.empty());
        ma3::Song song;
        auto pcm = render(data, &song);
        double s = double(pcm.size()) / kRate;
        if (c.seconds > 0) {
            EXPECT_NEAR(s, c.seconds, 0.02);
        }
        EXPECT_GT(s, 1.0);
        EXPECT_GT(rms(pcm, 0, s), 300) << "silent";
        // No stretch of a second or more of digital silence once it sounds
        // (midi.mmf opens with a bar of rest).
        std::size_t run = 0, longest = 0;
        bool sounded = false;
        // The run of zeros counts from the start, but longest only grows once a non-zero sample
        // has appeared, so leading silence is ignored.
        for (auto x : pcm) {
            sounded = sounded || x != 0;
            run = x == 0 ? run + 1 : 0;
            if (sounded) longest = std::max(longest, run);
        }
        EXPECT_LT(longest, std::size_t(kRate));
    }
}

TEST(Samples, MidiSampleCarriesItsFmVoices) {
    if (!std::filesystem::exists(g_samples)) GTEST_SKIP();
    auto data = readFile(std::filesystem::path(g_samples) / "midi.mmf");
    ma3::Song song;
    ASSERT_TRUE(ma3::parseSmaf(data.data(), data.size(), song));
    // The voice stored under this key must have algorithm 5, with attack rate 15 on all four
    // operators.
    auto it = song.voices.find(ma3::voiceKey(0x7C, 0x01, 0x3A, 0));
    ASSERT_NE(it, song.voices.end());
    EXPECT_EQ(it->second.alg, 5);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(it->second.op[k].ar, 15) << k;
}

struct BadCase {
    const char* name;
    Bytes data;
};

TEST(Refuse, BadFiles) {
    Bytes good = file(mobileTrack(heldA4(100)));
    auto with = [&](std::size_t at, std::uint8_t v) { Bytes b = good; b[at] = v; return b; };
    Bytes bigSize = good;
    // The low byte of the file size goes up by one, so the file claims a byte it does not have.
    bigSize[7] += 1;
    Bytes noCnti = file({});
    // The first 13 bytes after the 8-byte header are removed, and the size is lowered to match, so
    // only the missing chunk makes the file bad.
    noCnti.erase(noCnti.begin() + 8, noCnti.begin() + 8 + 13);
    noCnti[7] -= 13;
    Bytes chunkOverflow = good;
    chunkOverflow[8 + 13 + 7] = 0xFF;  // the score track's size
    // The "long varlen" case is five bytes whose fourth still has its top bit set, which
    // readVarLen refuses. The "hours long" gate of 0x0FFFFFFF ms is about 74.6 hours.
    std::vector<BadCase> cases = {
        {"empty", {}},
        {"signature only", {'M', 'M', 'M', 'D'}},
        {"not smaf", with(0, 'X')},
        {"size past the end", bigSize},
        {"no contents info", noCnti},
        {"no track", file({})},
        {"chunk past its container", chunkOverflow},
        {"bad timebase", with(8 + 13 + 8 + 2, 0x07)},
        {"unknown format", with(8 + 13 + 8, 0x05)},
        {"bad event", file(mobileTrack({0x00, 0xF3, 0x00}))},
        {"truncated note", file(mobileTrack({0x00, 0x90, 0x45}))},
        {"long varlen", file(mobileTrack({0xFF, 0xFF, 0xFF, 0xFF, 0x7F}))},
        {"hours long", file(mobileTrack(note(0, 0, 60, 100, 0x0FFFFFFF)))},
        {"bad compressed", file(mobileTrack({0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1))},
    };
    // Cuts at every third length from 1 make truncated copies of a good file; each must be refused
    // with a reason.
    for (std::size_t cut = 1; cut < good.size(); cut += 3)
        cases.push_back({"truncated", Bytes(good.begin(), good.begin() + std::ptrdiff_t(cut))});
    for (const BadCase& c : cases) {
        ma3::Song song;
        std::string why;
        EXPECT_FALSE(ma3::parseSmaf(c.data.data(), c.data.size(), song, &why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

TEST(Refuse, TruncatedSamples) {
    if (!std::filesystem::exists(g_samples)) GTEST_SKIP();
    for (const char* name : {"bell.mmf", "midi.mmf", "wave.mmf"}) {
        auto data = readFile(std::filesystem::path(g_samples) / name);
        // The cuts are at nothing, inside the header, a third of the way, and one byte short.
        for (std::size_t cut : {std::size_t(0), std::size_t(7), data.size() / 3, data.size() - 1}) {
            ma3::Song song;
            EXPECT_FALSE(ma3::parseSmaf(data.data(), cut, song)) << name << " cut at " << cut;
        }
    }
}

// Random byte changes to the real files and the fixtures: whatever the
// parser accepts must render without fault (the sanitizers watch).
TEST(Refuse, RandomMutationsNeverFault) {
    std::vector<Bytes> seeds = {file(mobileTrack(heldA4(50))), file(mobileTrack(huffman(heldA4(50)), 1)),
                                file(handyTrack({0x00, 0x19, 0x20, 0x20, 0x00, 0x00, 0x00}))};
    if (std::filesystem::exists(g_samples))
        for (const char* name : {"midi.mmf", "wave.mmf"})
            seeds.push_back(readFile(std::filesystem::path(g_samples) / name));
    // The fixed seed makes every run try the same mutations.
    std::mt19937 rng(12345);
    int accepted = 0;
    for (int i = 0; i < 3000; ++i) {
        Bytes b = seeds[std::size_t(i) % seeds.size()];
        int edits = 1 + int(rng() % 8);
        for (int k = 0; k < edits && !b.empty(); ++k) {
            std::size_t at = rng() % b.size();
            switch (rng() % 3) {
            case 0: b[at] = std::uint8_t(rng()); break;
            case 1: b[at] ^= std::uint8_t(1u << (rng() % 8)); break;
            // Truncation keeps the bytes before at, half of the rest, and one more. With 100 bytes
            // and at = 40, 71 remain, so the vector never empties this way.
            default: b.resize(at + (b.size() - at) / 2 + 1); break;
            }
        }
        ma3::Song song;
        if (!ma3::parseSmaf(b.data(), b.size(), song)) continue;
        ++accepted;
        ma3::Synth synth(song, 8000);
        std::vector<std::int16_t> pcm(4096);
        for (int blocks = 0; blocks < 8 && synth.render(pcm.data(), pcm.size()) > 0; ++blocks) {
        }
    }
    // At least one mutated file must get through the parser, or the render loop above would never
    // have run.
    EXPECT_GT(accepted, 0);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The flags are read after InitGoogleTest, which takes its own flags out of argv. strncmp
    // compares only the prefix, whose lengths are 10 and 7.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--samples=", 10) == 0) g_samples = argv[i] + 10;
        else if (std::strncmp(argv[i], "--demo=", 7) == 0) g_demo = argv[i] + 7;
    return RUN_ALL_TESTS();
}
