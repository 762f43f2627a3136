// "Choose part": a song that does not fit its slot whole opens the window
// at the drop; the marks, typed times, Play, OK (the part converted into
// converted\ with the drop's report) and Cancel (the slot as it was); the
// slot's menu opens it again where it was left. Screenshots of it with a
// MIDI file and a recording.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gui_fixture.hpp"
#include "song.hpp"
#include "synth.hpp"
#include "testing/songs.hpp"
#include "ui/winutil.hpp"
#include "winshot.hpp"

namespace guitest {
namespace {

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void type(HWND edit, const char* text) {
    SetWindowTextA(edit, text);
}

class ChoosePart : public GuiTest {
protected:
    ui::Tpartform& form() { return app_->partform(); }
    void startWithSong(const char* name, const std::vector<std::uint8_t>& song) {
        cfg("CONFIG", "warn", "1");
        cfg("CONFIG", "autoplay", "0");
        writeFile(dir_ + name, song);
        player_ = std::make_unique<RecordingPreviewPlayer>(&played_);
        start();
    }
    // A key pressed in the focused control of the window, as the message
    // loop hands it on (dialog keys included).
    void key(WPARAM vk) {
        MSG m{GetFocus(), WM_KEYDOWN, vk, 0, 0, {}};
        app_->dispatch(m);
    }
    std::vector<std::string> played_;
};

TEST_F(ChoosePart, ASongThatDoesNotFitOpensTheWindowAndOkDropsThePart) {
    startWithSong("Chords.mid", melodies::testing::midiChords(180, 10));
    drop("Chords.mid", 2);
    ASSERT_TRUE(IsWindowVisible(form().hwnd()));
    EXPECT_EQ(textOf(form().hwnd()), "Choose part");
    EXPECT_FALSE(IsWindowEnabled(main().hwnd()));
    EXPECT_EQ(slot(3).file, "");  // nothing yet
    part::Choice& c = *form().choice();
    EXPECT_EQ(c.start(), 0.0);
    EXPECT_LT(c.end(), 180.0);
    EXPECT_TRUE(c.fit().fits);
    EXPECT_EQ(textOf(form().startEdit()), "0.0");

    // Typed times, taken as the field is left; MIDI times typed are kept as typed.
    type(form().startEdit(), "1:00");
    type(form().endEdit(), "90");
    ASSERT_TRUE(form().takeTyped());
    form().refreshFit();
    EXPECT_DOUBLE_EQ(c.start(), 60.0);
    EXPECT_DOUBLE_EQ(c.end(), 90.0);
    EXPECT_EQ(textOf(form().lengthText()), "Length: 30.0 s");
    EXPECT_NE(textOf(form().sizeText()).find("of 64 KB"), std::string::npos) << textOf(form().sizeText());
    EXPECT_NE(textOf(form().words()).find("All "), std::string::npos) << textOf(form().words());
    EXPECT_EQ(SendMessageA(form().fadecb(), BM_GETCHECK, 0, 0), BST_CHECKED);

    // Play: the part as the phone will play it.
    SendMessageA(form().playbut(), BM_CLICK, 0, 0);
    ASSERT_EQ(played_.size(), 1u);
    EXPECT_EQ(played_[0], dir_ + "converted\\preview.tmp");

    SendMessageA(form().okbut(), BM_CLICK, 0, 0);
    EXPECT_FALSE(IsWindowVisible(form().hwnd()));
    EXPECT_TRUE(IsWindowEnabled(main().hwnd()));
    const std::string kept = dir_ + "converted\\Chords.mmf";
    EXPECT_EQ(slot(3).file, kept);
    EXPECT_EQ(slot(3).customName, "Chords");
    EXPECT_DOUBLE_EQ(slot(3).part.startSeconds, 60.0);
    EXPECT_DOUBLE_EQ(slot(3).part.lengthSeconds, 30.0);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_NE(shown_[0].text.find("kept 60.0 s to 90.0 s"), std::string::npos) << shown_[0].text;
    const std::vector<std::uint8_t> melody = readFile(kept);
    EXPECT_LE(melody.size(), 65536u);
    ma3::Song m;
    ASSERT_TRUE(ma3::parseSmaf(melody.data(), melody.size(), m));
    EXPECT_NEAR(m.lengthMs, 30000.0, 200.0);

    // The slot's menu opens it again where it was left.
    shown_.clear();
    selectRow(2);
    command(ui::kMenuChoosePart);
    ASSERT_TRUE(IsWindowVisible(form().hwnd()));
    EXPECT_DOUBLE_EQ(form().choice()->start(), 60.0);
    EXPECT_DOUBLE_EQ(form().choice()->end(), 90.0);
    // Escape cancels, and the slot stays as it was.
    SetFocus(form().startEdit());
    key(VK_ESCAPE);
    EXPECT_FALSE(IsWindowVisible(form().hwnd()));
    EXPECT_TRUE(IsWindowEnabled(main().hwnd()));
    EXPECT_EQ(slot(3).file, kept);
    EXPECT_TRUE(shown_.empty());
}

// Crossings of zero a second, over samples [from, to) of `rate`: the pitch of a tone.
double toneHz(const std::vector<std::int16_t>& s, double from, double to, int rate) {
    const auto a = static_cast<std::size_t>(from * rate), b = std::min(s.size(), static_cast<std::size_t>(to * rate));
    int crossings = 0;
    for (std::size_t i = a + 1; i < b; ++i) crossings += (s[i - 1] < 0) != (s[i] < 0);
    return b > a ? crossings / 2.0 / (double(b - a) / rate) : 0;
}

// The melody the engine plays, rendered whole: its length in seconds.
double renderedSeconds(const ma3::Song& song) {
    constexpr int kRate = 8000;
    ma3::Synth synth(song, kRate);
    std::vector<std::int16_t> out(kRate);
    std::size_t frames = 0;
    for (std::size_t n = 1; n > 0 && frames < 600u * kRate; frames += n) n = synth.render(out.data(), out.size());
    return double(frames) / kRate;
}

// A 3-minute song dropped, 1:00 to 1:30 typed, Play, then OK: the melody in
// converted\ is what Play played, within the slot's budget.
class ThreeMinuteSong : public ChoosePart {
protected:
    std::vector<std::uint8_t> chooseSixtyToNinety(const std::string& name, const std::vector<std::uint8_t>& song,
                                                  ma3::Song& parsed) {
        startWithSong(name.c_str(), song);
        drop(name, 6);
        if (!IsWindowVisible(form().hwnd())) {
            ADD_FAILURE() << "a 3-minute song fits whole: the window did not open";
            return {};
        }
        EXPECT_NEAR(form().choice()->seconds(), 180.0, 0.5);
        type(form().startEdit(), "1:00");
        type(form().endEdit(), "1:30");
        SendMessageA(form().playbut(), BM_CLICK, 0, 0);
        EXPECT_EQ(played_.size(), 1u);
        const std::vector<std::uint8_t> playedBytes = readFile(dir_ + "converted\\preview.tmp");
        EXPECT_TRUE(form().choice()->fit().fits) << textOf(form().words());
        SendMessageA(form().okbut(), BM_CLICK, 0, 0);
        EXPECT_FALSE(IsWindowVisible(form().hwnd()));
        const auto dot = name.find('.');
        const std::string kept = dir_ + "converted\\" + name.substr(0, dot) + ".mmf";
        EXPECT_EQ(slot(7).file, kept);
        EXPECT_DOUBLE_EQ(slot(7).part.startSeconds, 60.0);
        EXPECT_DOUBLE_EQ(slot(7).part.lengthSeconds, 30.0);
        const std::vector<std::uint8_t> melody = readFile(kept);
        EXPECT_EQ(melody, playedBytes) << "Play plays what the slot gets";
        EXPECT_LE(static_cast<std::int64_t>(melody.size()), ws().songBudget(7, kept, false));
        if (!ma3::parseSmaf(melody.data(), melody.size(), parsed)) {
            ADD_FAILURE() << "the melody in converted\\ does not parse";
            return {};
        }
        EXPECT_NEAR(renderedSeconds(parsed), 30.0, 0.3);
        return melody;
    }
};

TEST_F(ThreeMinuteSong, MidiGivesExactlyTheBarsChosen) {
    ma3::Song m;
    const auto melody = chooseSixtyToNinety("Bars.mid", melodies::testing::midiBarChords(180, 10), m);
    ASSERT_FALSE(melody.empty());
    EXPECT_LE(melody.size(), 65536u);
    // Every chord of bars 30 to 44 (1:00 to 1:30), the first bar 30's, the last bar 44's.
    std::vector<const ma3::Event*> ons;
    for (const ma3::Event& e : m.events)
        if (e.type == ma3::EventType::NoteOn) ons.push_back(&e);
    EXPECT_EQ(ons.size(), 30u * 8 * 10);
    auto chordAt = [&](std::uint32_t ms) {
        std::vector<int> keys;
        for (const ma3::Event* e : ons)
            if (e->timeMs + 10 > ms && e->timeMs < ms + 10) keys.push_back(e->a);
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    auto chordOfBar = [](int bar) {
        std::vector<int> keys;
        for (int v = 0; v < 10; ++v) keys.push_back(melodies::testing::barKey(bar) + 2 * v);
        return keys;
    };
    EXPECT_EQ(chordAt(0), chordOfBar(30));
    EXPECT_EQ(chordAt(2000), chordOfBar(31));
    EXPECT_EQ(chordAt(29875), chordOfBar(44));
    EXPECT_NEAR(ons.back()->timeMs, 29875.0, 10.0);
}

TEST_F(ThreeMinuteSong, Mp3GivesExactlyTheSecondsChosenWithTheLargeMelodyPatch) {
    // 30 s of a recording take more than 64 KB at a rate the phone plays
    // well; with the patch the slot has 256 KB.
    cfg("CONFIG", "LARGEMEL", "1");
    ma3::Song m;
    const auto melody = chooseSixtyToNinety("Seconds.mp3", readFile(THREE_MINUTE_MP3), m);
    ASSERT_FALSE(melody.empty());
    EXPECT_GT(melody.size(), 65536u);
    EXPECT_LE(melody.size(), 262144u);
    ASSERT_EQ(m.waves.size(), 1u);
    const ma3::Wave& w = m.waves.begin()->second;
    EXPECT_NEAR(double(w.samples.size()) / w.rate, 30.0, 0.05);
    // 300 Hz + 5 Hz a second of the song: 600 Hz at 1:00, 735 Hz at 1:27.
    EXPECT_NEAR(toneHz(w.samples, 0.2, 0.9, w.rate), 600.0, 2.5);
    EXPECT_NEAR(toneHz(w.samples, 15.2, 15.9, w.rate), 675.0, 2.5);
    EXPECT_NEAR(toneHz(w.samples, 27.2, 27.9, w.rate), 735.0, 2.5);
}

TEST_F(ChoosePart, TheStripMovesTheNearerMarkOnABarLineAndCancelChangesNothing) {
    startWithSong("Chords.mid", melodies::testing::midiChords(180, 10));
    drop("Chords.mid", 4);
    ASSERT_TRUE(IsWindowVisible(form().hwnd()));
    part::Choice& c = *form().choice();
    c.setPart(0, 120);
    RECT r;
    GetClientRect(form().strip(), &r);
    // Near the start: it moves, onto a bar line (2 s apart).
    const int x = part::xOf(31.3, 180, r.right);
    form().stripControl().press(x, false);
    form().stripControl().release();
    EXPECT_NEAR(c.start(), 32.0, 2.0);
    EXPECT_NEAR(std::fmod(c.start(), 2.0), 0.0, 1e-6);
    // Shift held: anywhere.
    form().stripControl().press(x, true);
    form().stripControl().release();
    EXPECT_NEAR(c.start(), part::secondsAt(x, 180, r.right), 1e-9);
    EXPECT_EQ(textOf(form().startEdit()), part::secondsText(c.start()));
    // A time that is none is refused with a word, the marks stay.
    type(form().endEdit(), "soon");
    const double end = c.end();
    EXPECT_FALSE(form().takeTyped());
    EXPECT_EQ(c.end(), end);
    ASSERT_FALSE(shown_.empty());
    EXPECT_NE(shown_.back().text.find("\"soon\" is no time"), std::string::npos);
    SendMessageA(form().cancelbut(), BM_CLICK, 0, 0);
    EXPECT_FALSE(IsWindowVisible(form().hwnd()));
    EXPECT_EQ(slot(5).file, "");
    EXPECT_TRUE(IsWindowEnabled(main().hwnd()));
}

TEST_F(ChoosePart, ASongThatFitsWholeIsDroppedAtOnce) {
    startWithSong("Short.mid", melodies::testing::midiSong(64));
    drop("Short.mid", 0);
    EXPECT_FALSE(IsWindowVisible(form().hwnd()));
    EXPECT_EQ(slot(1).file, dir_ + "converted\\Short.mmf");
}

// The 3-minute tone as the strip paints it on the screen: the wave an even
// band across the whole width, inside the part (on white) as outside it (on
// grey), on both sides of the play position.
TEST_F(ChoosePart, TheRecordingIsDrawnOverItsWholeLength) {
    startWithSong("Tone.mp3", readFile(THREE_MINUTE_MP3));
    drop("Tone.mp3", 2);
    ASSERT_TRUE(IsWindowVisible(form().hwnd()));
    form().setPart(60, 30);
    form().stripControl().setPlayPosition(65);
    pump(200);
    UpdateWindow(form().strip());
    RECT r;
    GetClientRect(form().strip(), &r);
    const part::Choice& c = *form().choice();
    const int marks[] = {part::xOf(c.start(), c.seconds(), r.right), part::xOf(c.end(), c.seconds(), r.right),
                         part::xOf(65, c.seconds(), r.right)};
    const ui::WindowDC dc(form().strip());
    const COLORREF wave = RGB(40, 80, 160), white = RGB(255, 255, 255), grey = RGB(226, 226, 226);
    // A row a quarter of the way from the middle to the top, inside the band
    // of the tone (a third of full level; silence is drawn as the middle row
    // alone); a row above the band, below the handles.
    const int inBand = r.bottom / 2 - (r.bottom / 2 - 2) / 4, above = 8;
    std::string wrong;
    for (int x = 0; x < r.right; ++x) {
        // The marks and the play position are lines 2 pixels wide over the wave.
        if (std::any_of(std::begin(marks), std::end(marks), [x](int m) { return x >= m - 1 && x <= m + 1; })) continue;
        const bool inside = x > marks[0] && x < marks[1];
        const COLORREF atBand = GetPixel(dc.get(), x, inBand), atTop = GetPixel(dc.get(), x, above);
        if (atBand != wave || atTop != (inside ? white : grey))
            wrong += " " + std::to_string(x) + (inside ? " (inside)" : "");
    }
    EXPECT_EQ(wrong, "") << "columns not drawn as the wave on its background; the part is " << marks[0] << " to "
                         << marks[1];
    SendMessageA(form().cancelbut(), BM_CLICK, 0, 0);
}

// Every control's text whole, the keyboard order, and the shots.
TEST_F(ChoosePart, Screens) {
    cfg("CONFIG", "dir", dir_.c_str());
    startWithSong("Three_Minutes.mid", melodies::testing::midiChords(180, 10));
    drop("Three_Minutes.mid", 1);
    ASSERT_TRUE(IsWindowVisible(form().hwnd()));
    form().setPart(60, 30);
    SendMessageA(form().fadecb(), BM_CLICK, 0, 0);
    SendMessageA(form().fadecb(), BM_CLICK, 0, 0);
    form().refreshFit();
    form().stripControl().setPlayPosition(72);
    pump(200);
    EXPECT_TRUE(winshot::saveWindowShot(form().hwnd(), "choose-part-midi"));
    // Tab goes round the controls that take the keyboard, in reading order.
    std::vector<HWND> order;
    SetFocus(form().startEdit());
    for (int i = 0; i < 8; ++i) {
        order.push_back(GetFocus());
        key(VK_TAB);
    }
    EXPECT_EQ(order, (std::vector<HWND>{form().startEdit(), form().endEdit(), form().fadecb(), form().playbut(),
                                         form().stopbut(), form().okbut(), form().cancelbut(), form().startEdit()}));
    SendMessageA(form().cancelbut(), BM_CLICK, 0, 0);

    // A recording of the owner's own (CHOOSE_PART_MP3) or the 3-minute tone.
    const char* mp3 = std::getenv("CHOOSE_PART_MP3");
    const std::string name = "Song.mp3";
    writeFile(dir_ + name, readFile(mp3 ? mp3 : THREE_MINUTE_MP3));
    main().rereadFolder();
    drop(name, 3);
    ASSERT_TRUE(IsWindowVisible(form().hwnd()));
    form().setPart(60, 30);
    form().refreshFit();
    form().stripControl().setPlayPosition(65);
    pump(200);
    EXPECT_TRUE(winshot::saveWindowShot(form().hwnd(), "choose-part-mp3"));
    SendMessageA(form().okbut(), BM_CLICK, 0, 0);
    EXPECT_EQ(slot(4).part.lengthSeconds, 30.0);
}

}  // namespace
}  // namespace guitest
