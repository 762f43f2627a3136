// The audio-track side of the SMAF writer: one 4-bit ADPCM wave played once
// from the start, as recorded sound (a converted WAV or MP3) is carried.
//
// File layout written:
//   "MMMD" size(BE32)
//     "CNTI" size  class type code copy-status copy-count "ST:" title ","
//     "ATR" 0x00 size                  audio track 0
//       format 0x00, sequence type 0x00,
//       wave type (mono << 7 | ADPCM 1 << 4 | rate code), wave base 0x00,
//       timebase (duration, gate): the smallest that holds the wave's length
//       "Atsq" size  volume 127, wave 1 on for its length, end of sequence
//       "Awa" 0x01 size  the ADPCM bytes, low nibble first
//   CRC-16 of everything before it, as in score files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace smafwriter {

// Sample rates an audio track can carry (its rate codes 0..4).
inline constexpr int kAudioRates[] = {4000, 8000, 11025, 22050, 44100};

struct AudioTrack {
    std::string title;               // stored in the contents info (Latin-1)
    int rate = 8000;                 // one of kAudioRates
    std::vector<std::uint8_t> adpcm; // two samples a byte, low nibble first
};

// Most bytes a file holds besides the ADPCM data, for this title: a file of
// buildAudio() is at most audioOverhead(title) + adpcm.size() bytes.
std::size_t audioOverhead(const std::string& title);

// Longest wave (in samples) one trigger can play at `rate`.
std::size_t audioMaxSamples(int rate);

// The track as a complete .mmf file. Throws std::invalid_argument for a rate
// the format has no code for, an empty or too long wave, or a title that
// does not fit its tag.
std::vector<std::uint8_t> buildAudio(const AudioTrack& track);

}  // namespace smafwriter
