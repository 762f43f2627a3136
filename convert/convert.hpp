// Converts songs an owner has into SMAF melodies that fit a slot: Standard
// MIDI Files become one Mobile Standard score track with our own FM voices
// embedded, WAV and MP3 recordings one ADPCM audio track, and SMAF files
// made by other tools are written back with their check value. Portable:
// no platform headers; used by mmfconv and by the melody manager.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace convert {

// The largest melody the phone takes without the firmware patch.
constexpr std::size_t kDefaultBudget = 65536;

// A file that cannot be converted: not a song we read, truncated, nothing
// to play, or over the budget even after fitting. what() is the message
// for the owner.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Kind { Unknown, Midi, Smaf, Wav, Mp3 };

// What a file is, from its first bytes (and, for MP3 without an ID3 tag,
// its name).
Kind sniff(const std::string& name, const std::uint8_t* data, std::size_t size);
const char* kindName(Kind kind);  // "MIDI", "SMAF", "WAV", "MP3", "unknown"

struct Options {
    std::size_t budget = kDefaultBudget;  // bytes the whole .mmf may take
    double startSeconds = 0;              // where the kept part starts
    double lengthSeconds = 0;             // seconds to keep; 0: to the end
    std::string title;                    // contents info title; empty: from the input's name
    // Audio: the ADPCM rate in Hz; 0 chooses the highest rate that fits,
    // at least 8000 Hz unless audioMinRate is set lower.
    int audioRate = 0;
    int audioMinRate = 8000;
    // Where lengthSeconds ends the part before the song does: fade out
    // before that end (Out) or stop there at full level (None); Usual: as
    // each kind does by itself (audio fades out, MIDI stops). A cut the
    // budget makes fades whatever this says.
    enum class EndFade { Usual, Out, None };
    EndFade endFade = EndFade::Usual;
};

// A note of the source that is not in the output, and why.
struct DroppedNote {
    int channel = 0;           // 1..16 as MIDI players number them
    int key = 0;
    std::uint32_t onsetMs = 0; // in the source, before any start offset
    std::string why;           // "polyphony", "quiet overlap"
};

// A channel whose notes were moved by octaves into the range the engine plays well.
struct Transposition {
    int channel = 0;  // 1..16
    int semitones = 0;
};

struct Report {
    Kind source = Kind::Unknown;
    double totalSeconds = 0;  // the whole source
    double keptSeconds = 0;   // what the output plays
    std::size_t bytes = 0;    // of the output
    std::size_t budget = 0;
    // Score: notes written and dropped, FM voices embedded (and their bytes
    // of the chip's voice memory), most voices sounding at once.
    std::size_t notesKept = 0;
    std::vector<DroppedNote> dropped;
    // Notes outside the kept part: not in the melody, and not counted as
    // dropped. keptUntilSeconds: where the kept part ends in the source.
    std::size_t notesBeforeStart = 0, notesAfterCut = 0;
    double keptUntilSeconds = 0;
    std::vector<Transposition> transposed;
    int voicesEmbedded = 0;
    int voiceMemoryBytes = 0;
    int polyphony = 0;
    // Audio: the ADPCM rate chosen.
    int sampleRate = 0;
    bool mended = false;               // a SMAF file given its check value
    std::vector<std::string> actions;  // what was done, one line each, in order
};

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

// The longest title the contents info takes, in stored bytes.
constexpr std::size_t kTitleBytes = 64;

// Audio half (convert/audio/): WAV or MP3 bytes to SMAF with one ADPCM
// audio track that fits options.budget. Fills report (source, seconds,
// sampleRate, actions, bytes). Throws Error.
std::vector<std::uint8_t> convertAudio(Kind kind, const std::vector<std::uint8_t>& data,
                                       const Options& options, Report& report);

}  // namespace convert
