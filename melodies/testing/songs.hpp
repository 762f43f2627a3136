// Small songs for the drop and preview tests, built byte by byte: Standard
// MIDI Files and PCM WAV recordings.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace melodies::testing {

using SongBytes = std::vector<std::uint8_t>;

inline void putBe(SongBytes& b, std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void putLe(SongBytes& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A format 0 file at 480 ticks a quarter note (120 beats a minute): `notes`
// thirty-second notes on channel 1, walking up an octave from `firstKey` and
// down again, with velocities that change from note to note.
inline SongBytes midiSong(int notes, int firstKey = 60) {
    SongBytes events;
    for (int i = 0; i < notes; ++i) {
        const int step = i % 24 < 12 ? i % 12 : 12 - i % 12;
        const auto key = static_cast<std::uint8_t>(firstKey + step);
        const auto velocity = static_cast<std::uint8_t>(60 + (i * 7) % 60);
        events.insert(events.end(), {0x00, 0x90, key, velocity, 0x3C, 0x80, key, 0x00});
    }
    events.insert(events.end(), {0x00, 0xFF, 0x2F, 0x00});
    SongBytes b{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    putBe(b, static_cast<std::uint32_t>(events.size()), 4);
    b.insert(b.end(), events.begin(), events.end());
    return b;
}

// A longer format 0 song at 120 beats a minute in 4/4 (a bar every 2 s):
// every sixteenth note (125 ms) a chord of `voices` notes `spacing`
// semitones apart on channels 1.. (past channel 10, the drums', when
// `melodic`), its lowest key `lowest(sixteenth)`.
inline SongBytes chordSong(double seconds, int voices, int spacing, int (*lowest)(int), bool melodic = false) {
    auto channel = [melodic](int v) { return static_cast<std::uint8_t>(melodic && v >= 9 ? v + 1 : v); };
    SongBytes events{0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8};
    const int steps = static_cast<int>(seconds * 8);
    for (int i = 0; i < steps; ++i) {
        const int key = lowest(i);
        const auto velocity = static_cast<std::uint8_t>(50 + (i * 13) % 70);
        for (int v = 0; v < voices; ++v)
            events.insert(events.end(), {0x00, static_cast<std::uint8_t>(0x90 | channel(v)),
                                         static_cast<std::uint8_t>(key + spacing * v), velocity});
        // 120 ticks later (a sixteenth at 480 a quarter) the chord ends.
        for (int v = 0; v < voices; ++v)
            events.insert(events.end(), {static_cast<std::uint8_t>(v == 0 ? 0x78 : 0x00),
                                         static_cast<std::uint8_t>(0x80 | channel(v)),
                                         static_cast<std::uint8_t>(key + spacing * v), 0x00});
    }
    events.insert(events.end(), {0x00, 0xFF, 0x2F, 0x00});
    SongBytes b{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    putBe(b, static_cast<std::uint32_t>(events.size()), 4);
    b.insert(b.end(), events.begin(), events.end());
    return b;
}

// Chords of notes a major third apart, the lowest key 48 + the sixteenth's
// number modulo 24, so the key that sounds at a time is known.
inline SongBytes midiChords(double seconds, int voices) {
    return chordSong(seconds, voices, 4, [](int step) { return 48 + step % 24; });
}

// Chords that tell the bar they sound in: notes a whole tone apart, none a
// drum, the lowest key barKey(bar).
inline int barKey(int bar) { return 40 + bar % 45; }
inline SongBytes midiBarChords(double seconds, int voices) {
    return chordSong(seconds, voices, 2, [](int step) { return barKey(step / 16); }, true);
}

// A MIDI file whose one track holds a tempo and no note.
inline SongBytes midiWithoutNotes() {
    return {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, 11,
            0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00};
}

// 16-bit mono PCM: a sine of `hz` at `amplitude` (0..1; 0 is silence),
// silent for its first `silentSeconds`.
inline SongBytes wavTone(double seconds, int rate, double hz, double amplitude, double silentSeconds = 0) {
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    SongBytes b{'R', 'I', 'F', 'F'};
    putLe(b, 36 + frames * 2, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLe(b, 16, 4);
    putLe(b, 1, 2);  // PCM
    putLe(b, 1, 2);  // mono
    putLe(b, static_cast<std::uint32_t>(rate), 4);
    putLe(b, static_cast<std::uint32_t>(rate * 2), 4);
    putLe(b, 2, 2);
    putLe(b, 16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    putLe(b, frames * 2, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double level = i < silentSeconds * rate ? 0.0 : amplitude;
        const double x = level * 32000.0 * std::sin(2 * 3.14159265358979 * hz * i / rate);
        putLe(b, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(x))), 2);
    }
    return b;
}

}  // namespace melodies::testing
