// Our drum kit against a General MIDI reference kit: every drum key
// (35..81) struck once, alone, at velocity 100 with a 100 ms note,
// converted and played by our engine at 22050 Hz, measured as
// convert/tests/drum_measure.py measures it: its level against the kick,
// its length (until it stays 20 dB under its peak), its spectral centre
// (the power-weighted mean frequency under a Hann window) and its energy
// against the kick's (a cymbal whose peak is right but which rings longer
// sits louder in a song). The reference rows are that script's --table
// output for fluidsynth with TimGM6mb.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <string>
#include <vector>

#include "convert.hpp"
#include "midi_fixture.hpp"
#include "song.hpp"
#include "synth.hpp"

namespace {

constexpr int kRate = 22050;
constexpr double kSpacing = 1.5, kFirst = 0.25, kNote = 0.1, kWindow = 0.005;
// Allowed: level within 5 dB, length and centre within 2x, energy within 2.5 dB.
constexpr double kLevelDb = 5.0, kRatio = 2.0, kEnergyDb = 2.5;

struct Strike {
    int key;
    double levelDb, lengthS, centreHz, energyDb;
};

// clang-format off
const Strike kReference[] = {
    {35, -0.5, 0.075, 64, 0.6},
    {36, 0.0, 0.070, 74, 0.0},
    {37, -4.5, 0.040, 2246, -10.1},
    {38, 0.7, 0.120, 1292, 0.0},
    {39, -6.0, 0.110, 1975, -6.4},
    {40, 0.9, 0.095, 1214, -1.7},
    {41, -3.7, 0.380, 92, 0.5},
    {42, -14.5, 0.065, 6541, -15.5},
    {43, -2.5, 0.340, 103, 1.0},
    {44, -12.3, 0.065, 6765, -13.7},
    {45, -2.2, 0.300, 115, 1.2},
    {46, -20.8, 0.750, 2759, -14.5},
    {47, -3.7, 0.275, 130, 0.4},
    {48, -3.8, 0.230, 157, -0.7},
    {49, -12.2, 1.050, 3939, -4.2},
    {50, -4.5, 0.215, 176, -1.7},
    {51, -19.2, 0.625, 4989, -18.2},
    {52, -7.0, 0.725, 2047, -3.8},
    {53, -21.7, 1.215, 1943, -15.5},
    {54, -7.2, 0.155, 6056, -7.2},
    {55, -12.7, 0.525, 5679, -6.5},
    {56, -3.5, 0.065, 717, -5.9},
    {57, -11.9, 0.935, 4245, -4.7},
    {58, -15.0, 1.100, 6018, -10.0},
    {59, -20.1, 0.550, 4933, -18.9},
    {60, -6.9, 0.060, 1242, -8.9},
    {61, -0.7, 0.040, 409, -4.9},
    {62, -2.9, 0.020, 815, -9.5},
    {63, -3.8, 0.135, 336, -3.2},
    {64, 0.1, 0.115, 209, -0.6},
    {65, -2.4, 0.160, 843, -2.4},
    {66, 1.4, 0.150, 423, -0.7},
    {67, -7.6, 0.100, 3963, -8.5},
    {68, -7.9, 0.130, 3006, -7.3},
    {69, -10.2, 0.060, 6214, -9.5},
    {70, -7.6, 0.030, 8562, -13.3},
    {71, -2.5, 0.165, 2377, -0.4},
    {72, -4.8, 0.205, 2003, -0.8},
    {73, -7.0, 0.050, 4785, -7.8},
    {74, -10.1, 0.275, 5032, -9.3},
    {75, -2.4, 0.025, 2229, -8.2},
    {76, -1.6, 0.035, 956, -6.6},
    {77, -1.9, 0.045, 720, -5.1},
    {78, -3.9, 0.135, 1085, -1.1},
    {79, -5.6, 0.155, 387, -1.9},
    {80, -17.4, 0.050, 8509, -20.7},
    {81, -17.0, 0.640, 6461, -10.0},
};
// clang-format on

// The kit: each key once, kSpacing apart, and a last kick that keeps the
// song going while the one before rings (not measured). 960 ticks a second.
midifix::Bytes kitMidi() {
    std::vector<midifix::Bytes> ev;
    std::uint32_t prev = 0;
    auto at = [&](double s, std::initializer_list<std::uint8_t> b) {
        const auto t = std::uint32_t(std::lround(s * 960));
        ev.push_back(midifix::ev(t - prev, b));
        prev = t;
    };
    int i = 0;
    for (const Strike& r : kReference) {
        const double on = kFirst + i++ * kSpacing;
        at(on, {0x99, std::uint8_t(r.key), 100});
        at(on + kNote, {0x89, std::uint8_t(r.key), 0});
    }
    at(kFirst + i * kSpacing, {0x99, 35, 100});
    at(kFirst + i * kSpacing + kNote, {0x89, 35, 0});
    midifix::Bytes body;
    for (const auto& e : ev) body.insert(body.end(), e.begin(), e.end());
    midifix::Bytes t{'M', 'T', 'r', 'k'};
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    midifix::be(t, std::uint32_t(body.size()), 4);
    t.insert(t.end(), body.begin(), body.end());
    midifix::Bytes f{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0};
    f.insert(f.end(), t.begin(), t.end());
    return f;
}

void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / double(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (std::size_t k = 0; k < len / 2; ++k, wk *= w) {
                const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

Strike measure(int key, const std::vector<double>& x) {
    const std::size_t w = std::size_t(kWindow * kRate), n = x.size() / w;
    std::vector<double> db(n);
    for (std::size_t i = 0; i < n; ++i) {
        double s = 0;
        for (std::size_t k = 0; k < w; ++k) s += x[i * w + k] * x[i * w + k];
        db[i] = 10 * std::log10(s / double(w) + 1e-20);
    }
    const std::size_t peak = std::size_t(std::max_element(db.begin(), db.end()) - db.begin());
    std::size_t start = 0, last = 0;
    while (db[start] <= db[peak] - 40) ++start;
    for (std::size_t i = 0; i < n; ++i)
        if (db[i] > db[peak] - 20) last = i;
    const std::size_t a = start * w, len = (last + 1) * w - a;
    std::size_t size = 512;
    while (size < len) size <<= 1;
    std::vector<std::complex<double>> spec(size);
    for (std::size_t i = 0; i < len; ++i) spec[i] = x[a + i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(len)));
    fft(spec);
    double p = 0, pf = 0;
    for (std::size_t k = 0; k <= size / 2; ++k) {
        p += std::norm(spec[k]);
        pf += std::norm(spec[k]) * double(k) * kRate / double(size);
    }
    double energy = 0;
    for (double v : x) energy += v * v;
    return {key, db[peak], double(last + 1 - start) * kWindow, pf / (p + 1e-20), 10 * std::log10(energy + 1e-20)};
}

// Every key measured once, levels against the kick (key 36).
const std::map<int, Strike>& ourKit() {
    static const std::map<int, Strike> kit = [] {
        convert::Result r = convert::convertBytes("kit.mid", kitMidi(), {});
        ma3::Song song;
        std::string why;
        EXPECT_TRUE(ma3::parseSmaf(r.smaf.data(), r.smaf.size(), song, &why)) << why;
        ma3::Synth synth(song, kRate);
        std::vector<std::int16_t> pcm(std::size_t(synth.totalFrames()));
        pcm.resize(synth.render(pcm.data(), pcm.size()));
        std::map<int, Strike> out;
        int i = 0;
        for (const Strike& ref : kReference) {
            const auto a = std::size_t((kFirst + i++ * kSpacing) * kRate);
            const std::size_t b = std::min(pcm.size(), a + std::size_t((kSpacing - 0.05) * kRate));
            std::vector<double> x;
            for (std::size_t k = a; k < b; ++k) x.push_back(pcm[k] / 32768.0);
            out[ref.key] = measure(ref.key, x);
        }
        const double kick = out[36].levelDb, kickEnergy = out[36].energyDb;
        for (auto& [key, s] : out) {
            s.levelDb -= kick;
            s.energyDb -= kickEnergy;
        }
        return out;
    }();
    return kit;
}

TEST(DrumKit, EveryKeyNearTheReferenceKit) {
    for (const Strike& ref : kReference) {
        const Strike& ours = ourKit().at(ref.key);
        SCOPED_TRACE("drum key " + std::to_string(ref.key));
        EXPECT_NEAR(ours.levelDb, ref.levelDb, kLevelDb) << "level against the kick, dB";
        EXPECT_LE(std::fabs(std::log2(ours.lengthS / ref.lengthS)), std::log2(kRatio))
            << "length " << ours.lengthS << " s, reference " << ref.lengthS << " s";
        EXPECT_LE(std::fabs(std::log2(ours.centreHz / ref.centreHz)), std::log2(kRatio))
            << "centre " << ours.centreHz << " Hz, reference " << ref.centreHz << " Hz";
        EXPECT_NEAR(ours.energyDb, ref.energyDb, kEnergyDb) << "energy against the kick's, dB";
    }
}

// Hi-hats, cymbals and ride sit 12 dB or more under both kick and snare,
// and no more than 24 dB (the reference kit has them 12-22 dB under).
TEST(DrumKit, CymbalsSitUnderKickAndSnare) {
    const double snare = ourKit().at(38).levelDb;
    for (int key : {42, 44, 46, 49, 51, 55, 57, 59}) {
        SCOPED_TRACE("drum key " + std::to_string(key));
        const double level = ourKit().at(key).levelDb;
        EXPECT_LE(level, std::min(0.0, snare) - 12);
        EXPECT_GE(level, std::max(0.0, snare) - 24);
    }
}

}  // namespace
