// A SMAF melody as the synthesizer plays it: timed events in milliseconds,
// the FM voices the file defines, and its decoded PCM waves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ma3 {

struct FmOperator {
    std::uint8_t multi = 1, dt = 0, ar = 15, dr = 0, sr = 0, rr = 8, sl = 0, tl = 0, ksl = 0;
    std::uint8_t ws = 0, fb = 0, dam = 0, dvb = 0;
    bool xof = false, sus = false, ksr = false, eam = false, evb = false;
};

// Algorithms 0 and 1 use two operators, 2 to 7 four.
struct FmVoice {
    std::uint8_t alg = 0, lfo = 0, bo = 1, pan = 15, drumKey = 0;
    FmOperator op[4];
    int operators() const { return alg < 2 ? 2 : 4; }
};

struct Wave {
    int rate = 8000;
    std::vector<std::int16_t> samples;
};

enum class EventType : std::uint8_t {
    NoteOn,      // a = note, b = velocity, id links the NoteOff
    NoteOff,
    WaveOn,      // a = wave id (stream or audio track wave)
    WaveOff,
    Program,     // a
    BankMsb,     // a
    BankLsb,     // a
    Volume,      // a 0..127
    Expression,  // a 0..127
    Pan,         // a 0..127
    PitchBend,   // a 0..16383, 8192 centre
    BendRange,   // a semitones
    OctaveShift, // a signed octaves
    Modulation,  // a 0..127
};

struct Event {
    std::uint32_t timeMs = 0;
    EventType type = EventType::NoteOn;
    std::uint16_t channel = 0;  // track * 16 + channel of the track
    std::int32_t a = 0, b = 0;
    std::uint32_t id = 0;
};

// Key of a voice defined by the file: bank MSB, bank LSB, program and, for
// drum banks, the drum note.
inline std::uint32_t voiceKey(int msb, int lsb, int program, int drumNote) {
    return (std::uint32_t(msb & 0x7F) << 21) | (std::uint32_t(lsb & 0x7F) << 14) |
           (std::uint32_t(program & 0x7F) << 7) | std::uint32_t(drumNote & 0x7F);
}

constexpr int kDrumBankMsb = 0x7D;

struct Song {
    std::vector<Event> events;            // sorted by time, offs before ons
    std::map<std::uint32_t, FmVoice> voices;
    std::map<int, Wave> waves;            // by id: stream waves of score tracks, audio track waves
    std::uint32_t lengthMs = 0;           // end of the last track, note or wave
    int scoreTracks = 0, audioTracks = 0;
    std::string title;
};

// Parses a whole SMAF file. False, with a reason, for anything that is not a
// complete, well-formed SMAF file with something to play.
bool parseSmaf(const std::uint8_t* data, std::size_t size, Song& song, std::string* error = nullptr);

// Longest melody accepted, so a hostile file cannot make a renderer run for
// hours.
constexpr std::uint32_t kMaxLengthMs = 30u * 60u * 1000u;

// The 4-bit ADPCM of SMAF waves; appends decoded samples.
void decodeAdpcm(const std::uint8_t* data, std::size_t size, std::vector<std::int16_t>& out);

}  // namespace ma3
