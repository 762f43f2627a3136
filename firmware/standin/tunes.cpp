#include "standin/tunes.hpp"

#include "stock/stock.hpp"

namespace standin {

namespace {

using smafwriter::melodyFromText;

// One written-out tune: the stock slot it stands for, its tempo in beats per minute, and its notes
// in the text form melodyFromText parses (pitch with octave, colon, note value, an optional dot; R
// for a rest).
struct NamedTune {
    int slot;
    int bpm;
    std::uint8_t program;  // General MIDI
    const char* notes;
};

// Public-domain melodies, written down by ear for the slots named after them.
constexpr NamedTune kNamedTunes[] = {
    {3, 200, 0,  // Bach, chorale from cantata 147
     "G4:8 A4:8 B4:8 D5:8 C5:8 C5:8 E5:8 D5:8 D5:8 G5:8 F#5:8 G5:8 D5:8 B4:8 G4:8 "
     "A4:8 B4:8 C5:8 D5:8 E5:8 D5:8 C5:8 B4:8 A4:8 B4:8 G4:8 F#4:8 G4:8 A4:8 D4:8 "
     "F#4:8 A4:8 C5:8 B4:8 A4:8 B4:8 G4:4."},
    {5, 100, 40,  // Vivaldi, spring
     "E5:8 G#5:8 G#5:8 G#5:8 F#5:16 E5:16 B5:4. B5:16 A5:16 G#5:8 G#5:8 G#5:8 F#5:16 E5:16 "
     "B5:4. B5:16 A5:16 G#5:8 A5:8 B5:8 A5:8 G#5:4 F#5:4 E5:2"},
    {10, 120, 10,
     "G4:8. G4:16 A4:4 G4:4 C5:4 B4:2 G4:8. G4:16 A4:4 G4:4 D5:4 C5:2 G4:8. G4:16 "
     "G5:4 E5:4 C5:4 B4:4 A4:4 F5:8. F5:16 E5:4 C5:4 D5:4 C5:2."},
    {11, 96, 19,  // Wagner, bridal chorus
     "C5:4 F5:8. F5:16 F5:2 C5:4 G5:8. E5:16 F5:2 C5:4 F5:8. Bb5:16 Bb5:4 A5:8. G5:16 "
     "F5:4 E5:8. F5:16 G5:2."},
    {13, 112, 48,  // Bizet, toreador song
     "C5:4 D5:8. C5:16 A4:4 A4:4 A4:8. G4:16 A4:8. Bb4:16 A4:2 Bb4:4 G4:8. C5:16 A4:2. "
     "F4:4 D4:8. G4:16 C4:2."},
    {31, 180, 9,  // Jingle Bells
     "E5:4 E5:4 E5:2 E5:4 E5:4 E5:2 E5:4 G5:4 C5:4. D5:8 E5:1 F5:4 F5:4 F5:4. F5:8 F5:4 "
     "E5:4 E5:4 E5:8 E5:8 E5:4 D5:4 D5:4 E5:4 D5:2 G5:2"},
    {33, 72, 0,  // Schumann, Traeumerei
     "C5:8 F5:2 E5:8 F5:8 A5:8 C6:8 F6:2 F6:8 E6:8 D6:8 C6:8 F6:8 C6:8 Bb5:8 A5:8 G5:4. "
     "C5:8 F5:2 E5:8 F5:8 G5:8 A5:8 Bb5:4. A5:8 G5:2"},
    {35, 132, 73,  // Grieg, morning mood
     "G5:8 E5:8 D5:8 C5:8 D5:8 E5:8 G5:8 E5:8 D5:8 C5:8 D5:16 E5:16 D5:16 E5:16 G5:8 E5:8 "
     "G5:8 A5:8 E5:8 A5:8 G5:8 E5:8 D5:8 C5:2."},
    {36, 160, 0,
     "G4:8 G4:8 G4:8 G4:8 G4:8 G4:8 G4:8 G4:8 G4:8 G4:8 G4:8 G4:8 B4:8 B4:8 B4:8 B4:8 "
     "B4:8 B4:8 C5:8 C5:8 C5:8 C5:8 B4:8 A4:8 G4:4"},
};

// Programs for the generated motifs, by slot: ring melodies get melodic
// instruments, the short system sounds bells and mallets.
constexpr std::uint8_t kRingPrograms[] = {0, 46, 0, 12, 73, 9, 26, 40, 72, 10, 19, 56,
                                          48, 46, 11, 11, 8, 8, 14, 14, 14, 14, 14, 14,
                                          88, 0, 72, 81, 81, 12, 9, 0, 0, 40, 73, 0, 24, 24};
// Used for slots past kNamedSlots, indexed by slot modulo 6, so every sixth system sound gets the
// same instrument. kRingPrograms is indexed by slot minus 1 and needs an entry for each slot up to
// kNamedSlots.
constexpr std::uint8_t kSystemPrograms[] = {9, 11, 12, 14, 10, 8};

// A short motif of the major pentatonic scale, the same for the same slot.
smafwriter::Melody motif(int slot) {
    // Eleven tones, indexes 0..10; degree walks over them, and the clamps below keep it inside
    // that range.
    static constexpr const char* kScale[] = {"C4", "D4", "E4", "G4", "A4", "C5",
                                             "D5", "E5", "G5", "A5", "C6"};
    // The seed depends on the slot alone, so each slot's motif is the same on every run. Each call
    // to next advances the state, so reordering or adding calls below changes every motif.
    std::uint32_t seed = 0x9E3779B9u * static_cast<std::uint32_t>(slot) + 12345;
    // next(bound) steps a linear congruential generator and returns bits 16 and up of the new
    // state, modulo bound, giving 0..bound-1.
    auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 16) % bound;
    };
    const bool ring = slot <= stock::kNamedSlots;
    // Ring slots get 16..24 notes before the closing tone, system sounds 4..8.
    const int count = ring ? 16 + static_cast<int>(next(9)) : 4 + static_cast<int>(next(5));
    // Starts on degree 3..6, G4 up to D5.
    int degree = 3 + static_cast<int>(next(4));
    std::string text;
    for (int i = 0; i < count; ++i) {
        // Each step moves the degree by -2..+2. A result below 0 is folded back to 1 and one above
        // 10 to 9; for example, degree 1 with a step of -2 gives -1, which becomes 1 (D4).
        degree += static_cast<int>(next(5)) - 2;
        if (degree < 0) degree = 1;
        if (degree > 10) degree = 9;
        text += kScale[degree];
        // Each note is a quarter with a chance of one in three and an eighth otherwise.
        text += next(3) == 0 ? ":4 " : ":8 ";
    }
    // Ring motifs always end on index 5 (C5). System sounds end on G4, A4 or C5, and only they
    // draw a number here, because the conditional evaluates just one branch.
    text += kScale[ring ? 5 : 3 + next(3)];  // close on a resting tone
    text += ":2";
    // Tempo of 96..159 bpm, drawn after the notes.
    const int bpm = 96 + static_cast<int>(next(64));
    const std::uint8_t program =
        ring ? kRingPrograms[slot - 1] : kSystemPrograms[static_cast<std::size_t>(slot) % 6];
    return melodyFromText(stock::defaultName(slot), text, bpm, program);
}

}  // namespace

smafwriter::Melody slotTune(int slot) {
    // The first table entry with a matching slot wins; slots missing from the table get a
    // generated motif.
    for (const NamedTune& t : kNamedTunes)
        if (t.slot == slot) return melodyFromText(stock::defaultName(slot), t.notes, t.bpm, t.program);
    return motif(slot);
}

std::vector<DemoMelody> demoMelodies() {
    std::vector<DemoMelody> demo;
    // Each entry holds the output file name, the tune and the file size to build it at; 70000 and
    // 280000 lie beyond 64 KiB and 256 KiB, the sizes the header names for the large-melody patch.
    demo.push_back({"Ode to Joy.mmf",
                    melodyFromText("Ode to Joy",
                                   "E5:4 E5:4 F5:4 G5:4 G5:4 F5:4 E5:4 D5:4 C5:4 C5:4 D5:4 E5:4 "
                                   "E5:4. D5:8 D5:2 E5:4 E5:4 F5:4 G5:4 G5:4 F5:4 E5:4 D5:4 C5:4 "
                                   "C5:4 D5:4 E5:4 D5:4. C5:8 C5:2",
                                   120, 0),
                    2048});
    demo.push_back({"Fur_Elise.mmf",
                    melodyFromText("Fur Elise",
                                   "E5:16 D#5:16 E5:16 D#5:16 E5:16 B4:16 D5:16 C5:16 A4:8 R:16 "
                                   "C4:16 E4:16 A4:16 B4:8 R:16 E4:16 G#4:16 B4:16 C5:8 R:16 "
                                   "E4:16 E5:16 D#5:16 E5:16 D#5:16 E5:16 B4:16 D5:16 C5:16 A4:8 "
                                   "R:16 C4:16 E4:16 A4:16 B4:8 R:16 E4:16 C5:16 B4:16 A4:4",
                                   72, 0),
                    5000});
    demo.push_back({"Twinkle Twinkle.mmf",
                    melodyFromText("Twinkle Twinkle",
                                   "C5:4 C5:4 G5:4 G5:4 A5:4 A5:4 G5:2 F5:4 F5:4 E5:4 E5:4 D5:4 "
                                   "D5:4 C5:2 G5:4 G5:4 F5:4 F5:4 E5:4 E5:4 D5:2 G5:4 G5:4 F5:4 "
                                   "F5:4 E5:4 E5:4 D5:2",
                                   132, 10),
                    0});
    demo.push_back({"Greensleeves.mmf",
                    melodyFromText("Greensleeves",
                                   "A4:4 C5:2 D5:4 E5:4. F5:8 E5:4 D5:2 B4:4 G4:4. A4:8 B4:4 "
                                   "C5:2 A4:4 A4:4. G#4:8 A4:4 B4:2 G#4:4 E4:2 A4:4 C5:2 D5:4 "
                                   "E5:4. F5:8 E5:4 D5:2 B4:4 G4:4. A4:8 B4:4 C5:4. B4:8 A4:4 "
                                   "G#4:4. F#4:8 G#4:4 A4:2. A4:2.",
                                   150, 24),
                    20000});
    demo.push_back({"Hall_of_the_Mountain_King.mmf",
                    melodyFromText("In the Hall of the Mountain King",
                                   "B4:8 C#5:8 D5:8 E5:8 F#5:8 D5:8 F#5:4 F5:8 C#5:8 F5:4 E5:8 "
                                   "C5:8 E5:4 B4:8 C#5:8 D5:8 E5:8 F#5:8 D5:8 F#5:8 B5:8 A5:8 "
                                   "F#5:8 D5:8 F#5:8 A5:2",
                                   140, 70),
                    70000});

    // Pachelbel's canon: the ground bass under the first violin line.
    smafwriter::Melody canon = melodyFromText(
        "Canon in D",
        "F#5:4 E5:4 D5:4 C#5:4 B4:4 A4:4 B4:4 C#5:4 D5:4 C#5:4 B4:4 A4:4 G4:4 F#4:4 G4:4 E4:4 "
        "D4:8 F#4:8 A4:8 G4:8 F#4:8 D4:8 F#4:8 E4:8 D4:8 B3:8 D4:8 A4:8 G4:8 B4:8 A4:8 G4:8",
        60, 48);
    // Bass and melody both run at 60 bpm, so a quarter is 1000 ms in each and their starts line
    // up. The 16 bass quarters span 16 s, which covers the first 16 s of the melody's 24 s (16
    // quarters and 16 eighths).
    const smafwriter::Melody bass =
        melodyFromText("", "D3:4 A2:4 B2:4 F#2:4 G2:4 D2:4 G2:4 A2:4 "
                           "D3:4 A2:4 B2:4 F#2:4 G2:4 D2:4 G2:4 A2:4", 60);
    // Each note is taken by value, so the channel and velocity change on a copy, not on the const
    // bass. The copies are appended after the melody's notes; canon keeps the melody's title,
    // program and length.
    for (smafwriter::Note n : bass.notes) {
        n.channel = 1;
        n.velocity = 80;
        canon.notes.push_back(n);
    }
    demo.push_back({"Canon in D.mmf", canon, 280000});
    return demo;
}

}  // namespace standin
