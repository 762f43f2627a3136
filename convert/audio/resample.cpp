#include "audio/resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace convert::audio {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPassEdge = 0.85;  // of the lower half-rate
constexpr double kAttenuationDb = 75;
constexpr int kPhases = 512;        // kernel table entries per input sample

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

}  // namespace

std::vector<float> resample(const std::vector<float>& in, int inRate, int outRate) {
    if (inRate == outRate || in.empty()) return in;
    // Frequencies in cycles per input sample.
    const double nyquist = 0.5 * std::min(inRate, outRate) / inRate;
    const double transition = (1 - kPassEdge) * nyquist;
    const double cutoff = nyquist - transition / 2;
    // Kaiser's estimates of the window's shape and the filter's length.
    const double beta = 0.1102 * (kAttenuationDb - 8.7);
    const int half = int(std::ceil((kAttenuationDb - 8) / (2.285 * 2 * kPi * transition) / 2)) + 1;
    const double gain = 2 * cutoff;

    // The kernel at kPhases points per input sample over [-half, half], plus
    // one entry so that interpolation at the last point stays inside.
    std::vector<float> kernel(std::size_t(2 * half * kPhases + 2));
    const double i0beta = besselI0(beta);
    for (std::size_t i = 0; i < kernel.size(); ++i) {
        const double t = double(i) / kPhases - half;
        const double r = t / half;
        if (std::fabs(r) > 1) continue;
        const double x = 2 * kPi * cutoff * t;
        const double sinc = std::fabs(x) < 1e-12 ? 1 : std::sin(x) / x;
        kernel[i] = float(gain * sinc * besselI0(beta * std::sqrt(1 - r * r)) / i0beta);
    }

    const std::size_t outCount = std::size_t(std::uint64_t(in.size()) * unsigned(outRate) / unsigned(inRate));
    std::vector<float> out(outCount);
    const std::int64_t n = std::int64_t(in.size());
    for (std::size_t j = 0; j < outCount; ++j) {
        // Output sample j lies at input position j * inRate / outRate,
        // kept exact as an integer part and a remainder.
        const std::uint64_t num = std::uint64_t(j) * unsigned(inRate);
        const std::int64_t whole = std::int64_t(num / unsigned(outRate));
        const double frac = double(num % unsigned(outRate)) / outRate;
        // Input sample k weighs kernel(pos - k); its table index, for the
        // first k, and the step between neighbours (one input sample).
        const std::int64_t kFirst = std::max<std::int64_t>(0, whole - half + 1);
        const std::int64_t kLast = std::min<std::int64_t>(n - 1, whole + half);
        const double first = (double(whole - kFirst) + frac + half) * kPhases;
        std::int64_t index = std::int64_t(first);
        const float f = float(first - double(index));
        double acc = 0;
        for (std::int64_t k = kFirst; k <= kLast; ++k, index -= kPhases) {
            if (index < 0) break;
            const float w = kernel[std::size_t(index)] + f * (kernel[std::size_t(index) + 1] - kernel[std::size_t(index)]);
            acc += double(w) * in[std::size_t(k)];
        }
        out[j] = float(acc);
    }
    return out;
}

}  // namespace convert::audio
