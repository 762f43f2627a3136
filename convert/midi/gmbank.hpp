// Our General MIDI bank of two-operator FM voices: 128 programs in sixteen
// families of eight that share an envelope and modulation shape, and a
// drum kit for the General MIDI drum keys. Designed for this converter.
#pragma once

#include <cstdint>
#include <vector>

#include "song.hpp"

namespace convert {

constexpr int kOwnBankMsb = 0x7C;  // voices the file defines itself
constexpr int kDrumBankMsb = 0x7D;
constexpr int kFirstDrumKey = 35, kLastDrumKey = 81;

ma3::FmVoice gmVoice(int program);
// The voice of a General MIDI drum key (35..81); its drumKey is the pitch it sounds at.
ma3::FmVoice gmDrum(int key);
// The drum key a MIDI drum note is played as: itself within 35..81, else
// the nearest key of the same kind of sound.
int drumMap(int key);
// The unpacked voice parameters as the setup exclusive carries them.
std::vector<std::uint8_t> encodeVoice(const ma3::FmVoice& voice);
// Bytes of the chip's voice memory a voice takes: 16 for two operators, 30 for four.
inline int voiceMemory(const ma3::FmVoice& v) { return v.operators() == 2 ? 16 : 30; }
constexpr int kVoiceMemory = 8176;

}  // namespace convert
