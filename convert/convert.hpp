// Converts songs an owner has into SMAF melodies that fit a slot: Standard
// MIDI Files become one Mobile Standard score track with our own FM voices
// embedded, WAV and MP3 recordings one ADPCM audio track, and SMAF files
// made by other tools are written back with their check value. Portable:
// no platform headers; used by mmfconv and by the melody manager.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/conversion.hpp"

namespace convert {

// What a file is, from its first bytes (and, for MP3 without an ID3 tag,
// its name).
Kind sniff(const std::string& name, const std::uint8_t* data, std::size_t size);
const char* kindName(Kind kind);  // "MIDI", "SMAF", "WAV", "MP3", "unknown"

struct Result {
    std::vector<std::uint8_t> smaf;  // a complete .mmf with a correct check value
    Report report;
};

// The one call for programs: reads the file at `path` (UTF-8), converts
// it for options.budget and returns the melody and what was kept. Throws
// Error (a folder, a file that cannot be read, a song that cannot be
// converted).
Result convertFile(const std::string& path, const Options& options = {});
// The same for bytes already read; `name` gives the title and helps sniff.
Result convertBytes(const std::string& name, const std::vector<std::uint8_t>& data,
                    const Options& options = {});

// The report as lines for the owner: kept of total, size, voices, what was
// done, and the dropped notes (at most maxDropped listed, then a count).
std::string describe(const Report& report, std::size_t maxDropped = 20);

// Writes bytes to path through a temporary file beside it and a rename, so
// a failure never leaves a half-written file. Refuses a path that is a
// folder. Paths are UTF-8 (wide names on Windows). Throws Error naming
// `path` (never the temporary file).
void writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Refuses (Error, in the owner's words) an output that would lose a file:
// a folder, or the input itself by identity (the same file through another
// name, a hard link or a symbolic link too). Before converting.
void checkOutput(const std::string& input, const std::string& output);

// Audio half (convert/audio/): WAV or MP3 bytes to SMAF with one ADPCM
// audio track that fits options.budget. Fills report (source, seconds,
// sampleRate, actions, bytes). Throws Error.
std::vector<std::uint8_t> convertAudio(Kind kind, const std::vector<std::uint8_t>& data,
                                       const Options& options, Report& report);

}  // namespace convert
