// "Flash!" from the main window, and how the run's outcome is told there.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <vector>

#include "gui_fixture.hpp"
#include "uimodel/listmodel.hpp"
#include "ui/winutil.hpp"
#include "smafwriter/smafwriter.hpp"
#include "testing/songs.hpp"
#include "stock/stock.hpp"

namespace guitest {
namespace {

// What the test does in a modal window once it is up (from a timer, as the
// window runs its own loop); each action runs once.
std::function<void(HWND)> g_inWindow;

void CALLBACK actInWindow(HWND, UINT, UINT_PTR id, DWORD) {
    HWND w = FindWindowA("Ttextform", nullptr);
    if (!w || !IsWindowVisible(w) || !g_inWindow) return;
    KillTimer(nullptr, id);
    auto act = std::move(g_inWindow);
    g_inWindow = nullptr;
    act(w);
}

void whenWindowUp(std::function<void(HWND)> act) {
    g_inWindow = std::move(act);
    SetTimer(nullptr, 0, 100, actInWindow);
}

void pressKey(WPARAM key) {
    PostMessageA(GetFocus(), WM_KEYDOWN, key, 0);
    PostMessageA(GetFocus(), WM_KEYUP, key, 0);
}

// The question about Java's blocks in its own window: the whole text in a
// field to read, "No" the default and Escape's answer; "Yes" with "Don't
// ask again for this phone" ticked is kept for this folder.
TEST_F(GuiTest, JavaQuestionInItsOwnWindow) {
    questionWindow_ = true;
    startWithTuneOnFirstSlot();
    std::string text;
    bool noIsDefault = false, mainDisabled = false;
    whenWindowUp([&](HWND) {
        HWND form = FindWindowA("Ttextform", nullptr);
        text = textOf(GetDlgItem(form, 100));
        noIsDefault = (GetWindowLongA(GetDlgItem(form, IDNO), GWL_STYLE) & BS_DEFPUSHBUTTON) != 0;
        mainDisabled = !IsWindowEnabled(main().hwnd());
        pressKey(VK_ESCAPE);
    });
    SendMessageA(main().hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(main().flashbutton()), BN_CLICKED),
                 reinterpret_cast<LPARAM>(main().flashbutton()));
    EXPECT_NE(text.find("erases 1 block of 64 KB (64 KB, 0x17F0000..0x17FFFFF)"), std::string::npos) << text;
    EXPECT_NE(text.find("Java applications and their data kept there are lost"), std::string::npos) << text;
    EXPECT_TRUE(noIsDefault);
    EXPECT_TRUE(mainDisabled);
    EXPECT_TRUE(flasher_.inits.empty()) << "Escape answers No: nothing reaches the phone";
    EXPECT_TRUE(IsWindowEnabled(main().hwnd()));
    EXPECT_FALSE(cfgHas("CONFIG", "JAVAASK"));

    whenWindowUp([](HWND form) {
        SendMessageA(GetDlgItem(form, 102), BM_CLICK, 0, 0);
        SendMessageA(GetDlgItem(form, IDYES), BM_CLICK, 0, 0);
    });
    SendMessageA(main().hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(main().flashbutton()), BN_CLICKED),
                 reinterpret_cast<LPARAM>(main().flashbutton()));
    EXPECT_EQ(flasher_.files.size(), 3u);
    EXPECT_EQ(cfgValue("CONFIG", "JAVAASK"), "0");
    EXPECT_EQ(FindWindowA("Ttextform", nullptr), nullptr);
}

// "Tools > Backup command" in a window to copy from: the command selected
// in its own field with the focus, "Copy" puts it on the clipboard, Escape
// closes; no message box.
TEST_F(GuiTest, BackupCommandToCopy) {
    startWithTuneOnFirstSlot();
    std::string command, advice, clip;
    bool selected = false;
    whenWindowUp([&](HWND form) {
        HWND field = GetDlgItem(form, 101);
        command = textOf(field);
        advice = textOf(GetDlgItem(form, 100));
        DWORD from = 1, to = 0;
        SendMessageA(field, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
        selected = GetFocus() == field && from == 0 && to == command.size();
        SendMessageA(GetDlgItem(form, 103), BM_CLICK, 0, 0);
        if (OpenClipboard(nullptr)) {
            if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
                const auto* w = static_cast<const wchar_t*>(GlobalLock(h));
                for (const wchar_t* c = w; c && *c; ++c) clip += static_cast<char>(*c);
                GlobalUnlock(h);
            }
            CloseClipboard();
        }
        pressKey(VK_ESCAPE);
    });
    this->command(ui::kMenuBackup);
    EXPECT_EQ(command, app_->workspace().backupCommand(settings().options()));
    EXPECT_NE(command.find("/blocks:1"), std::string::npos) << command;
    EXPECT_NE(advice.find("2.6 minutes"), std::string::npos) << advice;
    EXPECT_TRUE(selected);
    EXPECT_EQ(clip, command);
    EXPECT_TRUE(shown_.empty()) << "no message box";
    EXPECT_EQ(FindWindowA("Ttextform", nullptr), nullptr);
    EXPECT_TRUE(IsWindowEnabled(main().hwnd()));
}

// "Flash!" goes through the one workspace: the settings window's options of
// the moment pick the port, speed and firmware; the tables and the melody
// image are handed over at their addresses; a refused run is said in the
// main window.
TEST_F(GuiTest, FlashHandsTheWorkspacesFilesToTheFlasher) {
    startWithTuneOnFirstSlot();
    const stock::FirmwareProfile& fw = *stock::profile(1);
    SendMessageA(settings().radio(2, 1), BM_CLICK, 0, 0);  // 460800, not yet in cfg.ini

    struct Case {
        bool accept;
        std::size_t files;
        bool told;
    } cases[] = {{true, 3, false}, {false, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accept);
        flasher_.accept = c.accept;
        flasher_.inits.clear();
        flasher_.files.clear();
        shown_.clear();
        SendMessageA(main().hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(main().flashbutton()), BN_CLICKED),
                     reinterpret_cast<LPARAM>(main().flashbutton()));
        ASSERT_EQ(flasher_.inits.size(), 1u);
        EXPECT_EQ(flasher_.inits[0], (melodies::FlashRun{3, 3, true, true, false}));
        ASSERT_EQ(flasher_.files.size(), c.files);
        if (c.files) {
            EXPECT_EQ(flasher_.files[0], (std::pair<std::string, std::string>{dir_ + "tables\\" + fw.slotTableFile, "0x16D0000"}));
            EXPECT_EQ(flasher_.files[1], (std::pair<std::string, std::string>{dir_ + "tables\\" + fw.nameTableFile, "0x13F0000"}));
            EXPECT_EQ(flasher_.files[2].first, dir_ + "melodies.bin");
            EXPECT_EQ(flasher_.files[2].second, "0x17F0000");
        }
        EXPECT_TRUE(IsWindowEnabled(main().flashbutton()));
        ASSERT_EQ(shown_.size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_NE(shown_[0].text.find("Nothing was written"), std::string::npos) << shown_[0].text;
        }
    }

    // The patch asks first (its file is there: it is checked before the
    // question); "No" writes nothing, "Yes" writes the one file.
    {
        std::FILE* f = std::fopen((dir_ + fw.patchFile).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::vector<unsigned char> sector(4096, 0x5A);
        std::fwrite(sector.data(), 1, sector.size(), f);
        std::fclose(f);
    }
    flasher_.accept = true;
    for (int answer : {IDNO, IDYES}) {
        answer_ = answer;
        flasher_.inits.clear();
        flasher_.files.clear();
        shown_.clear();
        command(ui::kMenuPatch);
        ASSERT_FALSE(shown_.empty());
        EXPECT_NE(shown_[0].text.find("0x1140000"), std::string::npos) << shown_[0].text;
        EXPECT_EQ(shown_[0].type & MB_YESNO, UINT(MB_YESNO));
        EXPECT_EQ(flasher_.files.size(), answer == IDYES ? 1u : 0u);
    }
    ASSERT_EQ(flasher_.files.size(), 1u);
    EXPECT_EQ(flasher_.files[0], (std::pair<std::string, std::string>{dir_ + fw.patchFile, "0x1140000"}));
}

// After every run the main window says how it ended: a good one in the
// status bar's last panel; one that went wrong there too, and in a message
// box that says what reached the phone and what to do next.
TEST_F(GuiTest, FlashOutcomeIsToldInTheMainWindow) {
    startWithTuneOnFirstSlot();
    using melodies::FileState;
    using melodies::RunOutcome;
    auto report = [](RunOutcome o, std::vector<FileState> files, melodies::RunStep step, int file,
                     std::string phone) {
        melodies::RunReport r;
        r.outcome = o;
        r.files = std::move(files);
        r.step = step;
        r.file = file;
        r.phoneSaid = std::move(phone);
        return r;
    };
    constexpr FileState V = FileState::Verified, W = FileState::Written, U = FileState::Untouched;
    struct Case {
        const char* name;
        melodies::RunReport report;
        const char* panel;
        UINT icon;  // 0: no message box
        std::vector<std::string> says;
    } cases[] = {
        {"verified", report(RunOutcome::Verified, {V, V, V}, melodies::RunStep::None, 0, ""),
         "Last flash: written and checked. Switch the phone off and on.", 0, {}},
        {"check failed", report(RunOutcome::CheckFailed, {V, W, U}, melodies::RunStep::Verify, 2, ""),
         "Last flash FAILED part way: the phone needs another flash.", MB_ICONERROR,
         {"file 2 of 3, the name table", "empty blocks", "What to do next: Press Flash! again."}},
        {"refused", report(RunOutcome::Refused, {U, U, U}, melodies::RunStep::Loader, 0, "ERROR not the known flash loader"),
         "Last flash failed; nothing was written.", MB_ICONWARNING,
         {"\"ERROR not the known flash loader\"", "Nothing was written: the phone is as it was."}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        flasher_.outcomeAnswer = c.report;
        shown_.clear();
        SendMessageA(main().hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(main().flashbutton()), BN_CLICKED),
                     reinterpret_cast<LPARAM>(main().flashbutton()));
        EXPECT_EQ(panel(main().StatusBar(), 2), c.panel);
        ASSERT_EQ(shown_.size(), c.icon ? 1u : 0u);
        if (!c.icon) continue;
        EXPECT_EQ(shown_[0].type & MB_ICONMASK, c.icon);
        for (const std::string& s : c.says)
            EXPECT_NE(shown_[0].text.find(s), std::string::npos) << s << "\n" << shown_[0].text;
    }
    // The size panels stay as they were.
    EXPECT_EQ(panel(main().StatusBar(), 0), "Melodies size: 64 KB [2 KB]");
}

}  // namespace
}  // namespace guitest
