// What the two files of the MIDI conversion share: the notes and channel
// messages in output time, and the writing of one score file from them.
// The song is prepared and fitted to the budget in score.cpp, each trial
// file written in score_write.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace convert::midi {

constexpr int kTickMs = 4;
constexpr int kDrumChannel = 9;
constexpr std::uint32_t kFadeMs = 1500;

struct Note {
    std::uint32_t on, off;
    std::uint8_t ch, key, vel;
    std::uint32_t srcOn;  // onset and key in the source, for the report
    std::uint8_t srcKey;
    bool kept = true;
};

// A channel message as written: controller (a number, b value), program
// (a), bend (a 14-bit), in output milliseconds.
struct Ctl {
    std::uint32_t ms;
    std::uint8_t ch;
    enum Type : std::uint8_t { kCc, kProgram, kBend } type;
    std::uint16_t a, b;
};

// How a trial file is cut: controllers thinned to one change per thinMs
// per stream (0: all kept), everything from cutMs on gone, a fade before
// it when asked; every velocity scaled by gain (headroom).
struct Cut {
    std::uint32_t thinMs, cutMs;
    bool fade;
    double gain = 1.0;
};

// The velocity written for a MIDI velocity: the General MIDI curve, 40 dB
// per decade of velocity (the engine's level follows velocity linearly),
// times gain; at least 1.
int smafVelocity(int midiVelocity, double gain);

// The factor (at most 1) that brings the engine's render of a score file
// to a peak of kPeakDbfs; 1 when it stays under that already.
constexpr double kPeakDbfs = -1.0;
double headroomGain(const std::vector<std::uint8_t>& smaf);

// What a written file holds, for the report.
struct ScoreStats {
    int voicesEmbedded = 0, voiceMemoryBytes = 0, polyphony = 0;
    std::size_t notesKept = 0, controlsWritten = 0;
    double keptSeconds = 0;
};

// The file of the kept notes and the channel messages of the channels they
// use, with our voices embedded. Throws Error when the voices exceed the
// voice memory.
std::vector<std::uint8_t> writeScore(const std::string& title, const std::vector<Note>& notes,
                                     const std::vector<Ctl>& controls, const Cut& cut, ScoreStats& stats);

}  // namespace convert::midi
