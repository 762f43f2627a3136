#include "audio/resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace convert::audio {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPassEdge = 0.85;  // of the lower half-rate
constexpr double kAttenuationDb = 75;
// Rates whose ratio needs more phases than this (or a table larger than
// kMaxTable) take the kernel from a finely sampled table instead.
constexpr std::int64_t kMaxPhases = 4096;
constexpr std::int64_t kMaxTable = 4 << 20;
constexpr int kFinePhases = 512;  // kernel table entries per input sample then

// Zeroth-order modified Bessel function of the first kind, by its series.
double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-12) break;
    }
    return sum;
}

// The low-pass: a Kaiser-windowed sinc over [-half, half] input samples.
class Kernel {
public:
    Kernel(int inRate, int outRate) {
        // Frequencies in cycles per input sample.
        const double nyquist = 0.5 * std::min(inRate, outRate) / inRate;
        const double transition = (1 - kPassEdge) * nyquist;
        cutoff_ = nyquist - transition / 2;
        // Kaiser's estimates of the window's shape and the filter's length.
        beta_ = 0.1102 * (kAttenuationDb - 8.7);
        half_ = int(std::ceil((kAttenuationDb - 8) / (2.285 * 2 * kPi * transition) / 2)) + 1;
        i0beta_ = besselI0(beta_);
    }
    int half() const { return half_; }
    double operator()(double t) const {
        const double r = t / half_;
        if (std::fabs(r) >= 1) return 0;
        const double x = 2 * kPi * cutoff_ * t;
        const double sinc = std::fabs(x) < 1e-12 ? 1 : std::sin(x) / x;
        return 2 * cutoff_ * sinc * besselI0(beta_ * std::sqrt(1 - r * r)) / i0beta_;
    }

private:
    double cutoff_, beta_, i0beta_;
    int half_;
};

// Sum of in[k] * w[k - first] over the k of [first, first + taps) inside
// the input; four partial sums let the compiler keep them in registers.
float dot(const std::vector<float>& in, std::int64_t first, const float* w, int taps) {
    const std::int64_t n = std::int64_t(in.size());
    if (first >= 0 && first + taps <= n) {
        const float* x = in.data() + first;
        float a = 0, b = 0, c = 0, d = 0;
        int k = 0;
        for (; k + 4 <= taps; k += 4) {
            a += x[k] * w[k];
            b += x[k + 1] * w[k + 1];
            c += x[k + 2] * w[k + 2];
            d += x[k + 3] * w[k + 3];
        }
        for (; k < taps; ++k) a += x[k] * w[k];
        return (a + b) + (c + d);
    }
    float sum = 0;  // at the ends: what lies outside is silence
    for (int k = 0; k < taps; ++k)
        if (first + k >= 0 && first + k < n) sum += in[std::size_t(first + k)] * w[k];
    return sum;
}

}  // namespace

std::vector<float> resample(const std::vector<float>& in, int inRate, int outRate) {
    if (inRate == outRate || in.empty()) return in;
    const Kernel kernel(inRate, outRate);
    const int half = kernel.half(), taps = 2 * half;
    const std::size_t outCount = std::size_t(std::uint64_t(in.size()) * unsigned(outRate) / unsigned(inRate));
    std::vector<float> out(outCount);

    // Output sample j lies at input position j * inRate / outRate, which in
    // lowest terms is j * step / phases: input sample `whole` plus
    // `phase` / phases. The taps are the input samples whole - half + 1 ..
    // whole + half.
    const std::int64_t g = std::gcd(inRate, outRate);
    const std::int64_t phases = outRate / g, step = inRate / g;
    if (phases <= kMaxPhases && phases * taps <= kMaxTable) {
        // One set of weights for each phase, computed once.
        std::vector<float> weights(std::size_t(phases * taps));
        for (std::int64_t p = 0; p < phases; ++p)
            for (int k = 0; k < taps; ++k)
                weights[std::size_t(p * taps + k)] = float(kernel(double(half - 1 - k) + double(p) / double(phases)));
        for (std::size_t j = 0; j < outCount; ++j) {
            const std::int64_t pos = std::int64_t(j) * step;
            const std::int64_t whole = pos / phases, phase = pos % phases;
            out[j] = dot(in, whole - half + 1, &weights[std::size_t(phase * taps)], taps);
        }
        return out;
    }

    // Any other ratio: the kernel sampled finely, interpolated between
    // neighbouring entries for each output sample's own offset.
    std::vector<float> table(std::size_t(taps) * kFinePhases + 2);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = float(kernel(double(i) / kFinePhases - half));
    std::vector<float> w(std::size_t(taps), 0.0f);
    for (std::size_t j = 0; j < outCount; ++j) {
        const std::int64_t pos = std::int64_t(j) * step;
        const std::int64_t whole = pos / phases;
        const double frac = double(pos % phases) / double(phases);
        for (int k = 0; k < taps; ++k) {
            const double at = (double(half - 1 - k) + frac + half) * kFinePhases;
            const std::size_t i = std::size_t(at);
            const float f = float(at - double(i));
            w[std::size_t(k)] = table[i] + f * (table[i + 1] - table[i]);
        }
        out[j] = dot(in, whole - half + 1, w.data(), taps);
    }
    return out;
}

}  // namespace convert::audio
