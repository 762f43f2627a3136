#include "midi/midi.hpp"

namespace convert {

MidiSong readMidi(const std::uint8_t*, std::size_t) { throw Error("MIDI reading is being written"); }

}  // namespace convert
