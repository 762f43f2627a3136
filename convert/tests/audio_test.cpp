// WAV and MP3 to SMAF audio tracks: the WAV reader on good and bad files,
// the band-limited resampler, the choice of rate for a budget, the fades
// and the normalisation, MP3 decoding by the platform's decoder (libmpg123
// natively, the system's codec under Wine), and every output within its
// budget, parsed by the engine and carrying its check value.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "audio/audio.hpp"
#include "audio/mp3.hpp"
#include "audio/resample.hpp"
#include "audio/wav.hpp"
#include "audio_fixture.hpp"
#include "smafwriter/audio_track.hpp"
#include "smafwriter/smafwriter.hpp"
#include "song.hpp"

namespace {

using namespace audiotest;
using convert::Kind;
using convert::Options;
using convert::Report;
using convert::audio::Conversion;

// Test data lives under the directory the build passes as AUDIO_TEST_DATA.
std::string dataPath(const char* name) {
    std::string path = std::string(AUDIO_TEST_DATA) + "/" + name;
#ifdef _WIN32
    if (!path.empty() && path[0] == '/') path = "Z:" + path;  // Wine's drive for the Unix root
#endif
    return path;
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty, which the MP3 tests check before going on.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Converts and checks what every output must be: within the budget, parsed
// by the engine as one audio track, with a correct check value.
Conversion convertChecked(Kind kind, const Bytes& file, const Options& options, Report* reportOut = nullptr) {
    // These checks use EXPECT rather than ASSERT, so a failure still returns the conversion for
    // the caller's own checks.
    Report report;
    Conversion c = convert::audio::convert(kind, file.data(), file.size(), options, report);
    EXPECT_LE(c.smaf.size(), options.budget);
    EXPECT_EQ(smafwriter::verify(c.smaf), "");
    ma3::Song song;
    std::string why;
    EXPECT_TRUE(ma3::parseSmaf(c.smaf.data(), c.smaf.size(), song, &why)) << why;
    EXPECT_EQ(song.audioTracks, 1);
    EXPECT_EQ(song.scoreTracks, 0);
    // The report's rate and kept length must account for exactly the samples encoded; for example,
    // 2 s at 8000 Hz means 16000 samples.
    EXPECT_NEAR(report.sampleRate * report.keptSeconds, double(c.encoded.size()), 1e-6);
    if (reportOut) *reportOut = report;
    return c;
}

// Returns the message of convert::Error, or a text that holds none of the messages looked for, so
// a conversion that succeeds fails the caller's find(); other exceptions pass through.
std::string errorOf(Kind kind, const Bytes& file, const Options& options = {}) {
    Report report;
    try {
        convert::audio::convert(kind, file.data(), file.size(), options, report);
    } catch (const convert::Error& e) {
        return e.what();
    }
    return "(no error)";
}

// ---------------------------------------------------------------- WAV reader

TEST(AudioWav, ReadsEveryPcmLayoutToTheSameMonoSound) {
    // Left carries a ramp, right its negation plus 0.5: the mono mix is a
    // known line, whatever the layout.
    const int frames = 400;
    std::vector<float> mono(frames), stereo(2 * frames);
    for (int i = 0; i < frames; ++i) {
        // x runs from -0.5 to just under 0.5 over the 400 frames.
        const float x = float(i - frames / 2) / frames;
        mono[i] = x;
        stereo[2 * i] = x;
        stereo[2 * i + 1] = 0.5f - x;
    }
    struct Case {
        const char* name;
        WavSpec spec;
        // The error allowed per layout: 8-bit steps are 1/127, about 0.008, and 16-bit steps
        // 1/32767; the wider layouts keep the value to float precision.
        double tolerance;
    } cases[] = {
        {"8-bit mono", {8000, 1, 8}, 1.0 / 100},
        {"16-bit mono", {11025, 1, 16}, 1e-4},
        {"24-bit stereo", {44100, 2, 24}, 1e-6},
        {"32-bit stereo", {48000, 2, 32}, 1e-6},
        {"float stereo", {22050, 2, 32, true}, 1e-6},
        {"extensible 24-bit stereo", {96000, 2, 24, false, true}, 1e-6},
        {"extensible float mono", {16000, 1, 32, true, true}, 1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = wav(c.spec.channels == 1 ? mono : stereo, c.spec);
        const convert::audio::Pcm pcm = convert::audio::readWav(file.data(), file.size());
        EXPECT_EQ(pcm.rate, c.spec.rate);
        EXPECT_EQ(pcm.channels, c.spec.channels);
        // seconds is the frame count over the rate, with one sample per frame after the channels
        // are mixed.
        EXPECT_DOUBLE_EQ(pcm.seconds, double(frames) / c.spec.rate);
        ASSERT_EQ(pcm.samples.size(), std::size_t(frames));
        for (int i = 0; i < frames; ++i) {
            // Every stereo frame mixes to (x + 0.5 - x) / 2 = 0.25.
            const double want = c.spec.channels == 1 ? mono[i] : 0.25;
            ASSERT_NEAR(pcm.samples[i], want, c.tolerance) << "frame " << i;
        }
    }
}

TEST(AudioWav, WindowKeepsThePartAskedFor) {
    std::vector<float> ramp(8000);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i) / 8000;
    const Bytes file = wav(ramp, {8000, 1, 16});
    // A start of 0.25 s and a length of 0.5 s keep samples 2000 to 5999 of the 1 s ramp: 4000
    // samples from 0.25 to about 0.75. seconds still reports the whole source.
    const auto pcm = convert::audio::readWav(file.data(), file.size(), {0.25, 0.5});
    EXPECT_DOUBLE_EQ(pcm.seconds, 1.0);
    ASSERT_EQ(pcm.samples.size(), 4000u);
    EXPECT_NEAR(pcm.samples.front(), 0.25, 1e-3);
    EXPECT_NEAR(pcm.samples.back(), 0.75, 1e-3);
}

TEST(AudioWav, DamagedAndUnreadableFilesAreRefusedWithTheReason) {
    // 800 samples of 16-bit mono: a 44-byte header and 1600 bytes of sound.
    const Bytes good = wav(tone(440, 0.1, 8000), {8000, 1, 16});
    // Offsets in the file above: format chunk at 12, its body at 20, data
    // chunk header at 36, samples at 44.
    auto with = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        Bytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + std::ptrdiff_t(at));
        return b;
    };
    auto cut = [&](std::size_t size) { return Bytes(good.begin(), good.begin() + std::ptrdiff_t(size)); };
    Bytes noData = cut(36);
    Bytes noFormat = good;
    // Renames the format chunk's id, so no chunk is recognised as the format.
    std::copy_n("junk", 4, noFormat.begin() + 12);
    Bytes emptyData = cut(44);
    // Bytes 40 and 41 are the low half of the data size, 1600 (0x640); zeroing them leaves a data
    // chunk that claims no bytes.
    emptyData[40] = emptyData[41] = 0;
    Bytes extensibleOther = wav(tone(440, 0.1, 8000), {8000, 1, 16, false, true});
    // The sub-format starts at body offset 24 (file offset 44) with its two tag bytes, so 48 is
    // the third byte of the 14-byte tail.
    extensibleOther[20 + 24 + 4] ^= 0x55;  // a byte of the sub-format GUID's tail
    // Edits by offset in the format body: 20 is the tag, 22 the channels, 24 the rate, 32 the
    // block alignment and 34 the bits per sample. A cut at 36 ends just after the format chunk.
    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    } cases[] = {
        {"sound cut short", cut(good.size() - 100), "truncated WAV file: its sound should have 1600 bytes, the file holds 1500"},
        {"cut in the header", cut(40), "truncated WAV file"},
        {"Microsoft ADPCM", with(20, {0x02, 0x00}), "not a PCM WAV file: its sound is compressed (Microsoft ADPCM)"},
        {"MPEG Layer-3 in WAV", with(20, {0x55, 0x00}), "compressed (MPEG Layer-3)"},
        {"mu-law", with(20, {0x07, 0x00}), "compressed (mu-law)"},
        {"12-bit samples", with(34, {12, 0}), "12-bit samples"},
        {"no channels", with(22, {0, 0}), "0 channels"},
        {"frame size wrong", with(32, {3, 0}), "frame size does not match"},
        {"rate 0", with(24, {0, 0, 0, 0}), "sample rate of 0 Hz"},
        {"no data chunk", noData, "no data chunk"},
        {"no format chunk", noFormat, "no format chunk"},
        {"no samples", emptyData, "holds no sound"},
        {"other sub-format", extensibleOther, "not a PCM WAV file"},
        {"not RIFF", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "not a WAV file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages are matched as substrings; on a failure the whole message is printed.
        EXPECT_NE(errorOf(Kind::Wav, c.file).find(c.message), std::string::npos) << errorOf(Kind::Wav, c.file);
    }
}

// ---------------------------------------------------------------- resampler

TEST(AudioResample, PassesTheBandAndStopsWhatWouldFoldBack) {
    // Each tone is resampled and must come out either at its own level (passes) or at least 70 dB
    // down. Tones at or above half the output rate must be stopped, or they fold into the band:
    // 11500 Hz taken to 22050 Hz would land at 10550 Hz.
    struct Case {
        int from, to;
        double hz;
        bool passes;
    } cases[] = {
        {44100, 8000, 1000, true},    {44100, 8000, 3400, true},
        {44100, 8000, 4000, false},   {44100, 8000, 5000, false},   // would fold to 3000 Hz
        {44100, 8000, 12000, false},  {48000, 11025, 6000, false},
        {44100, 22050, 11500, false}, {22050, 8000, 4100, false},
        {8000, 22050, 3000, true},    {11025, 44100, 4000, true},
        {44100, 44100, 15000, true},
        // A ratio with too many phases for a table of its own.
        {44099, 8000, 1000, true},    {44099, 8000, 5000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to) + " Hz, tone " + std::to_string(c.hz));
        const auto in = tone(c.hz, 0.5, c.from, 0.5);
        const auto out = convert::audio::resample(in, c.from, c.to);
        // The length scales by the rate ratio, rounded down: 0.5 s at 44100 Hz is 22050 samples,
        // which become 22050 × 8000 / 44100 = 4000.
        EXPECT_EQ(out.size(), in.size() * std::size_t(c.to) / std::size_t(c.from));
        // Away from the ends, where the filter runs on silence.
        const std::size_t a = out.size() / 5, b = out.size() - out.size() / 5;
        // The level is in dB of the input's RMS, which is 0.5/√2 for amplitude 0.5; the 1e-12
        // keeps the log finite when the output is silent.
        const double level = 20 * std::log10(rms(out, a, b) / (0.5 / std::sqrt(2.0)) + 1e-12);
        if (c.passes) {
            EXPECT_NEAR(level, 0.0, 0.1);
            // Nothing else in it: the tone fitted by least squares leaves
            // (almost) nothing behind.
            double s = 0, k = 0;
            for (std::size_t i = a; i < b; ++i) {
                s += out[i] * std::sin(2 * kPi * c.hz * double(i) / c.to);
                k += out[i] * std::cos(2 * kPi * c.hz * double(i) / c.to);
            }
            s *= 2.0 / double(b - a);
            k *= 2.0 / double(b - a);
            std::vector<double> rest(b - a);
            for (std::size_t i = a; i < b; ++i)
                rest[i - a] = out[i] - s * std::sin(2 * kPi * c.hz * double(i) / c.to) -
                              k * std::cos(2 * kPi * c.hz * double(i) / c.to);
            EXPECT_LT(20 * std::log10(rms(rest, 0, rest.size()) / (0.5 / std::sqrt(2.0)) + 1e-12), -60.0);
        } else {
            EXPECT_LT(level, -70.0);
        }
    }
}

// ---------------------------------------------------------------- rate and budget

TEST(AudioRate, HighestRateThatHoldsTheWholePartDownToTheLowestAllowed) {
    // Two samples go in each byte, so 131000 samples take 65500 bytes.
    const std::size_t room = 131000;  // samples: about a 64 KB budget
    Options any;
    Options low;
    low.audioMinRate = 4000;
    Options fixed;
    fixed.audioRate = 22050;
    // The highest rate whose samples for the whole length fit in the room. 5 s at 44100 Hz needs
    // 220500 samples, too many, while 22050 Hz needs 110250. At 16 s, 8000 Hz fits with 128000;
    // beyond that, the lowest allowed rate is taken and the sound must be cut. A source rate
    // between two rates gets the next one up (16000 goes to 22050), and a fixed rate is kept
    // whatever the length.
    struct Case {
        double seconds;
        int sourceRate;
        const Options* options;
        int rate;
    } cases[] = {
        {2.0, 44100, &any, 44100},  {2.0, 48000, &any, 44100},  {5.0, 44100, &any, 22050},
        {10.0, 44100, &any, 11025}, {16.0, 44100, &any, 8000},  {60.0, 44100, &any, 8000},
        {60.0, 44100, &low, 4000},  {20.0, 44100, &low, 4000},  {16.0, 44100, &low, 8000},
        {2.0, 8000, &any, 8000},    {2.0, 16000, &any, 22050},  {2.0, 6000, &any, 8000},
        {2.0, 44100, &fixed, 22050}, {60.0, 44100, &fixed, 22050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " s at " + std::to_string(c.sourceRate) + " Hz");
        EXPECT_EQ(convert::audio::chooseRate(c.seconds, c.sourceRate, room, *c.options), c.rate);
    }
}

TEST(AudioRate, OutputFillsButNeverPassesTheBudget) {
    const Bytes file = wav(music(8, 44100), {44100, 2, 16});
    // 8 s of music at 22050 Hz is 176400 samples in 88200 bytes, which fits 150000, while 44100 Hz
    // would need twice that. At 20000, even 8000 Hz (32000 bytes) does not fit, so the sound is
    // cut.
    struct Case {
        std::size_t budget;
        int rate;
        bool cut;
    } cases[] = {
        {150000, 22050, false}, {80000, 11025, false}, {40000, 8000, false}, {20000, 8000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget);
        Options o;
        o.budget = c.budget;
        Report report;
        const Conversion conv = convertChecked(Kind::Wav, file, o, &report);
        EXPECT_EQ(report.sampleRate, c.rate);
        EXPECT_EQ(conv.cutByBudget, c.cut);
        if (c.cut) {
            EXPECT_GE(conv.smaf.size(), c.budget - 2);  // filled to within two bytes
            // The kept length is what the bytes after the overhead hold at two samples per byte:
            // (20000 - overhead) × 2 / 8000 s, a little under 5 s.
            EXPECT_NEAR(report.keptSeconds, double(2 * (c.budget - smafwriter::audioOverhead(""))) / c.rate, 0.001);
        } else {
            EXPECT_NEAR(report.keptSeconds, 8.0, 0.001);
        }
        // The report gives the source's whole length even when the sound is cut.
        EXPECT_DOUBLE_EQ(report.totalSeconds, 8.0);
    }
}

TEST(AudioRate, RefusesWhatCannotBeStored) {
    const Bytes file = wav(tone(440, 1, 8000), {8000, 1, 16});
    // These are refused with their reasons: a rate outside the stored ones, a budget too small for
    // any sound after the overhead, a start past the end of the 1 s source, a lowest rate above
    // every stored rate, and an all-zero source.
    Options rate;
    rate.audioRate = 16000;
    Options tiny;
    tiny.budget = 100;
    Options late;
    late.startSeconds = 2;
    Options high;
    high.audioMinRate = 48000;
    EXPECT_NE(errorOf(Kind::Wav, file, rate).find("16000 Hz cannot be stored"), std::string::npos);
    EXPECT_NE(errorOf(Kind::Wav, file, tiny).find("holds no sound"), std::string::npos);
    EXPECT_NE(errorOf(Kind::Wav, file, late).find("cannot start at 2.0 s"), std::string::npos);
    EXPECT_NE(errorOf(Kind::Wav, file, high).find("no rate of 48000 Hz"), std::string::npos);
    EXPECT_NE(errorOf(Kind::Wav, wav(std::vector<float>(8000, 0.0f), {8000, 1, 16})).find("silent"),
              std::string::npos);
}

// ---------------------------------------------------------------- level and fades

// Level of the encoded sound in 25 ms blocks (whole periods of 440 Hz), of
// full scale.
std::vector<double> envelope(const std::vector<std::int16_t>& v, int rate) {
    // Over a whole number of periods, RMS × √2 is the sine's amplitude: 8000 / 40 = 200 samples,
    // eleven periods of 440 Hz.
    const std::size_t block = std::size_t(rate / 40);
    std::vector<double> e;
    for (std::size_t i = 0; i + block <= v.size(); i += block) e.push_back(rms(v, i, i + block) * std::sqrt(2.0) / 32768);
    return e;
}

TEST(AudioLevel, NormalisedToThePeakAndFadedOutOnlyAtACut) {
    // Both sources are tones at 0.2 of full scale, so normalising adds 20·log10(kPeakLevel / 0.2)
    // dB.
    const Bytes longTone = wav(tone(440, 30, 8000, 0.2), {8000, 1, 16});
    const Bytes shortTone = wav(tone(440, 4, 8000, 0.2), {8000, 1, 16});
    struct Case {
        const char* name;
        const Bytes* file;
        double start, length;
        double kept;
        bool fadeOut;
    } cases[] = {
        {"cut by the budget", &longTone, 0, 0, 16.0, true},
        {"cut by the length asked", &longTone, 0, 5, 5.0, true},
        {"the whole sound", &shortTone, 0, 0, 4.0, false},
        {"from a start to the end", &shortTone, 1, 0, 3.0, false},
        {"length beyond the end", &shortTone, 1, 10, 3.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options o;
        o.startSeconds = c.start;
        o.lengthSeconds = c.length;
        Report report;
        const Conversion conv = convertChecked(Kind::Wav, *c.file, o, &report);
        EXPECT_NEAR(report.keptSeconds, c.kept, 0.4);
        int peak = 0;
        for (std::int16_t s : conv.encoded) peak = std::max(peak, std::abs(int(s)));
        EXPECT_NEAR(peak / 32768.0, convert::audio::kPeakLevel, 0.002);
        EXPECT_NEAR(conv.gainDb, 20 * std::log10(convert::audio::kPeakLevel / 0.2), 0.05);

        const std::vector<double> e = envelope(conv.encoded, 8000);
        // There are 40 blocks per second, so this is the fade's length in blocks.
        const std::size_t fadeBlocks = std::size_t(convert::audio::kFadeSeconds * 40);
        ASSERT_GT(e.size(), 2 * fadeBlocks);
        EXPECT_NEAR(e[e.size() / 2], convert::audio::kPeakLevel, 0.02);  // full level mid-way
        if (c.fadeOut) {
            EXPECT_DOUBLE_EQ(conv.fadeSeconds, convert::audio::kFadeSeconds);
            // Before the fade the level is still full; inside it, no block may be more than 0.01
            // louder than the one before, and the fade ends below 0.01.
            EXPECT_NEAR(e[e.size() - fadeBlocks - 1], convert::audio::kPeakLevel, 0.02);
            for (std::size_t i = e.size() - fadeBlocks; i < e.size(); ++i) EXPECT_LE(e[i], e[i - 1] + 0.01);
            EXPECT_LT(e.back(), 0.01);
        } else {
            EXPECT_EQ(conv.fadeSeconds, 0.0);
            // Without a cut, the sound ends at full level.
            EXPECT_NEAR(e.back(), convert::audio::kPeakLevel, 0.02);
        }
        // A start inside the sound fades in over a few milliseconds.
        if (c.start > 0) {
            // The first sample stays near silence because the start is faded in, while the second
            // block is already at full level.
            EXPECT_LT(std::abs(conv.encoded[0]), 100);
            EXPECT_NEAR(e[1], convert::audio::kPeakLevel, 0.02);
        }
    }
}

TEST(AudioLevel, StartAndLengthPickThePartOfTheSource) {
    // 1 s at 300 Hz, 1 s at 600 Hz, 1 s at 1200 Hz.
    std::vector<float> v;
    for (double hz : {300.0, 600.0, 1200.0}) {
        const auto t = tone(hz, 1, 22050);
        v.insert(v.end(), t.begin(), t.end());
    }
    const Bytes file = wav(v, {22050, 1, 24});
    Options o;
    o.startSeconds = 1.0;
    o.lengthSeconds = 1.0;
    // A budget of 1 MiB keeps the source's 22050 Hz, so the 1 s part is exactly 22050 samples.
    o.budget = 1 << 20;
    Report report;
    const Conversion conv = convertChecked(Kind::Wav, file, o, &report);
    EXPECT_EQ(report.sampleRate, 22050);
    ASSERT_EQ(conv.encoded.size(), 22050u);
    // Counted away from both ends; 600 Hz shows that the middle tone was taken.
    EXPECT_NEAR(zeroCrossingHz(conv.encoded, 500, 11000, 22050), 600, 10);
}

// ---------------------------------------------------------------- track writer

TEST(AudioTrackWriter, EveryRateAndLengthPlaysWholeInTheEngine) {
    for (int rate : smafwriter::kAudioRates) {
        // A byte; a few seconds; the longest one trigger holds (825 s, tried
        // at the lowest rate only, for time).
        std::vector<std::size_t> lengths = {1, std::size_t(3 * rate)};
        // Half the maximum sample count is the largest byte count a track may hold.
        if (rate == 4000) lengths.push_back(smafwriter::audioMaxSamples(rate) / 2);
        for (std::size_t bytes : lengths) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(bytes) + " bytes");
            smafwriter::AudioTrack track;
            track.title = "a, b";
            track.rate = rate;
            // Every byte is the same; the checks only count samples and time.
            track.adpcm.assign(bytes, 0x17);
            const Bytes file = smafwriter::buildAudio(track);
            EXPECT_LE(file.size(), smafwriter::audioOverhead(track.title) + bytes);
            EXPECT_EQ(smafwriter::verify(file), "");
            ma3::Song song;
            std::string why;
            ASSERT_TRUE(ma3::parseSmaf(file.data(), file.size(), song, &why)) << why;
            ASSERT_EQ(song.waves.size(), 1u);
            EXPECT_EQ(song.waves.begin()->second.rate, rate);
            EXPECT_EQ(song.waves.begin()->second.samples.size(), 2 * bytes);
            // The wave sounds to its end, and the song ends with it (within a tick).
            const double ms = 2000.0 * double(bytes) / rate;
            EXPECT_GE(double(song.lengthMs), ms);
            EXPECT_LE(double(song.lengthMs), ms + 50);
        }
        smafwriter::AudioTrack tooLong;
        tooLong.rate = rate;
        // One byte more than the largest track is refused.
        tooLong.adpcm.assign(smafwriter::audioMaxSamples(rate) / 2 + 1, 0);
        EXPECT_THROW(smafwriter::buildAudio(tooLong), std::invalid_argument);
    }
    smafwriter::AudioTrack oddRate;
    // 16000 Hz is not among the stored rates, so it is refused.
    oddRate.rate = 16000;
    oddRate.adpcm.assign(10, 0);
    EXPECT_THROW(smafwriter::buildAudio(oddRate), std::invalid_argument);
}

// ---------------------------------------------------------------- MP3

TEST(AudioMp3, DecodesTheFileWithThePlatformsDecoder) {
    const Bytes file = readFile(dataPath("audio_tone.mp3"));
    ASSERT_FALSE(file.empty()) << dataPath("audio_tone.mp3");
    ASSERT_TRUE(convert::audio::looksLikeMp3(file.data(), file.size()));
    const auto pcm = convert::audio::readMp3(file.data(), file.size());
    EXPECT_EQ(pcm.rate, 22050);
    EXPECT_EQ(pcm.channels, 1);
    // 1.5 s of sound; decoders add up to a few frames of delay and padding.
    EXPECT_GT(pcm.seconds, 1.45);
    EXPECT_LT(pcm.seconds, 1.65);
    const std::size_t n = pcm.samples.size();
    // The first tone is measured in 10–40 % of the samples and the second in 60–90 %, clear of the
    // change between them.
    EXPECT_NEAR(zeroCrossingHz(pcm.samples, n / 10, n * 4 / 10, 22050), 440, 10);
    EXPECT_NEAR(zeroCrossingHz(pcm.samples, n * 6 / 10, n * 9 / 10, 22050), 880, 15);
    // RMS × √2 is the tone's amplitude, 0.5.
    EXPECT_NEAR(rms(pcm.samples, n / 10, n * 4 / 10) * std::sqrt(2.0), 0.5, 0.05);

    Options o;
    // 1.5 s at 22050 Hz is about 33000 samples, over 16 KB at two per byte; 11025 Hz halves that.
    o.budget = 16000;
    Report report;
    const Conversion conv = convertChecked(Kind::Mp3, file, o, &report);
    EXPECT_EQ(report.sampleRate, 11025);  // 22050 Hz would not fit
    EXPECT_EQ(report.source, Kind::Mp3);
}

// 12 s at 8 kbit/s (440 Hz, then 880 Hz from 6 s): a few KB of the file
// decode to more sound than a codec's output buffer sized from its bit rate
// holds; every bit of it is read, to the end.
TEST(AudioMp3, ALowBitRateFileIsReadToItsEnd) {
    const Bytes file = readFile(dataPath("audio_long_8k.mp3"));
    ASSERT_FALSE(file.empty()) << dataPath("audio_long_8k.mp3");
    const auto pcm = convert::audio::readMp3(file.data(), file.size());
    EXPECT_EQ(pcm.rate, 8000);
    EXPECT_GT(pcm.seconds, 11.95);
    EXPECT_LT(pcm.seconds, 12.4);
    const std::size_t n = pcm.samples.size();
    EXPECT_NEAR(zeroCrossingHz(pcm.samples, n / 10, n * 4 / 10, 8000), 440, 10);
    EXPECT_NEAR(zeroCrossingHz(pcm.samples, n * 6 / 10, n * 9 / 10, 8000), 880, 15);

    // A part near its end is there to convert.
    Options o;
    o.startSeconds = 10;
    o.lengthSeconds = 1.5;
    Report report;
    convertChecked(Kind::Mp3, file, o, &report);
    // The report's total length agrees with the decoder's, and the part from 10 s to 11.5 s lies
    // inside it.
    EXPECT_NEAR(report.totalSeconds, pcm.seconds, 0.01);
    EXPECT_NEAR(report.keptSeconds, 1.5, 0.05);
}

TEST(AudioMp3, OtherBytesAreNotTakenForMp3) {
    Bytes noise(20000);
    std::uint32_t x = 1;
    // Pseudo-random bytes taken from the top byte of the state; the seed fixes them.
    for (auto& b : noise) b = std::uint8_t((x = x * 1103515245u + 12345u) >> 24);
    const Bytes wavFile = wav(tone(440, 0.5, 8000), {8000, 1, 16});
    for (const Bytes* b : std::initializer_list<const Bytes*>{&noise, &wavFile}) {
        EXPECT_FALSE(convert::audio::looksLikeMp3(b->data(), b->size()));
        EXPECT_NE(errorOf(Kind::Mp3, *b).find("not an MP3 file"), std::string::npos);
    }
    // A file cut off after its first frames still gives what they hold.
    const Bytes file = readFile(dataPath("audio_tone.mp3"));
    // The first third of the file, cut wherever that falls in a frame.
    const Bytes head(file.begin(), file.begin() + std::ptrdiff_t(file.size() / 3));
    const auto pcm = convert::audio::readMp3(head.data(), head.size());
    EXPECT_GT(pcm.seconds, 0.3);
}

}  // namespace
