#include "audio/audio.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/adpcm.hpp"
#include "audio/mp3.hpp"
#include "audio/resample.hpp"
#include "audio/wav.hpp"
#include "smafwriter/audio.hpp"

namespace convert::audio {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFadeInSeconds = 0.01;  // where the start cuts into the sound
constexpr double kSilence = 1e-4;        // peak below this (-80 dB) is no sound
// Decoded beyond what the budget can hold, so the filter has its tail.
constexpr double kMarginSeconds = 0.05;

bool isTrackRate(int rate) {
    return std::find(std::begin(smafwriter::kAudioRates), std::end(smafwriter::kAudioRates), rate) !=
           std::end(smafwriter::kAudioRates);
}

std::string ratesText() {
    std::string text;
    for (int r : smafwriter::kAudioRates) text += (text.empty() ? "" : ", ") + std::to_string(r);
    return text;
}

void checkOptions(const Options& o) {
    if (!(o.start >= 0) || !(o.length >= 0) || o.start > 1e6 || o.length > 1e6)
        throw AudioError("the start and length must be seconds, 0 or more");
    if (o.rate && !isTrackRate(o.rate))
        throw AudioError("a rate of " + std::to_string(o.rate) + " Hz cannot be stored; the rates are " +
                         ratesText() + " Hz");
    if (!isTrackRate(o.minRate))
        throw AudioError("a lowest rate of " + std::to_string(o.minRate) +
                         " Hz cannot be stored; the rates are " + ratesText() + " Hz");
}

// Rates the choice may take, lowest first.
std::vector<int> allowedRates(int sourceRate, const Options& o) {
    if (o.rate) return {o.rate};
    std::vector<int> rates;
    for (int r : smafwriter::kAudioRates) {
        if (r < o.minRate) continue;
        rates.push_back(r);
        if (r >= sourceRate) break;  // a higher rate adds nothing the source has
    }
    return rates;
}

std::string thousands(std::size_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

int chooseRate(double seconds, int sourceRate, std::size_t capacity, const Options& options) {
    const std::vector<int> rates = allowedRates(sourceRate, options);
    for (auto r = rates.rbegin(); r != rates.rend(); ++r)
        if (std::ceil(seconds * *r) <= double(capacity)) return *r;
    return rates.front();
}

bool isAudioFile(const std::uint8_t* data, std::size_t size) {
    return looksLikeWav(data, size) || looksLikeMp3(data, size);
}

Result convertAudio(const std::uint8_t* data, std::size_t size, const Options& options) {
    checkOptions(options);
    const std::size_t overhead = smafwriter::audioOverhead(options.title);
    if (options.budget < overhead + 64)
        throw AudioError("a budget of " + thousands(options.budget) + " bytes holds no sound");
    // Two samples a byte, whatever the rate; an even count fills whole bytes.
    std::size_t capacity = (options.budget - overhead) * 2;

    // Decode no more than the lowest rate could hold.
    const int lowest = options.rate ? options.rate : options.minRate;
    Window window;
    window.start = options.start;
    window.length = double(capacity) / lowest + kMarginSeconds;
    if (options.length > 0) window.length = std::min(window.length, options.length + kMarginSeconds);

    Result result;
    Pcm pcm;
    if (looksLikeWav(data, size)) {
        result.source = "WAV";
        pcm = readWav(data, size, window);
    } else if (looksLikeMp3(data, size)) {
        result.source = "MP3";
        pcm = readMp3(data, size, window);
    } else {
        throw AudioError("not a WAV or MP3 file");
    }
    result.sourceRate = pcm.rate;
    result.sourceChannels = pcm.channels;
    result.sourceSeconds = pcm.seconds;
    if (options.start >= pcm.seconds)
        throw AudioError("the sound lasts " + formatSeconds(pcm.seconds) + ", so it cannot start at " +
                         formatSeconds(options.start));

    // What is wanted: the length asked for, else the rest of the source.
    const double rest = pcm.seconds - options.start;
    const double wanted = options.length > 0 ? std::min(options.length, rest) : rest;
    const int rate = chooseRate(wanted, pcm.rate, capacity, options);
    capacity = std::min(capacity, smafwriter::audioMaxSamples(rate));

    std::vector<float> sound = resample(pcm.samples, pcm.rate, rate);
    pcm.samples = {};
    std::size_t count = std::min<std::size_t>(sound.size(), std::size_t(std::llround(wanted * rate)));
    result.cutByBudget = count > capacity;
    count = std::min(count, capacity) & ~std::size_t(1);
    if (count == 0) throw AudioError("the part asked for holds no sound");
    sound.resize(count);

    // Fades: out where the kept part ends before the source does, in where
    // it starts inside the sound.
    if (result.cutByBudget || (options.length > 0 && options.length < rest)) {
        const std::size_t fade = std::min<std::size_t>(std::size_t(kFadeSeconds * rate), count / 4);
        for (std::size_t i = 0; i < fade; ++i)  // a half cosine, down to 0 at the last sample
            sound[count - fade + i] *= float(0.5 + 0.5 * std::cos(kPi * double(i + 1) / double(fade)));
        result.fadeSeconds = double(fade) / rate;
    }
    if (options.start > 0) {
        const std::size_t fade = std::min<std::size_t>(std::size_t(kFadeInSeconds * rate), count / 4);
        for (std::size_t i = 0; i < fade; ++i) sound[i] *= float(i) / float(fade);
    }

    float peak = 0;
    for (float v : sound) peak = std::max(peak, std::fabs(v));
    if (peak < kSilence) throw AudioError("the part asked for is silent");
    const double gain = kPeakLevel / peak;
    result.gainDb = 20 * std::log10(gain);
    result.encoded.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        result.encoded[i] = std::int16_t(std::lrint(std::clamp(sound[i] * gain, -1.0, 32767.0 / 32768) * 32768));

    smafwriter::AudioTrack track;
    track.title = options.title;
    track.rate = rate;
    track.adpcm = encodeAdpcm(result.encoded.data(), count);
    result.file = smafwriter::buildAudio(track);
    result.rate = rate;
    result.keptSeconds = double(count) / rate;
    return result;
}

std::string Result::summary() const {
    char line[256];
    std::string text;
    std::snprintf(line, sizeof line, "%s, %d Hz, %s: %s of sound\n", source.c_str(), sourceRate,
                  sourceChannels == 1 ? "mono" : sourceChannels == 2 ? "stereo" : "multichannel",
                  formatSeconds(sourceSeconds).c_str());
    text += line;
    std::snprintf(line, sizeof line, "kept %s at %d Hz (4-bit ADPCM, mono)%s\n",
                  formatSeconds(keptSeconds).c_str(), rate,
                  cutByBudget ? ", cut to fit the budget" : "");
    text += line;
    if (fadeSeconds > 0) {
        std::snprintf(line, sizeof line, "faded out over the last %s\n", formatSeconds(fadeSeconds).c_str());
        text += line;
    }
    std::snprintf(line, sizeof line, "normalised by %+.1f dB; %s bytes written\n", gainDb,
                  thousands(file.size()).c_str());
    text += line;
    return text;
}

}  // namespace convert::audio
