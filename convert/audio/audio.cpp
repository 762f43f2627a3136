#include "audio/audio.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/adpcm.hpp"
#include "audio/mp3.hpp"
#include "audio/resample.hpp"
#include "audio/wav.hpp"
#include "smafwriter/audio.hpp"

namespace convert {

std::vector<std::uint8_t> convertAudio(Kind kind, const std::vector<std::uint8_t>& data,
                                       const Options& options, Report& report) {
    return audio::convert(kind, data.data(), data.size(), options, report).smaf;
}

namespace audio {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFadeInSeconds = 0.01;  // where the start cuts into the sound
constexpr double kSilence = 1e-4;        // a peak below this (-80 dB) is no sound
// Decoded beyond what the budget can hold, so the filter has its tail.
constexpr double kMarginSeconds = 0.05;

bool isTrackRate(int rate) {
    return std::find(std::begin(smafwriter::kAudioRates), std::end(smafwriter::kAudioRates), rate) !=
           std::end(smafwriter::kAudioRates);
}

std::string ratesText() {
    std::string text;
    for (int r : smafwriter::kAudioRates) text += (text.empty() ? "" : ", ") + std::to_string(r);
    return text + " Hz";
}

void checkOptions(const Options& o) {
    if (!(o.startSeconds >= 0) || !(o.lengthSeconds >= 0) || o.startSeconds > 1e6 || o.lengthSeconds > 1e6)
        throw Error("the start and the length must be seconds, 0 or more");
    if (o.audioRate && !isTrackRate(o.audioRate))
        throw Error("a rate of " + std::to_string(o.audioRate) + " Hz cannot be stored; the rates are " +
                    ratesText());
}

// Rates the choice may take, lowest first.
std::vector<int> allowedRates(int sourceRate, const Options& o) {
    if (o.audioRate) return {o.audioRate};
    std::vector<int> rates;
    for (int r : smafwriter::kAudioRates) {
        if (r < o.audioMinRate) continue;
        rates.push_back(r);
        if (r >= sourceRate) break;  // a higher rate adds nothing the source has
    }
    if (rates.empty())
        throw Error("no rate of " + std::to_string(o.audioMinRate) + " Hz or more can be stored; the rates are " +
                    ratesText());
    return rates;
}

std::string number(double v, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

}  // namespace

int chooseRate(double seconds, int sourceRate, std::size_t capacity, const Options& options) {
    const std::vector<int> rates = allowedRates(sourceRate, options);
    for (auto r = rates.rbegin(); r != rates.rend(); ++r)
        if (std::ceil(seconds * *r - 1e-9) <= double(capacity)) return *r;
    return rates.front();
}

Conversion convert(Kind kind, const std::uint8_t* data, std::size_t size, const Options& options,
                   Report& report) {
    checkOptions(options);
    const std::size_t overhead = smafwriter::audioOverhead(options.title);
    if (options.budget < overhead + 64)
        throw Error("a budget of " + std::to_string(options.budget) + " bytes holds no sound");
    // Two samples a byte, whatever the rate.
    std::size_t capacity = (options.budget - overhead) * 2;

    // Decode no more than the lowest rate could hold.
    const int lowest = options.audioRate ? options.audioRate : std::max(options.audioMinRate, 1000);
    Window window;
    window.start = options.startSeconds;
    window.length = double(capacity) / lowest + kMarginSeconds;
    if (options.lengthSeconds > 0)
        window.length = std::min(window.length, options.lengthSeconds + kMarginSeconds);

    Pcm pcm;
    switch (kind) {
    case Kind::Wav: pcm = readWav(data, size, window); break;
    case Kind::Mp3: pcm = readMp3(data, size, window); break;
    default: throw Error("not a WAV or MP3 file");
    }
    report.source = kind;
    report.totalSeconds = pcm.seconds;
    if (options.startSeconds >= pcm.seconds)
        throw Error("the sound lasts " + formatSeconds(pcm.seconds) + ", so it cannot start at " +
                    formatSeconds(options.startSeconds));

    Conversion c;
    c.sourceRate = pcm.rate;
    c.sourceChannels = pcm.channels;
    if (pcm.channels > 1) report.actions.push_back("mixed " + std::string(pcm.channels == 2 ? "stereo" : std::to_string(pcm.channels) + " channels") + " to mono");

    // What is wanted: the length asked for, else the rest of the source.
    const double rest = pcm.seconds - options.startSeconds;
    const double wanted = options.lengthSeconds > 0 ? std::min(options.lengthSeconds, rest) : rest;
    const int rate = chooseRate(wanted, pcm.rate, capacity, options);
    capacity = std::min(capacity, smafwriter::audioMaxSamples(rate));
    if (rate != pcm.rate)
        report.actions.push_back("resampled from " + std::to_string(pcm.rate) + " Hz to " +
                                 std::to_string(rate) + " Hz");

    std::vector<float> sound = resample(pcm.samples, pcm.rate, rate);
    pcm.samples = {};
    std::size_t count = std::min<std::size_t>(sound.size(), std::size_t(std::llround(wanted * rate)));
    c.cutByBudget = count > capacity;
    count = std::min(count, capacity) & ~std::size_t(1);
    if (count == 0) throw Error("the part asked for holds no sound");
    sound.resize(count);
    if (c.cutByBudget)
        report.actions.push_back("cut after " + formatSeconds(double(count) / rate) + " to fit the budget");

    // Fades: out where the kept part ends before the source does, in where
    // the start cuts into the sound.
    if (c.cutByBudget || (options.lengthSeconds > 0 && options.lengthSeconds < rest)) {
        const std::size_t fade = std::min<std::size_t>(std::size_t(kFadeSeconds * rate), count / 4);
        for (std::size_t i = 0; i < fade; ++i)  // a half cosine, down to 0 at the last sample
            sound[count - fade + i] *= float(0.5 + 0.5 * std::cos(kPi * double(i + 1) / double(fade)));
        c.fadeSeconds = double(fade) / rate;
        report.actions.push_back("faded out over " + formatSeconds(c.fadeSeconds) + " at the cut");
    }
    if (options.startSeconds > 0) {
        const std::size_t fade = std::min<std::size_t>(std::size_t(kFadeInSeconds * rate), count / 4);
        for (std::size_t i = 0; i < fade; ++i) sound[i] *= float(i) / float(fade);
    }

    float peak = 0;
    for (float v : sound) peak = std::max(peak, std::fabs(v));
    if (peak < kSilence) throw Error("the part asked for is silent");
    const double gain = kPeakLevel / peak;
    c.gainDb = 20 * std::log10(gain);
    report.actions.push_back("normalised by " + number(c.gainDb, "%+.1f") + " dB");
    c.encoded.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        c.encoded[i] = std::int16_t(std::lrint(std::clamp(sound[i] * gain, -1.0, 32767.0 / 32768) * 32768));

    smafwriter::AudioTrack track;
    track.title = options.title;
    track.rate = rate;
    track.adpcm = encodeAdpcm(c.encoded.data(), count);
    c.smaf = smafwriter::buildAudio(track);
    report.sampleRate = rate;
    report.keptSeconds = double(count) / rate;
    return c;
}

}  // namespace audio
}  // namespace convert
