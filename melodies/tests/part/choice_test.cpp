// The "Choose part" window's model: the strip a song is drawn from, the
// marks and their snapping to bar lines, what a part takes against the
// slot's budget (checked against the converter's own output), the fade-out
// default, and the part the drop is given.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "convert.hpp"
#include "part/choice.hpp"
#include "part/strip.hpp"
#include "song.hpp"
#include "testing/songs.hpp"

namespace part {
namespace {

using melodies::testing::midiChords;
using melodies::testing::wavTone;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kBudget = 65536;

Choice choiceOf(const std::string& name, const Bytes& song, std::size_t budget = kBudget) {
    return Choice(name, song, readStrip(name, song), budget);
}

// The melody the drop makes of the chosen part.
convert::Result convertPart(Choice& c, const Bytes& song) {
    convert::Options o;
    o.budget = c.budget();
    const melodies::SongPart p = c.part();
    o.startSeconds = p.startSeconds;
    o.lengthSeconds = p.lengthSeconds;
    o.endFade = p.fadeOut ? convert::Options::EndFade::Out : convert::Options::EndFade::None;
    return convert::convertBytes(c.name(), song, o);
}

ma3::Song parsed(const Bytes& smaf) {
    ma3::Song s;
    std::string why;
    EXPECT_TRUE(ma3::parseSmaf(smaf.data(), smaf.size(), s, &why)) << why;
    return s;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(PartStrip, MidiGivesNotesDensityAndBarLines) {
    const Bytes song = midiChords(60, 2);
    const Strip s = readStrip("song.mid", song);
    EXPECT_EQ(s.kind, SongKind::Midi);
    EXPECT_NEAR(s.seconds, 60.0, 0.2);
    EXPECT_EQ(s.notes.size(), 60u * 8 * 2);
    ASSERT_GE(s.bars.size(), 29u);
    EXPECT_DOUBLE_EQ(s.bars[0], 0.0);
    EXPECT_NEAR(s.bars[1], 2.0, 1e-6);  // 4/4 at 120 beats a minute
    EXPECT_NEAR(s.bars[10], 20.0, 1e-6);
    EXPECT_EQ(s.lowKey, 48);
    EXPECT_EQ(s.highKey, 71 + 4);
    ASSERT_EQ(s.density.size(), kColumns);
    EXPECT_FLOAT_EQ(*std::max_element(s.density.begin(), s.density.end()), 1.0f);
    EXPECT_GT(levelAt(s.density, 50, 100), 0.0f);
}

TEST(PartStrip, AudioPeaksFollowTheSound) {
    // Silent for 2 s, then a tone at half level for 2 s.
    const Strip s = readStrip("tone.wav", wavTone(4, 22050, 440, 0.5, 2));
    EXPECT_EQ(s.kind, SongKind::Audio);
    EXPECT_EQ(s.sourceRate, 22050);
    EXPECT_NEAR(s.seconds, 4.0, 1e-3);
    EXPECT_FLOAT_EQ(levelAt(s.peaks, 10, 400), 0.0f);
    EXPECT_NEAR(levelAt(s.peaks, 300, 400), 0.49f, 0.02f);
    // Drawn on a few pixels, the loud half is not lost.
    EXPECT_NEAR(levelAt(s.peaks, 1, 2), 0.49f, 0.02f);
}

TEST(PartStrip, ALongRecordingSpreadsOverEverySpan) {
    // 3 minutes at 44.1 kHz: sample index times the spans passes 2^32 after
    // 48.7 s, so a 32-bit product would put the rest into the first spans.
    constexpr std::uint64_t kThreeMinutes = 180 * 44100;
    const struct {
        std::uint64_t index, count;
        std::size_t span;
    } cases[] = {
        {0, 1, 0},
        {3, 4, 1500},                              // fewer samples than spans
        {2147483, kThreeMinutes, 541},             // the last whose product fits 32 bits
        {2147484, kThreeMinutes, 541},             // the first that does not
        {170 * 44100, kThreeMinutes, 1888},        // 2:50
        {kThreeMinutes - 1, kThreeMinutes, 1999},  // the last sample
        {kThreeMinutes, kThreeMinutes, 1999},      // past the end: the last span
        {0, 0, 1999},                              // no samples
        {3599ull * 48000, 3600ull * 48000, 1999},  // an hour at 48 kHz
    };
    for (const auto& c : cases)
        EXPECT_EQ(spanOf(c.index, c.count, kColumns), c.span) << c.index << " of " << c.count;

    // A steady tone over 3 minutes is an even band from end to end.
    const Strip s = readStrip("long.wav", wavTone(180, 44100, 440, 0.5));
    ASSERT_EQ(s.peaks.size(), kColumns);
    for (std::size_t c = 0; c < kColumns; ++c) ASSERT_NEAR(s.peaks[c], 0.49f, 0.02f) << "span " << c;
}

TEST(PartStrip, RefusesWhatIsNoSong) {
    const Bytes text{'h', 'e', 'l', 'l', 'o'};
    EXPECT_FALSE(isSong("a.txt", text));
    EXPECT_THROW(readStrip("a.txt", text), convert::Error);
    EXPECT_THROW(readStrip("empty.mid", melodies::testing::midiWithoutNotes()), convert::Error);
}

TEST(PartMarks, MidiMarksSnapToBarLinesUnlessAskedNot) {
    Choice c = choiceOf("song.mid", midiChords(61, 1));  // bars every 2 s, the song ends at 61 s
    struct Case {
        bool startMark;
        double to;
        bool snap;
        double expected;
    } cases[] = {
        {true, 3.1, true, 4.0},    {true, 2.9, true, 2.0},    {true, 3.1, false, 3.1},
        {false, 40.7, true, 40.0}, {false, 60.8, true, 61.0}, // the song's end counts for the end
        {false, 41.3, false, 41.3}, {true, -5, true, 0.0},    {false, 99, false, 61.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE((k.startMark ? "start to " : "end to ") + std::to_string(k.to));
        c.setPart(10, 20);
        if (k.startMark) {
            c.setStart(k.to, k.snap);
            EXPECT_NEAR(c.start(), k.expected, 0.01);
        } else {
            c.setEnd(k.to, k.snap);
            EXPECT_NEAR(c.end(), k.expected, 0.01);
        }
    }
}

TEST(PartMarks, MarksStayInsideTheSongAndApart) {
    Choice audio = choiceOf("tone.wav", wavTone(10, 8000, 440, 0.5));
    audio.setStart(3.3);  // recordings do not snap
    EXPECT_DOUBLE_EQ(audio.start(), 3.3);
    audio.setEnd(3.5);    // too close: the start moves back
    EXPECT_DOUBLE_EQ(audio.end(), 3.5);
    EXPECT_DOUBLE_EQ(audio.start(), 3.5 - kShortestPart);
    audio.setStart(9.9);  // no room after it: the start stops a second before the end of the song
    EXPECT_DOUBLE_EQ(audio.start(), 10.0 - kShortestPart);
    EXPECT_DOUBLE_EQ(audio.end(), 10.0);
    audio.setPart(2, 0);  // length 0: to the end
    EXPECT_DOUBLE_EQ(audio.end(), 10.0);
    EXPECT_EQ(audio.part().lengthSeconds, 8.0);  // asked: the converter keeps a chosen part whole
}

TEST(PartFit, AudioSizeAndRateAreWhatTheConverterMakes) {
    const Bytes song = wavTone(60, 44100, 440, 0.5);
    struct Case {
        double start, length;
        bool fits;
        int rate;
        const char* words;
    } cases[] = {
        {10, 2, true, 44100, "Plays whole at 44100 Hz"},
        {10, 5, true, 22050, "lowered from 44100 Hz to 22050 Hz"},
        {10, 12, true, 8000, "lowered from 44100 Hz to 8000 Hz"},
        {0, 0, false, 8000, "Too long even at 8000 Hz"},
    };
    Choice c = choiceOf("tone.wav", song);
    for (const Case& k : cases) {
        SCOPED_TRACE("from " + std::to_string(k.start) + " s for " + std::to_string(k.length) + " s");
        c.setPart(k.start, k.length);
        const Fit f = c.fit();
        EXPECT_EQ(f.fits, k.fits);
        EXPECT_EQ(f.rate, k.rate);
        EXPECT_TRUE(has(f.words, k.words)) << f.words;
        EXPECT_EQ(f.needed > f.budget, !k.fits);
        const convert::Result r = convertPart(c, song);
        EXPECT_EQ(f.bytes, r.smaf.size());
        EXPECT_EQ(r.report.sampleRate, k.rate);
        EXPECT_NEAR(f.keptSeconds, r.report.keptSeconds, 1e-3);
        EXPECT_LE(r.smaf.size(), kBudget);
    }
}

TEST(PartFit, ASmallerBudgetLowersTheRate) {
    Choice c = choiceOf("tone.wav", wavTone(20, 22050, 440, 0.5), 20000);
    c.setPart(0, 4);
    EXPECT_EQ(c.fit().rate, 8000);
    EXPECT_TRUE(c.fit().fits);
    Choice none = choiceOf("tone.wav", wavTone(2, 8000, 440, 0.5), 40);
    EXPECT_TRUE(none.fit().refused);
}

TEST(PartFit, MidiThatDoesNotFitWholeIsPlacedOnABarLineThatFits) {
    const Bytes song = midiChords(180, 10);  // 3 minutes of ten-note chords
    Choice c = choiceOf("chords.mid", song);
    EXPECT_FALSE(c.wholeSongFits());
    c.setPart(0, 0);
    const Fit whole = c.fit();
    EXPECT_FALSE(whole.fits);
    EXPECT_GT(whole.needed, kBudget);
    EXPECT_LE(whole.bytes, kBudget);
    EXPECT_TRUE(has(whole.words, "Does not fit whole")) << whole.words;

    c.placeFromStart();
    EXPECT_EQ(c.start(), 0.0);
    EXPECT_LT(c.end(), 180.0);
    EXPECT_NEAR(std::fmod(c.end(), 2.0), 0.0, 1e-6);  // on a bar line
    EXPECT_TRUE(c.fit().fits) << c.fit().words;
    EXPECT_TRUE(c.fadeOut());  // a cut inside the song fades by default
}

TEST(PartFit, TheChosenMidiPartIsWhatTheMelodyPlays) {
    const Bytes song = midiChords(180, 4);
    Choice c = choiceOf("chords.mid", song);
    c.setStart(60.3);  // snaps to 60
    c.setEnd(89.6);    // snaps to 90
    ASSERT_DOUBLE_EQ(c.start(), 60.0);
    ASSERT_DOUBLE_EQ(c.end(), 90.0);
    const Fit f = c.fit();
    ASSERT_TRUE(f.fits) << f.words;
    EXPECT_TRUE(has(f.words, "All ")) << f.words;
    const convert::Result r = convertPart(c, song);
    EXPECT_EQ(f.bytes, r.smaf.size());
    EXPECT_LE(r.smaf.size(), kBudget);
    const ma3::Song m = parsed(r.smaf);
    EXPECT_NEAR(m.lengthMs, 30000.0, 200.0);
    // At 60 s the chord of sixteenth 480 sounds: its lowest key is 48 + 480 % 24 = 48.
    int firstKey = -1;
    std::uint32_t firstAt = 0;
    for (const ma3::Event& e : m.events)
        if (e.type == ma3::EventType::NoteOn && (firstKey < 0 || e.a < firstKey) && e.timeMs == firstAt) firstKey = e.a;
    EXPECT_EQ(firstKey, 48);
    EXPECT_TRUE(has(convert::describe(r.report), "faded out")) << convert::describe(r.report);
}

TEST(PartFade, OnForACutInsideTheSongAndTheOwnersChoiceStays) {
    Choice c = choiceOf("tone.wav", wavTone(10, 8000, 440, 0.5));
    c.setPart(0, 0);
    EXPECT_FALSE(c.cutInside());
    EXPECT_FALSE(c.fadeOut());
    EXPECT_FALSE(c.part().fadeOut);
    c.setEnd(5);
    EXPECT_TRUE(c.fadeOut());
    EXPECT_TRUE(has(c.fit().words, "fades out")) << c.fit().words;
    c.setFadeOut(false);
    EXPECT_FALSE(c.part().fadeOut);
    EXPECT_FALSE(has(c.fit().words, "fades out")) << c.fit().words;
    c.setEnd(7);
    EXPECT_FALSE(c.fadeOut());
}

TEST(PartText, SecondsAreWrittenAndReadAsTheOwnerTypesThem) {
    struct Case {
        const char* text;
        bool ok;
        double seconds;
    } cases[] = {
        {"75", true, 75},     {"75.5", true, 75.5}, {"1:15", true, 75}, {"1:15.5", true, 75.5},
        {"0,5", true, 0.5},   {" 2:00 ", true, 120}, {"", false, 0},    {"-3", false, 0},
        {"1:75", false, 0},   {"abc", false, 0},    {"1.2.3", false, 0}, {"1.5:10", false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        double s = -1;
        EXPECT_EQ(parseSeconds(k.text, s), k.ok);
        if (k.ok) {
            EXPECT_DOUBLE_EQ(s, k.seconds);
        }
    }
    EXPECT_EQ(secondsText(75.04), "1:15.0");
    EXPECT_EQ(secondsText(9.96), "10.0");
    EXPECT_EQ(secondsText(59.96), "1:00.0");
    double back = 0;
    ASSERT_TRUE(parseSeconds(secondsText(183.4), back));
    EXPECT_DOUBLE_EQ(back, 183.4);
}

TEST(PartText, StripPositionsAndTimesMapBothWays) {
    EXPECT_EQ(xOf(0, 180, 901), 0);
    EXPECT_EQ(xOf(180, 180, 901), 900);
    EXPECT_EQ(xOf(90, 180, 901), 450);
    EXPECT_EQ(xOf(-3, 180, 901), 0);
    EXPECT_DOUBLE_EQ(secondsAt(450, 180, 901), 90);
    EXPECT_DOUBLE_EQ(secondsAt(2000, 180, 901), 180);
    for (int x : {0, 17, 450, 899}) EXPECT_EQ(xOf(secondsAt(x, 180, 901), 180, 901), x);
}

}  // namespace
}  // namespace part
