#include "audio/audio.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/adpcm.hpp"
#include "audio/mp3.hpp"
#include "audio/resample.hpp"
#include "audio/wav.hpp"
#include "smafwriter/audio_track.hpp"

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
constexpr double kQuietDb = 30;          // raised by more: a warning (a peak under about -30 dB)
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

namespace {

// Decodes the part of the file the budget (or the length asked) can keep.
Pcm decodeWindow(Kind kind, const std::uint8_t* data, std::size_t size, const Options& options,
                 std::size_t capacity) {
    // No more than the lowest allowed rate could hold.
    const int lowest = options.audioRate ? options.audioRate : std::max(options.audioMinRate, 1000);
    Window window;
    window.start = options.startSeconds;
    window.length = double(capacity) / lowest + kMarginSeconds;
    if (options.lengthSeconds > 0)
        window.length = std::min(window.length, options.lengthSeconds + kMarginSeconds);
    switch (kind) {
    case Kind::Wav: return readWav(data, size, window);
    case Kind::Mp3: return readMp3(data, size, window);
    default: throw Error("not a WAV or MP3 file");
    }
}

// A half cosine from full level down to 0 at the last sample.
void fadeOut(std::vector<float>& sound, std::size_t samples) {
    const std::size_t count = sound.size();
    for (std::size_t i = 0; i < samples; ++i)
        sound[count - samples + i] *= float(0.5 + 0.5 * std::cos(kPi * double(i + 1) / double(samples)));
}

void fadeIn(std::vector<float>& sound, std::size_t samples) {
    for (std::size_t i = 0; i < samples; ++i) sound[i] *= float(i) / float(samples);
}

// The sound scaled to kPeakLevel, as 16-bit samples; the gain in dB.
double normalise(const std::vector<float>& sound, std::vector<std::int16_t>& out) {
    float peak = 0;
    for (float v : sound) peak = std::max(peak, std::fabs(v));
    if (peak < kSilence) throw Error("the part asked for is silent");
    const double gain = kPeakLevel / peak;
    out.resize(sound.size());
    for (std::size_t i = 0; i < sound.size(); ++i)
        out[i] = std::int16_t(std::lrint(std::clamp(sound[i] * gain, -1.0, 32767.0 / 32768) * 32768));
    return 20 * std::log10(gain);
}

// What the owner should know of the source: samples that were no numbers,
// an MP3 file cut inside a frame, a very quiet sound raised a long way.
void warn(Kind kind, const std::uint8_t* data, std::size_t size, std::size_t silenced, double gainDb,
          Report& report) {
    if (silenced)
        report.actions.push_back("warning: " + std::to_string(silenced) +
                                 " samples were not numbers (NaN or infinite) or far beyond full scale: silenced");
    if (kind == Kind::Mp3 && endsInsideFrame(data, size))
        report.actions.push_back("warning: the MP3 file ends inside a frame (it was cut short): that frame is left out");
    if (gainDb > kQuietDb)
        report.actions.push_back("warning: the source is very quiet (its peak is " +
                                 number(kPeakLevel / std::pow(10.0, gainDb / 20), "%.4f") +
                                 " of full scale): raised by " + number(gainDb, "%+.1f") + " dB, its hiss with it");
}

}  // namespace

Conversion convert(Kind kind, const std::uint8_t* data, std::size_t size, const Options& options,
                   Report& report) {
    checkOptions(options);
    const std::size_t overhead = smafwriter::audioOverhead(options.title);
    if (options.budget < overhead + 64)
        throw Error("a budget of " + std::to_string(options.budget) + " bytes holds no sound");
    // Two samples a byte, whatever the rate.
    std::size_t capacity = (options.budget - overhead) * 2;

    Pcm pcm = decodeWindow(kind, data, size, options, capacity);
    report.source = kind;
    report.totalSeconds = pcm.seconds;
    if (options.startSeconds >= pcm.seconds)
        throw Error("the sound lasts " + formatSeconds(pcm.seconds) + ", so it cannot start at " +
                    formatSeconds(options.startSeconds));
    Conversion c;
    c.sourceRate = pcm.rate;
    c.sourceChannels = pcm.channels;
    if (pcm.channels > 1)
        report.actions.push_back("mixed " + (pcm.channels == 2 ? std::string("stereo") : std::to_string(pcm.channels) + " channels") + " to mono");

    // What is wanted: the length asked for, else the rest of the source.
    const double rest = pcm.seconds - options.startSeconds;
    const double wanted = options.lengthSeconds > 0 ? std::min(options.lengthSeconds, rest) : rest;
    const int rate = chooseRate(wanted, pcm.rate, capacity, options);
    capacity = std::min(capacity, smafwriter::audioMaxSamples(rate));
    if (rate != pcm.rate)
        report.actions.push_back("resampled from " + std::to_string(pcm.rate) + " Hz to " + std::to_string(rate) + " Hz");
    std::vector<float> sound = resample(pcm.samples, pcm.rate, rate);
    pcm.samples = {};

    std::size_t count = std::min<std::size_t>(sound.size(), std::size_t(std::llround(wanted * rate)));
    c.cutByBudget = count > capacity;
    count = std::min(count, capacity) & ~std::size_t(1);
    if (count == 0) throw Error("the part asked for holds no sound");
    sound.resize(count);
    if (c.cutByBudget) report.actions.push_back("cut after " + formatSeconds(double(count) / rate) + " to fit the budget");
    // Out where the kept part ends before the sound does, in where the
    // start cuts into it.
    if (c.cutByBudget || (options.lengthSeconds > 0 && options.lengthSeconds < rest &&
                           options.endFade != Options::EndFade::None)) {
        const std::size_t fade = std::min<std::size_t>(std::size_t(kFadeSeconds * rate), count / 4);
        fadeOut(sound, fade);
        c.fadeSeconds = double(fade) / rate;
        report.actions.push_back("faded out over " + formatSeconds(c.fadeSeconds) + " at the cut");
    }
    if (options.startSeconds > 0) fadeIn(sound, std::min<std::size_t>(std::size_t(kFadeInSeconds * rate), count / 4));
    c.gainDb = normalise(sound, c.encoded);
    report.actions.push_back("normalised by " + number(c.gainDb, "%+.1f") + " dB");
    warn(kind, data, size, pcm.silenced, c.gainDb, report);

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
