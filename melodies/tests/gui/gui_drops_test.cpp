// Drops onto the slot list: melodies taken or refused with a word, drags
// cancelled and scrolled, songs converted for their slot, files with names
// the ANSI code page cannot write.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "gui_fixture.hpp"
#include "uimodel/listmodel.hpp"
#include "ui/winutil.hpp"
#include "smafwriter/smafwriter.hpp"
#include "testing/songs.hpp"
#include "stock/stock.hpp"

namespace guitest {
namespace {

// A 64-second MIDI song at `path`: its first `bytes` bytes when given (a
// file cut short), else all of it.
void writeSong(const std::string& path, std::size_t bytes = 0) {
    const melodies::testing::SongBytes song = melodies::testing::midiSong(64);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(song.data(), 1, bytes ? bytes : song.size(), f);
    std::fclose(f);
}

TEST_F(GuiTest, DropSetsFileSizeAndNameOnMelodiesOnly) {
    cfg("CONFIG", "warn", "1");
    start();
    const std::string tune = makeFile("My_Tune.mmf", 1000);
    drop("My_Tune.mmf", 2);
    EXPECT_EQ(slot(3).file, tune);
    EXPECT_EQ(slot(3).size, 1000);
    EXPECT_EQ(slot(3).customName, "My Tune");
    EXPECT_EQ(rowText(2), "My Tune");
    EXPECT_EQ(selectedRow(), 2);
    // The dropped row stays selected (white) and shows its state at once,
    // in a frame of its colour.
    EXPECT_EQ(drawnColour(2), RGB(255, 255, 255));
    EXPECT_EQ(edgeColour(2), RGB(0, 255, 255));
    selectRow(0);
    EXPECT_EQ(drawnColour(2), RGB(0, 255, 255));
    EXPECT_EQ(panel(main().StatusBar(), 0), "Melodies size: 64 KB [0 KB]");
    EXPECT_EQ(main().statusHint(), "Flashing from: 0x017F0000");
    EXPECT_TRUE(shown_.empty());

    selectTab(ui::kTabKeys);
    drop("My_Tune.mmf", 1);
    EXPECT_EQ(slot(97).file, tune);
    EXPECT_EQ(slot(97).customName, "");
    EXPECT_EQ(rowText(1), "Cool[456]");
    selectRow(0);
    EXPECT_EQ(drawnColour(1), RGB(0, 255, 0));
}

TEST_F(GuiTest, LongMelodiesAreAcceptedWithAMessage) {
    cfg("CONFIG", "warn", "1");
    start();
    makeFile("small.mmf", 65536);
    makeFile("exact.mmf", 262144);
    makeFile("longer.mmf", 262145);
    struct Case {
        const char* file;
        int row;
        bool patch;  // over 64 KB: it needs the large-melody patch
        bool only84;
    } cases[] = {{"small.mmf", 2, false, false}, {"exact.mmf", 0, true, false}, {"longer.mmf", 1, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        shown_.clear();
        drop(c.file, c.row);
        EXPECT_EQ(slot(c.row + 1).file, dir_ + c.file);
        ASSERT_EQ(shown_.size(), c.patch || c.only84 ? 1u : 0u);
        if (shown_.empty()) continue;
        EXPECT_EQ(shown_[0].text.find("Will be played only first 84 seconds") == 0, c.only84) << shown_[0].text;
        EXPECT_EQ(shown_[0].text.find("large-melody patch") != std::string::npos, c.patch) << shown_[0].text;
    }
}

// No drop is ignored without a word: what is not SMAF and what does not
// fit are refused with a message, and the slot stays as it was.
TEST_F(GuiTest, RefusedDropsSayWhyAndChangeNothing) {
    cfg("CONFIG", "warn", "1");
    // Slot 50 (on no tab) holds 1000000 bytes: 16 of the 18 blocks.
    melIni_.write("MEL", "50", makeFile("big.bin", 16));
    melIni_.write("MEL", "size50", "1000000");
    makeFile("empty.mmf", 0);
    {
        FILE* f = std::fopen((dir_ + "text.mmf").c_str(), "wb");
        std::fputs("This is a text file, named .mmf by mistake.\r\n", f);
        std::fclose(f);
    }
    makeFile("fits.mmf", 179642);      // 1179642 and its name "fits" (5 bytes): the most that fits
    makeFile("too_big.mmf", 179648);
    struct Case {
        const char* file;
        std::int32_t java;
        bool accepted;
        const char* says;
    } cases[] = {
        {"empty.mmf", 0, false, "not a SMAF melody"},
        {"text.mmf", 0, false, "not a SMAF melody"},
        {"too_big.mmf", 0, false, "room for 175 KB more"},
        {"fits.mmf", 65536, false, "room for 111 KB more"},
        {"fits.mmf", 0, true, "over 64 KB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        registry_.values["JavaSize"] = c.java;
        start();
        shown_.clear();
        drop(c.file, 0);
        EXPECT_EQ(!slot(1).file.empty(), c.accepted);
        EXPECT_EQ(rowText(0), c.accepted ? "fits" : "Arabesque");
        ASSERT_EQ(shown_.size(), 1u);
        EXPECT_NE(shown_[0].text.find(c.says), std::string::npos) << shown_[0].text;
        EXPECT_EQ(shown_[0].type & MB_ICONERROR, c.accepted ? 0u : UINT(MB_ICONERROR));
    }
}

TEST_F(GuiTest, EscapeCancelsADrag) {
    cfg("CONFIG", "warn", "1");
    start();
    makeFile("tune.mmf", 100);
    ASSERT_TRUE(main().selectFolder(dir_));
    HWND lv = main().ShellLV();
    LVITEMA st{};
    st.stateMask = st.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(lv, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&st));
    SetFocus(lv);
    NMLISTVIEW n{};
    n.hdr = {lv, static_cast<UINT_PTR>(GetDlgCtrlID(lv)), LVN_BEGINDRAG};
    SendMessageA(main().hwnd(), WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
    EXPECT_EQ(GetCapture(), main().hwnd());
    POINT p = rowPoint(2);
    MapWindowPoints(main().Listmel(), main().hwnd(), &p, 1);
    SendMessageA(main().hwnd(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    // The key goes to the window with the focus, the file list.
    SendMessageA(lv, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_NE(GetCapture(), main().hwnd());
    SendMessageA(main().hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    EXPECT_EQ(slot(3).file, "");
    EXPECT_TRUE(shown_.empty());
}

TEST_F(GuiTest, UnreadableDropLeavesTheSlotAndShowsTheError) {
    cfg("CONFIG", "warn", "1");
    start();
    const std::string old = makeFile("old.mmf", 10);
    slot(1).file = old;
    slot(1).size = 10;
    slot(1).customName = "Old";
    const std::string locked = makeFile("locked.mmf", 5000);
    ASSERT_TRUE(main().selectFolder(dir_));
    HANDLE h = CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    drop("locked.mmf", 0);
    CloseHandle(h);
    EXPECT_EQ(slot(1).file, old);
    EXPECT_EQ(slot(1).size, 10);
    EXPECT_EQ(slot(1).customName, "Old");
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_FALSE(shown_[0].text.empty());
    EXPECT_TRUE(shown_[0].type & MB_ICONERROR);
}

TEST_F(GuiTest, DragOverTheTopRowScrollsUpEverySecondEvent) {
    cfg("CONFIG", "warn", "1");
    cfg("FORM", "max", "0");
    cfg("FORM", "height", "500");  // 24 of the 38 rows visible
    start();
    makeFile("tune.mmf", 10);
    ASSERT_TRUE(main().selectFolder(dir_));
    HWND lv = main().ShellLV();
    LVITEMA st{};
    st.stateMask = st.state = LVIS_SELECTED;
    SendMessageA(lv, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&st));
    HWND list = main().Listmel();
    SendMessageA(list, LB_SETTOPINDEX, 10, 0);
    ASSERT_EQ(SendMessageA(list, LB_GETTOPINDEX, 0, 0), 10);
    NMLISTVIEW n{};
    n.hdr = {lv, static_cast<UINT_PTR>(GetDlgCtrlID(lv)), LVN_BEGINDRAG};
    SendMessageA(main().hwnd(), WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
    std::vector<int> tops;
    for (int i = 0; i < 4; ++i) {
        POINT p{20, 6};  // the topmost visible row
        MapWindowPoints(list, main().hwnd(), &p, 1);
        SendMessageA(main().hwnd(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        tops.push_back(static_cast<int>(SendMessageA(list, LB_GETTOPINDEX, 0, 0)));
    }
    ReleaseCapture();
    // The first event sees row 10 but the last drag-over row was 0; then it
    // alternates: scroll, remember, scroll...
    EXPECT_EQ(tops, (std::vector<int>{10, 9, 9, 8}));
}

// A song dragged onto a row is converted for the slot into the converted
// folder beside the program, and the slot plays that; one that does not
// convert is refused with its reason. "Auto play" plays a picked song
// converted the same way.
TEST_F(GuiTest, DroppedSongsAreConvertedAndPreviewedAsThePhoneWillPlayThem) {
    cfg("CONFIG", "warn", "1");
    cfg("CONFIG", "autoplay", "0");  // picking a file to drag plays nothing
    writeSong(dir_ + "My_Song.mid");
    writeSong(dir_ + "Broken.mid", 30);
    std::vector<std::string> played;
    player_ = std::make_unique<RecordingPreviewPlayer>(&played);
    start();

    drop("My_Song.mid", 2);
    const std::string kept = dir_ + "converted\\My_Song.mmf";
    EXPECT_EQ(slot(3).file, kept);
    EXPECT_EQ(slot(3).customName, "My Song");
    EXPECT_EQ(rowText(2), "My Song");
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExA(kept.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(slot(3).size, static_cast<std::int32_t>(data.nFileSizeLow));
    EXPECT_LE(data.nFileSizeLow, 65536u);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_NE(shown_[0].text.find(kept), std::string::npos) << shown_[0].text;
    EXPECT_NE(shown_[0].text.find("MIDI: kept"), std::string::npos) << shown_[0].text;
    EXPECT_TRUE(shown_[0].type & MB_ICONINFORMATION);
    // The window takes input again, and the status line counts the melody.
    EXPECT_TRUE(IsWindowEnabled(main().hwnd()));
    EXPECT_EQ(panel(main().StatusBar(), 0), "Melodies size: 64 KB [0 KB]");

    shown_.clear();
    drop("Broken.mid", 0);
    EXPECT_EQ(slot(1).file, "");
    EXPECT_EQ(rowText(0), "Arabesque");
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_NE(shown_[0].text.find("Broken.mid"), std::string::npos) << shown_[0].text;
    EXPECT_TRUE(shown_[0].type & MB_ICONERROR);
    EXPECT_TRUE(IsWindowEnabled(main().hwnd()));

    // A double click on the row plays the converted melody; picking the
    // song in the file list ("Auto play" is on) plays its conversion.
    played.clear();
    selectRow(2);
    SendMessageA(main().hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(main().Listmel()), LBN_DBLCLK),
                 reinterpret_cast<LPARAM>(main().Listmel()));
    EXPECT_EQ(played, (std::vector<std::string>{kept, kept}));
    played.clear();
    SendMessageA(settings().checkBox(4), BM_CLICK, 0, 0);
    ASSERT_TRUE(settings().autoplay());
    shown_.clear();
    ASSERT_GE(pickFile("My_Song.mid"), 0);
    const std::string scratch = dir_ + "converted\\preview.tmp";
    EXPECT_EQ(played, (std::vector<std::string>{scratch, scratch}));
    EXPECT_TRUE(shown_.empty());
    // A song that does not convert plays nothing and says why.
    played.clear();
    ASSERT_GE(pickFile("Broken.mid"), 0);
    EXPECT_TRUE(played.empty());
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_NE(shown_[0].text.find("Broken.mid"), std::string::npos) << shown_[0].text;
    EXPECT_TRUE(shown_[0].type & MB_ICONERROR);
}

// "Auto play" on: a press on a file may begin a drag, so its preview waits
// for the button to be let go and a drag drops it. The drop then ends with
// its own result or refusal, whatever the preview would have done.
TEST_F(GuiTest, ADropEndsWithItsResultWhateverThePreviewDoes) {
    cfg("CONFIG", "warn", "1");
    writeSong(dir_ + "Tune.mid");
    writeSong(dir_ + "Cut.mid", 40);
    std::vector<std::string> played;
    player_ = std::make_unique<RecordingPreviewPlayer>(&played);
    start();
    ASSERT_TRUE(settings().autoplay());
    bool held = true;
    main().buttonHeld = [&held] { return held; };

    // A song whose preview fails ("truncated"): the drop's refusal, and nothing after it.
    drop("Cut.mid", 0);
    EXPECT_EQ(slot(1).file, "");
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_NE(shown_[0].text.find("Cut.mid"), std::string::npos) << shown_[0].text;
    EXPECT_NE(shown_[0].text.find("truncated"), std::string::npos) << shown_[0].text;
    held = false;
    pump(200);
    EXPECT_EQ(shown_.size(), 1u);
    EXPECT_TRUE(played.empty());

    // A song dropped while another one's preview waits: the drop's report.
    shown_.clear();
    held = true;
    drop("Tune.mid", 2);
    held = false;
    pump(200);
    EXPECT_EQ(slot(3).file, dir_ + "converted\\Tune.mmf");
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_NE(shown_[0].text.find("MIDI: kept"), std::string::npos) << shown_[0].text;
    EXPECT_TRUE(played.empty());

    // A press without a drag plays once the button is let go.
    held = true;
    pickFile("Tune.mid");
    pump(150);
    EXPECT_TRUE(played.empty());
    held = false;
    pump(150);
    EXPECT_EQ(played.size(), 2u);  // started twice, as every preview is
}

// A file whose name the ANSI code page cannot write is listed by its own
// name, dropped, flashed from, and remembered in mel.ini in a form other
// programs read (the name itself or its short name), which the next start
// turns back into the long name.
TEST_F(GuiTest, UnicodeFileNamesAreListedDroppedFlashedAndRemembered) {
    cfg("CONFIG", "warn", "1");
    cfg("CONFIG", "FW", "1");
    cfg("CONFIG", "dir", dir_.c_str());
    const stock::FirmwareProfile& fw = *stock::profile(1);
    makeSectorImages(fw.index);
    const std::string name = "\xD0\x9C\xD0\xB5\xD0\xBB\xD0\xBE\xD0\xB4\xD0\xB8\xD1\x8F.mmf";  // Мелодия.mmf
    const std::string path = dir_ + name;
    smafwriter::Melody tune;
    tune.notes = {{0, 200, 60, 100, 0}, {200, 200, 64, 100, 0}};
    const auto bytes = smafwriter::build(tune, 3000);
    {
        const HANDLE h = CreateFileW(ui::wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
        CloseHandle(h);
    }
    std::vector<std::string> played;
    player_ = std::make_unique<RecordingPreviewPlayer>(&played);
    start();
    // Listed by its own name, and a click previews it by that name.
    HWND lv = main().ShellLV();
    wchar_t text[64] = L"";
    LVITEMW it{};
    it.pszText = text;
    it.cchTextMax = 64;
    const std::wstring wname = ui::wide(name);
    LVFINDINFOW find{};
    find.flags = LVFI_STRING;
    find.psz = wname.c_str();
    const int item = static_cast<int>(SendMessageW(lv, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
    ASSERT_GE(item, 0);
    SendMessageW(lv, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
    EXPECT_EQ(std::wstring(text), L"Мелодия.mmf");
    LVITEMA st{};
    st.stateMask = st.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(lv, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&st));
    EXPECT_EQ(played, (std::vector<std::string>{path, path}));

    // Dropped: the slot takes the path and the name, the name in code page 1251.
    drop(name, 0);
    EXPECT_TRUE(shown_.empty()) << (shown_.empty() ? "" : shown_[0].text);
    EXPECT_EQ(slot(1).file, path);
    EXPECT_EQ(slot(1).size, 3000);
    EXPECT_EQ(slot(1).customName, "\xCC\xE5\xEB\xEE\xE4\xE8\xFF");
    EXPECT_EQ(rowTextW(0), L"Мелодия");

    // A file name the phone cannot show all of: the drop says what it will show.
    {
        const HANDLE h = CreateFileW(ui::wide(dir_ + "Caf\xC3\xA9.mmf").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                     nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
        CloseHandle(h);
    }
    main().rereadFolder();
    drop("Caf\xC3\xA9.mmf", 1);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_NE(shown_[0].text.find("It will show the name as \"Caf?\""), std::string::npos) << shown_[0].text;
    EXPECT_EQ(slot(2).customName, "Caf?");
    // Slot 2 back to stock, so the image below holds the one melody.
    shown_.clear();
    selectRow(1);
    SendMessageA(main().Listmel(), WM_KEYDOWN, VK_DELETE, 0);
    ASSERT_FALSE(slot(2).changed());
    EXPECT_EQ(slot(1).file, path);

    // Flashed: the image holds the name and the file's bytes.
    SendMessageA(main().hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(main().flashbutton()), BN_CLICKED),
                 reinterpret_cast<LPARAM>(main().flashbutton()));
    ASSERT_EQ(flasher_.files.size(), 3u);
    std::vector<char> image(10000);
    FILE* f = std::fopen((dir_ + "melodies.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    image.resize(std::fread(image.data(), 1, image.size(), f));
    std::fclose(f);
    ASSERT_EQ(image.size(), 8u + bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.begin() + 8,
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));

    // mel.ini keeps a path other programs read: the name where the code page
    // writes it, else the short name; either finds the file again.
    ws().close();
    const std::string kept = melIni_.read("MEL", "1").value_or("");
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.find('?'), std::string::npos) << kept;
    EXPECT_NE(GetFileAttributesA(kept.c_str()), INVALID_FILE_ATTRIBUTES) << kept;
    start();
    EXPECT_EQ(slot(1).file, path);
    EXPECT_EQ(rowTextW(0), L"Мелодия");
}

}  // namespace
}  // namespace guitest
