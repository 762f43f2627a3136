// The score writer: one Mobile Standard score track (uncompressed) from
// timed events, with FM voices defined in its setup, for melodies converted
// from other formats. Builds on the file framing of smafwriter.hpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "smafwriter/smafwriter.hpp"

namespace smafwriter {

// A voice the file defines: bank MSB and LSB, program and, in a drum bank,
// the drum note it is played for; params is the unpacked FM voice (three
// global bytes, then seven a operator: 17 bytes for two operators, 31 for
// four), packed seven bits a byte when written.
struct ScoreVoice {
    std::uint8_t msb = 0, lsb = 0, program = 0, drumNote = 0;
    std::vector<std::uint8_t> params;
};

// One event of the sequence at a tick of the track's timebase:
//   0x9n: d1 key, d2 velocity, gate in ticks (at least 1)
//   0xBn: d1 controller, d2 value
//   0xCn: d1 program
//   0xEn: d1 LSB, d2 MSB of the bend
struct ScoreEvent {
    std::uint32_t tick = 0;
    std::uint8_t status = 0x90;
    std::uint8_t d1 = 0, d2 = 0;
    std::uint32_t gate = 0;
};

struct Score {
    int timebaseMs = 4;                // 1, 2, 4, 5, 10, 20, 40 or 50
    std::vector<ScoreVoice> voices;
    std::vector<ScoreEvent> events;    // written in tick order, ties in the given order
    std::uint32_t endTick = 0;         // end of the sequence; at least the end of every note
    // Notes take the channel's last velocity in the short form (8n) when
    // it repeats, one byte less a note.
    bool shortNotes = true;
};

// The score track chunk ("MTR", size, body) for assembleFile. Throws
// std::invalid_argument for a bad timebase, status, voice or value.
std::vector<std::uint8_t> scoreTrack(const Score& score);
// Bytes of the voices' setup exclusives (what they cost in the file).
std::size_t voiceBytes(const ScoreVoice& voice);
// A whole file with the score track.
inline std::vector<std::uint8_t> buildScore(const std::string& title, const Score& score) {
    return assembleFile(title, {scoreTrack(score)});
}

}  // namespace smafwriter
