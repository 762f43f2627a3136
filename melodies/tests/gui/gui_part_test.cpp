// "Choose part": a song that does not fit its slot whole opens the window
// at the drop; the marks, typed times, Play, OK (the part converted into
// converted\ with the drop's report) and Cancel (the slot as it was); the
// slot's menu opens it again where it was left. Screenshots of it with a
// MIDI file and a recording.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gui_fixture.hpp"
#include "song.hpp"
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

    const char* mp3 = std::getenv("CHOOSE_PART_MP3");
    const std::string name = mp3 ? "Song.mp3" : "Song.wav";
    if (mp3) writeFile(dir_ + name, readFile(mp3));
    else writeFile(dir_ + name, melodies::testing::wavTone(180, 22050, 440, 0.5, 20));
    main().rereadFolder();
    drop(name, 3);
    ASSERT_TRUE(IsWindowVisible(form().hwnd()));
    form().setPart(60, 30);
    form().refreshFit();
    form().stripControl().setPlayPosition(65);
    pump(200);
    EXPECT_TRUE(winshot::saveWindowShot(form().hwnd(), mp3 ? "choose-part-mp3" : "choose-part-wav"));
    SendMessageA(form().okbut(), BM_CLICK, 0, 0);
    EXPECT_EQ(slot(4).part.lengthSeconds, 30.0);
}

}  // namespace
}  // namespace guitest
