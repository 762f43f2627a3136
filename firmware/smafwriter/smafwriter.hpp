// A small writer of SMAF melodies (.mmf): one Mobile Standard score track
// built from a list of notes, with a title, padded to an exact size when
// asked. Used to make the stand-in stock melodies, the demo melodies and
// test fixtures. Portable: no platform headers.
//
// File layout written:
//   "MMMD" size(BE32)                  whole file after these 8 bytes
//     "CNTI" size  class type code copy-status copy-count "ST:" title ","
//     "MTR" 0x05 size                  Mobile Standard score track
//       format 0x02 (no compression), sequence type 0, timebase 4 ms / 4 ms,
//       16 bytes of channel status
//       "Mtsu" size  set-up messages, then filler messages (padding)
//       "Mtsq" size  duration/event pairs ... end of sequence
//   CRC-16 (poly 0x1021, init 0xFFFF, final XOR 0xFFFF) of everything
//   before it, big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace smafwriter {

struct Note {
    std::uint32_t start = 0;    // ms from the start of the tune
    std::uint32_t length = 0;   // ms the note sounds
    std::uint8_t key = 60;      // MIDI key number, 60 = middle C
    std::uint8_t velocity = 100;
    std::uint8_t channel = 0;   // 0..15
};

struct Melody {
    std::string title;            // stored in the contents info (Latin-1)
    std::uint8_t program = 0;     // General MIDI program of every used channel
    std::uint8_t volume = 100;    // channel volume
    std::vector<Note> notes;      // any order; sorted by start when written
    std::uint32_t length = 0;     // ms until the end of the sequence; 0: the end of the last note
    // Free value carried in the filler bytes: changing it changes the file's
    // checksum (and nothing that sounds), when the padding leaves room for it.
    std::uint32_t fillerTag = 0;
};

// Smallest file build() can make for the melody: its notes, title and a
// 4-byte filler. Every size from here upward can be reached exactly.
std::size_t minimumSize(const Melody& melody);

// The melody as a complete .mmf file of exactly `size` bytes (0: the
// minimum). Throws std::length_error when size is nonzero and below
// minimumSize(melody), std::invalid_argument for a bad note (channel > 15,
// key or velocity > 127) or a title that does not fit its tag.
std::vector<std::uint8_t> build(const Melody& melody, std::size_t size = 0);

// CRC-16 as the file's closing checksum: polynomial 0x1021, initial value
// 0xFFFF, result inverted.
std::uint16_t crc16(const std::uint8_t* data, std::size_t size);

// Structural check of a .mmf file: "MMMD" and its size, chunks that fit, a
// contents info chunk first, at least one track, and the closing CRC.
// Returns an empty string when the file is sound, else what is wrong.
std::string verify(const std::uint8_t* data, std::size_t size);
inline std::string verify(const std::vector<std::uint8_t>& file) {
    return verify(file.data(), file.size());
}

// A tune written as text, for readable tables of melodies: tokens separated
// by spaces, each a pitch and a note value joined by ':'.
//   pitch: C D E F G A B with optional '#' or 'b', then the octave (C4 is
//          middle C, key 60); or R for a rest
//   value: 1 2 4 8 16 32 (whole .. thirty-second), optionally dotted "4."
// Notes sound for 90% of their value, so repeated pitches stay distinct.
// Throws std::invalid_argument on a malformed token.
Melody melodyFromText(std::string title, std::string_view tune, int beatsPerMinute,
                      std::uint8_t program = 0);

// ---- Building blocks shared by the writers of this library (the score
// writer of score.hpp, the audio track writer) ----

// A chunk: its four-byte id, its size (BE32), its body.
void putChunk(std::vector<std::uint8_t>& out, const char id[4], const std::vector<std::uint8_t>& body);
// Variable-length number: 7 bits per byte, most significant first, the top
// bit set on every byte but the last.
void putVarNum(std::vector<std::uint8_t>& out, std::uint32_t v);
// A title as the contents info stores it: in the Latin-1 code type when
// every character has a Latin-1 byte (UTF-8 text converted to it; text
// that is not UTF-8 taken as Latin-1 bytes), else as UTF-8 in the UTF-8
// code type.
struct StoredTitle {
    std::uint8_t codeType;
    std::string bytes;
};
constexpr std::uint8_t kCodeTypeLatin1 = 0x01;
constexpr std::uint8_t kCodeTypeUtf8 = 0x23;
StoredTitle storedTitle(const std::string& title);
// The title cut on a character boundary so that its stored bytes are at
// most maxBytes.
std::string cutTitle(const std::string& title, std::size_t maxBytes);
// The body of a contents info chunk with the title (storedTitle, "ST:" tag).
std::vector<std::uint8_t> contentsInfo(const std::string& title);
// A whole file: "MMMD" and its size, the contents info chunk, the given
// chunks (each complete with id and size, in order), the CRC.
std::vector<std::uint8_t> assembleFile(const std::string& title,
                                       const std::vector<std::vector<std::uint8_t>>& chunks);
// A file whose chunks fill its file chunk exactly, with no check value (as
// some other tools write them): the same file with the check value
// appended and the file chunk's size grown by two. Empty when the file is
// not of that kind (a complete file, or one whose chunks do not fit).
std::vector<std::uint8_t> withCheckValue(const std::uint8_t* data, std::size_t size);

}  // namespace smafwriter
