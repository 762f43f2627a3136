// The model of the "Choose part" window, free of window types: a song's
// strip, the start and end marks the owner drags or types (MIDI marks snap
// to bar lines), the fade-out at an end inside the song, what the part will
// take against the slot's budget with a line of words on what is dropped or
// lowered, and the part the drop converts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert.hpp"
#include "part/strip.hpp"
#include "workspace/workspace.hpp"

namespace part {

// The shortest part the marks leave between them.
inline constexpr double kShortestPart = 1.0;

// What the part takes as converted for the slot.
struct Fit {
    std::size_t bytes = 0;   // the melody as the drop will make it (audio: computed, MIDI: converted)
    std::size_t needed = 0;  // the part whole, nothing dropped or cut; over budget: it does not fit
    std::size_t budget = 0;
    bool fits = false;       // the whole part, every note, at a rate the phone plays well
    double keptSeconds = 0;  // what the melody plays
    int rate = 0;            // audio: the rate it plays at
    std::string words;       // what is dropped or lowered, one line
    bool refused = false;    // the converter takes no such part (words say why)
};

class Choice {
public:
    // `name` is the song's file name (it gives the melody's title, as the
    // drop's does); `budget` the slot's (Workspace::songBudget).
    Choice(std::string name, std::vector<std::uint8_t> song, Strip strip, std::size_t budget);

    const Strip& strip() const { return strip_; }
    const std::string& name() const { return name_; }
    std::size_t budget() const { return budget_; }
    double seconds() const { return strip_.seconds; }
    double start() const { return start_; }
    double end() const { return end_; }
    double length() const { return end_ - start_; }

    // The marks, kept inside the song and at least kShortestPart apart (the
    // other mark moves when needed). MIDI marks snap to the nearest bar line
    // (the song's end counts as one for the end) unless `snap` is false.
    void setStart(double seconds, bool snap = true);
    void setEnd(double seconds, bool snap = true);
    // Both marks at once: a part remembered with the slot (length 0: to the
    // end), unsnapped.
    void setPart(double start, double length);
    // Where the window opens without a remembered part: from the song's
    // start, as much as fits the budget whole (all of it when it fits).
    void placeFromStart();
    double snapped(double seconds, bool endMark) const;

    // The fade-out at the end: on by default where the end lies inside the
    // song; the owner's choice stays once made.
    bool cutInside() const { return end_ < strip_.seconds - kEpsilon; }
    bool fadeOut() const { return fadeChosen_ ? fade_ : cutInside(); }
    void setFadeOut(bool on);

    // What the part takes (cached until a mark or the fade changes).
    const Fit& fit();
    // Whether the whole song fits the budget as it is: the drop then
    // converts it at once, without the window.
    bool wholeSongFits();
    // What the drop converts.
    melodies::SongPart part() const;

private:
    static constexpr double kEpsilon = 0.0005;
    // What the drop gives the converter for the part, with `budget`.
    convert::Options convertOptions(std::size_t budget) const;
    // The part as it is fits whole (one conversion without fitting).
    bool partFits() const;
    Fit audioFit() const;
    Fit midiFit() const;
    double clamp(double seconds) const;

    std::string name_;
    std::vector<std::uint8_t> song_;
    Strip strip_;
    std::size_t budget_;
    double start_ = 0, end_ = 0;
    bool fade_ = true, fadeChosen_ = false;
    bool fitValid_ = false;
    Fit fit_;
};

// Seconds as the window writes them: "1:15.0" (minutes when there are any).
std::string secondsText(double seconds);
// What the owner types: "75", "75.5", "1:15", "1:15.5" (a comma as the
// decimal sign too); false for anything else or a negative time.
bool parseSeconds(const std::string& text, double& seconds);

// Where a time lies on a strip `width` pixels wide showing `total` seconds,
// and back.
int xOf(double seconds, double total, int width);
double secondsAt(int x, double total, int width);

}  // namespace part
