// The MIDI half of the converter: a Standard MIDI File reader and the
// conversion of its notes into one score track.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/conversion.hpp"

namespace convert {

// One note of a MIDI file, its times baked from the tempo map.
struct MidiNote {
    std::uint32_t onMs = 0, offMs = 0;
    std::uint8_t channel = 0;  // 0..15
    std::uint8_t key = 0, velocity = 0;
};

// A channel message other than notes: controller (a = number, b = value),
// program (a), pitch bend (a = 14-bit value), channel pressure (a).
struct MidiControl {
    enum class Type : std::uint8_t { Controller, Program, Bend, Pressure } type = Type::Controller;
    std::uint32_t ms = 0;
    std::uint8_t channel = 0;
    std::uint16_t a = 0, b = 0;
};

struct MidiSong {
    int format = 0, tracks = 0, division = 0;
    std::vector<MidiNote> notes;        // by onset
    std::vector<MidiControl> controls;  // by time, file order within a time
    std::vector<std::uint32_t> barsMs;  // bar lines from the time signatures
    std::uint32_t lengthMs = 0;         // the last event
    std::uint32_t fastestTempoUs = 0;   // the shortest quarter note of the tempo map (0: no tempo event)
    std::string title;                  // first track's name, if any
};

// Reads a Standard MIDI File (format 0 or 1; format 2 and SMPTE division
// are refused). Throws Error with the owner's message.
MidiSong readMidi(const std::uint8_t* data, std::size_t size);

// MIDI bytes to SMAF for options.budget. Throws Error.
std::vector<std::uint8_t> convertMidi(const std::vector<std::uint8_t>& data, const Options& options,
                                      Report& report);

}  // namespace convert
