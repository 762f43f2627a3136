/*
 * Turns a song's bytes into drawing data for the part window, read by the converter's readers that
 * convert::sniff selects. A MIDI file gives roll notes, a note density in each of kColumns spans
 * scaled so the busiest span is 1, and bar lines that start at 0. A WAV or MP3 recording gives the
 * peak level of each span. spanOf maps samples to spans, and levelAt maps spans onto the window's
 * pixels.
 */
#include "part/strip.hpp"

#include <algorithm>
#include <cmath>

#include "audio/mp3.hpp"
#include "audio/wav.hpp"
#include "convert.hpp"
#include "midi/midi.hpp"

namespace part {

namespace {

constexpr int kDrumChannel = 9;

Strip midiStrip(const std::vector<std::uint8_t>& bytes) {
    const convert::MidiSong song = convert::readMidi(bytes.data(), bytes.size());
    if (song.notes.empty()) throw convert::Error("the MIDI file has no notes");
    Strip s;
    s.kind = SongKind::Midi;
    s.kindName = "MIDI";
    s.seconds = song.lengthMs / 1000.0;
    int low = 127, high = 0;
    s.density.assign(kColumns, 0.0f);
    for (const convert::MidiNote& n : song.notes) {
        // Each note lasts at least 1 ms, so even a zero-length note has width on the roll and
        // lands in a density span.
        RollNote r{n.onMs / 1000.0, std::max(n.offMs, n.onMs + 1) / 1000.0, n.key, n.channel == kDrumChannel};
        if (!r.drum) {
            low = std::min(low, r.key);
            high = std::max(high, r.key);
        }
        s.notes.push_back(r);
        // A song of zero length gets no density, since placing a note in a span divides by its
        // length.
        if (s.seconds <= 0) continue;
        // Every span the note sounds in counts it once.
        const auto first = static_cast<std::size_t>(r.on / s.seconds * kColumns);
        const auto last = static_cast<std::size_t>(r.off / s.seconds * kColumns);
        // A note ending exactly at the song's end gives last equal to kColumns, which the bound
        // skips.
        for (std::size_t c = first; c <= last && c < kColumns; ++c) s.density[c] += 1.0f;
    }
    // With only drum notes, low stays above high and the range keeps its 0..127 defaults.
    if (low <= high) {
        s.lowKey = low;
        s.highKey = high;
    }
    // Density has kColumns entries, so there is a largest one; dividing by it scales the busiest
    // span to 1.
    const float most = *std::max_element(s.density.begin(), s.density.end());
    if (most > 0)
        for (float& d : s.density) d /= most;
    for (std::uint32_t b : song.barsMs)
        if (b < song.lengthMs) s.bars.push_back(b / 1000.0);
    // A bar line at 0 lets a snapped start always reach the song's beginning.
    if (s.bars.empty() || s.bars.front() > 0) s.bars.insert(s.bars.begin(), 0.0);
    return s;
}

Strip audioStrip(convert::Kind kind, const std::vector<std::uint8_t>& bytes) {
    const convert::audio::Pcm pcm = kind == convert::Kind::Wav ? convert::audio::readWav(bytes.data(), bytes.size())
                                                               : convert::audio::readMp3(bytes.data(), bytes.size());
    if (pcm.samples.empty()) throw convert::Error("the recording holds no sound");
    Strip s;
    s.kind = SongKind::Audio;
    s.kindName = convert::kindName(kind);
    // The length is counted from the samples when the reader gives none, and a zero rate counts as
    // 1.
    s.seconds = pcm.seconds > 0 ? pcm.seconds : double(pcm.samples.size()) / std::max(pcm.rate, 1);
    s.sourceRate = pcm.rate;
    s.peaks.assign(kColumns, 0.0f);
    const std::size_t count = pcm.samples.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t c = spanOf(i, count, kColumns);
        // Sample levels are capped at 1, keeping the peaks within 0..1.
        s.peaks[c] = std::max(s.peaks[c], std::min(1.0f, std::fabs(pcm.samples[i])));
    }
    return s;
}

convert::Kind kindOf(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    return convert::sniff(name, bytes.data(), bytes.size());
}

}  // namespace

bool isSong(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const convert::Kind k = kindOf(name, bytes);
    return k == convert::Kind::Midi || k == convert::Kind::Wav || k == convert::Kind::Mp3;
}

Strip readStrip(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    switch (kindOf(name, bytes)) {
    case convert::Kind::Midi: return midiStrip(bytes);
    case convert::Kind::Wav: return audioStrip(convert::Kind::Wav, bytes);
    case convert::Kind::Mp3: return audioStrip(convert::Kind::Mp3, bytes);
    // Any other kind is refused with a message for the owner.
    default: throw convert::Error("not a MIDI, WAV or MP3 file");
    }
}

std::size_t spanOf(std::uint64_t index, std::uint64_t count, std::size_t spans) {
    // An index out of range, or a count of zero, falls in the last span; with no spans the answer
    // is 0.
    if (count == 0 || index >= count) return spans ? spans - 1 : 0;
    // In 64 bits: index * spans passes 2^32 after 49 s of a 44.1 kHz
    // recording, and std::size_t has only 32 in the 32-bit program.
    return static_cast<std::size_t>(index * spans / count);
}

float levelAt(const std::vector<float>& spans, int x, int width) {
    if (spans.empty() || width <= 0 || x < 0 || x >= width) return 0.0f;
    const std::size_t n = spans.size();
    // Pixel x covers spans x·n/width up to (x+1)·n/width, and always at least one. With 2000 spans
    // on 500 pixels, x 3 takes the largest of spans 12 to 15. With 4000 pixels, each span shows on
    // two.
    const std::size_t first = std::size_t(x) * n / std::size_t(width);
    const std::size_t last = std::max(first + 1, std::size_t(x + 1) * n / std::size_t(width));
    float most = 0;
    for (std::size_t i = first; i < last && i < n; ++i) most = std::max(most, spans[i]);
    return most;
}

}  // namespace part
