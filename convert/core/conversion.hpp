// What a conversion is asked and what it reports: the budget, the kind of
// a song, the options, the report of what was kept and the error for the
// owner. The dispatch (convert.hpp) and both halves, MIDI and audio, are
// built over these types, so neither half needs the other or the dispatch.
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

// The longest title the contents info takes, in stored bytes.
constexpr std::size_t kTitleBytes = 64;

}  // namespace convert
