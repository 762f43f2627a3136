// A melody manager built in-process on a fresh folder, driven with window
// messages.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/stdplatform.hpp"
#include "ui/forms.hpp"
#include "win32/file_system.hpp"

namespace guitest {

struct Shown {
    std::string text;
    UINT type;
};

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes cfg.ini keys (kept in memory, as mel.ini and the registry are).
    void cfg(const char* section, const char* key, const char* value);
    std::string cfgValue(const char* section, const char* key);
    bool cfgHas(const char* section, const char* key);
    // Creates the windows (and shows the main window when `show`).
    void start(bool show = true);
    void pump(DWORD ms = 50);

    // A file of `bytes` bytes in the test folder, shaped as a SMAF melody
    // when its name ends in ".mmf"; returns its full path.
    std::string makeFile(const std::string& name, std::size_t bytes);
    // The firmware's two sector images beside the program: its stock tables
    // where it keeps them, erased flash around them.
    void makeSectorImages(int firmware);
    // Ready for "Flash!": firmware C100XEDB2 on COM2 with its sector images,
    // the windows up, and a 3000-byte "Tune.mmf" on the first slot.
    void startWithTuneOnFirstSlot();

    void selectTab(int tab);
    int rows();
    std::string rowText(int row);  // in code page 1251, as the catalogue keeps names
    std::wstring rowTextW(int row);
    // A row as its owner-draw handler paints it (selected when the list has
    // it selected), pixel by pixel.
    struct Painted {
        int width = 0, height = 0;
        std::vector<COLORREF> pixels;  // row by row
    };
    Painted paintRow(int row);
    // Black pixels of a row as its owner-draw handler paints it (its text).
    int drawnTextPixels(int row);
    void selectRow(int row);
    int selectedRow();
    POINT rowPoint(int row);  // list client coordinates
    // Background colour of a row as its owner-draw handler paints it.
    COLORREF drawnColour(int row);
    // Colour of a row's outermost right pixel (a selected row's frame).
    COLORREF edgeColour(int row);
    // Drags `file` (in the test folder; UTF-8) from the file list onto `row`.
    void drop(const std::string& file, int row);
    // Selects `file` (UTF-8) alone in the file list, as a click does; its
    // index there, or -1 when it is not listed.
    int pickFile(const std::string& file);
    void rightClick(POINT listPoint);
    void command(int id);

    ui::Tmainform& main() { return app_->mainform(); }
    ui::Tsetform& settings() { return app_->setform(); }
    melodies::Workspace& ws() { return app_->workspace(); }
    melodies::Slot& slot(int n) { return ws().catalogue().at(n); }

    // Given to the next start(): the preview player and how a dump is chosen.
    std::unique_ptr<ui::PreviewPlayer> player_;
    std::function<std::string(HWND)> chooseDump_;
    // The ports' friendly names Windows would give (none under Wine).
    std::map<int, std::string> friendlyPorts_;

    // The stores behind the workspace; they outlive a restart of the windows.
    melodies::MemorySettings melIni_, cfgIni_;
    melodies::MemoryMachineValues registry_;
    melodies::win32::Win32FileSystem fs_;
    melodies::RecordingFlasher flasher_;

    std::string dir_;
    std::unique_ptr<ui::App> app_;
    std::vector<Shown> shown_;
    int answer_ = IDNO;  // to a yes/no question
    // The question about Java's blocks, which a folder's first Flash! asks:
    // answered here (yes unless a test says otherwise), or, with
    // questionWindow_, in its own window as the program shows it.
    std::vector<std::string> javaQuestions_;
    int javaAnswer_ = IDYES;
    bool questionWindow_ = false;
    unsigned soundDevices_ = 1;  // what the program finds
    // The pop-up menu as it was opened last: enabled and present items.
    std::vector<std::pair<std::string, bool>> popupItems_;
    int popups_ = 0;
    HKEY serialRoot_ = HKEY_CURRENT_USER;
    std::string serialKey_;
    // Lists the ports (value name, port text) where the settings window looks.
    void registerPorts(const std::vector<std::pair<std::string, std::string>>& ports);
};

// What the tests read of the windows and the menu items they pick.
using ui::kMenuDefaultName;
using ui::kMenuDelete;
using ui::kMenuRename;

inline std::string textOf(HWND w) {
    char t[512] = "";
    GetWindowTextA(w, t, sizeof t);
    return t;
}

inline std::string className(HWND w) {
    char t[128] = "";
    GetClassNameA(w, t, sizeof t);
    return t;
}

inline SIZE clientSize(HWND w) {
    RECT r;
    GetClientRect(w, &r);
    return {r.right, r.bottom};
}

inline std::string panel(HWND status, int i) {
    char t[256] = "";
    SendMessageA(status, SB_GETTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t));
    return t;
}

inline std::wstring wideText(HWND w) {
    std::wstring t(static_cast<std::size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
    t.resize(static_cast<std::size_t>(GetWindowTextW(w, t.data(), static_cast<int>(t.size()))));
    return t;
}

// A preview player that records what it was asked to play.
struct RecordingPreviewPlayer : ui::PreviewPlayer {
    std::vector<std::string>* played;
    bool ready = true;
    explicit RecordingPreviewPlayer(std::vector<std::string>* p) : played(p) {}
    void loadEngine(const std::string&) override {}
    void unloadEngine() override {}
    bool play(const std::string& path) override {
        played->push_back(path);
        return true;
    }
    void stop() override {}
    bool playing() const override { return false; }
    bool engineReady() const override { return ready; }
};

}  // namespace guitest
