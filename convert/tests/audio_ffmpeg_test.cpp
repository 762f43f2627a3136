// Our ADPCM audio tracks against an independent decoder: ffmpeg decodes each
// file (its SMAF demuxer and its Yamaha ADPCM decoder); its samples must
// follow what the encoder was given (correlation 0.99 or better), and the
// engine's own decode of the same file must match ffmpeg's sample for
// sample. The engine's render at the file's rate is the same sound through
// the player's levels.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "audio/audio.hpp"
#include "audio_fixture.hpp"
#include "smafwriter/smafwriter.hpp"
#include "song.hpp"
#include "synth.hpp"

namespace {

using namespace audiotest;
using convert::Kind;
using convert::Options;
using convert::Report;

// ffmpeg's decode of a .mmf file as 16-bit samples.
std::vector<std::int16_t> ffmpegDecode(const Bytes& smaf, std::string& error) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("audio_ffmpeg_test_" + std::to_string(getpid()) + ".mmf");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(smaf.data()), std::streamsize(smaf.size()));
    // Its messages, if any, go to the test's own error output.
    const std::string command = std::string(FFMPEG_PROGRAM) + " -nostdin -v error -f mmf -i '" + path.string() +
                                "' -f s16le -acodec pcm_s16le -";
    std::vector<std::int16_t> samples;
    if (FILE* p = popen(command.c_str(), "r")) {
        std::int16_t buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 2, 4096, p)) > 0) samples.insert(samples.end(), buffer, buffer + n);
        if (pclose(p) != 0) error = "ffmpeg failed";
    } else {
        error = "cannot run ffmpeg";
    }
    std::filesystem::remove(path);
    return samples;
}

TEST(AudioFfmpeg, IndependentDecoderHearsWhatTheEncoderWasGiven) {
    ASSERT_TRUE(std::filesystem::exists(FFMPEG_PROGRAM))
        << "ffmpeg is not installed (scripts/setup.sh installs it)";
    std::vector<float> chords = music(6, 44100);
    std::vector<float> mono48(std::size_t(6 * 48000));
    {
        const auto m = music(6, 48000);
        for (std::size_t i = 0; i < mono48.size(); ++i) mono48[i] = m[2 * i] * 0.3f;  // a quiet one
    }
    struct Case {
        const char* name;
        Bytes file;
        std::size_t budget;
        int rate;
    } cases[] = {
        {"music, 44100 Hz stereo, 20 KB (cut)", wav(chords, {44100, 2, 16}), 20000, 8000},
        {"music, 44100 Hz stereo, 64 KB", wav(chords, {44100, 2, 16}), 65536, 11025},
        {"music, 44100 Hz stereo 24-bit, 100 KB", wav(chords, {44100, 2, 24}), 100000, 22050},
        {"quiet music, 48000 Hz mono, 200 KB", wav(mono48, {48000, 1, 16}), 200000, 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options o;
        o.budget = c.budget;
        Report report;
        const auto conv = convert::audio::convert(Kind::Wav, c.file.data(), c.file.size(), o, report);
        ASSERT_EQ(report.sampleRate, c.rate);
        ASSERT_EQ(smafwriter::verify(conv.smaf), "");

        std::string error;
        const std::vector<std::int16_t> decoded = ffmpegDecode(conv.smaf, error);
        ASSERT_EQ(error, "");
        ASSERT_EQ(decoded.size(), conv.encoded.size());
        const double corr = correlation(decoded, conv.encoded);
        EXPECT_GE(corr, 0.99);

        // The engine's decode of the file, as its parser hands it to the player.
        ma3::Song song;
        ASSERT_TRUE(ma3::parseSmaf(conv.smaf.data(), conv.smaf.size(), song));
        ASSERT_EQ(song.waves.size(), 1u);
        const ma3::Wave& wave = song.waves.begin()->second;
        EXPECT_EQ(wave.rate, c.rate);
        ASSERT_EQ(wave.samples.size(), decoded.size());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < decoded.size(); ++i) differ += wave.samples[i] != decoded[i];
        EXPECT_EQ(differ, 0u);

        // The engine's render at the file's own rate differs from the decode
        // in three ways only: the player's master level (100/127), its
        // 10 Hz DC-blocking filter, and its last sample (the interpolator
        // needs a successor) plus the silence to the end of the last tick.
        // ffmpeg's samples taken through the same level and filter give the
        // render to within rounding.
        ma3::Synth synth(song, c.rate);
        std::vector<std::int16_t> rendered(std::size_t(synth.totalFrames()));
        rendered.resize(synth.render(rendered.data(), rendered.size()));
        ASSERT_GE(rendered.size(), decoded.size());
        const double renderCorr = correlation(rendered, decoded);
        const float level = 100.0f / 127.0f, pole = 1.0f - float(2 * kPi * 10.0 / c.rate);
        float in = 0, out = 0;
        int worst = 0;
        for (std::size_t i = 0; i + 1 < decoded.size(); ++i) {
            const float x = level * float(decoded[i]) / 32768.0f;
            out = x - in + pole * out;
            in = x;
            worst = std::max(worst, std::abs(int(std::lrint(out * 32767.0f)) - rendered[i]));
        }
        EXPECT_LE(worst, 1);
        std::printf("%-40s %5d Hz %7zu samples: ffmpeg vs input r=%.5f; engine decode vs ffmpeg: %zu differ; "
                    "render vs ffmpeg r=%.5f, within %d after level and DC filter\n",
                    c.name, c.rate, decoded.size(), corr, differ, renderCorr, worst);
    }
}

}  // namespace
