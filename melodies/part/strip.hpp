// The song drawn over its whole length in the "Choose part" window: the
// peaks of a recording (WAV, MP3), the notes of a MIDI file with its bar
// lines. Read with the converter's own readers, so the strip shows what a
// conversion reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace part {

enum class SongKind { Midi, Audio };

// A note of the piano roll, in seconds of the song.
struct RollNote {
    double on = 0, off = 0;
    int key = 0;      // 0..127
    bool drum = false;
};

struct Strip {
    SongKind kind = SongKind::Audio;
    double seconds = 0;             // the whole song
    std::vector<float> peaks;       // audio: peak level (0..1) of each of kColumns spans
    std::vector<RollNote> notes;    // MIDI: every note, by onset
    std::vector<float> density;     // MIDI: notes sounding in each of kColumns spans, 0..1 of the most
    std::vector<double> bars;       // MIDI: bar lines in seconds, ascending (the first at 0)
    int lowKey = 0, highKey = 127;  // MIDI: the range of the melodic notes
    int sourceRate = 0;             // audio: the recording's rate in Hz
    std::string kindName;           // "MIDI", "WAV", "MP3"
};

// Spans of the peaks and the note density; the window draws them onto its
// own width.
inline constexpr std::size_t kColumns = 2000;

// Whether the bytes are a song the window shows (MIDI, WAV, MP3).
bool isSong(const std::string& name, const std::vector<std::uint8_t>& bytes);
// The strip of a song. Throws convert::Error with the owner's message.
Strip readStrip(const std::string& name, const std::vector<std::uint8_t>& bytes);

// The span of `spans` equal ones that sample `index` of `count` falls in
// (the last span for an index past the end).
std::size_t spanOf(std::uint64_t index, std::uint64_t count, std::size_t spans);

// The strip's value at column `x` of `width`: the largest peak or density of
// the spans under it, so a short loud moment is never lost when drawn small.
float levelAt(const std::vector<float>& spans, int x, int width);

}  // namespace part
