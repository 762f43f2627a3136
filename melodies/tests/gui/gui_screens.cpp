// Screenshots of every window, for people to look at (not compared): the
// main window with replaced and renamed slots, its pop-up menu, and the
// settings, rename, warning and About windows. Written as BMP files into
// the folder "screenshots" of the working directory.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "gui_fixture.hpp"
#include "stock/stock.hpp"
#include "ui/winutil.hpp"
#include "winshot.hpp"

namespace guitest {
namespace {

HWND menuWindow = nullptr;
bool menuShot = false;

void CALLBACK captureMenu(HWND, UINT, UINT_PTR id, DWORD) {
    HWND menu = FindWindowA("#32768", nullptr);
    if (menu && IsWindowVisible(menu)) {
        menuShot = winshot::saveWindowShot(menu, "popup-menu");
        menuWindow = menu;
    }
    KillTimer(nullptr, id);
    EndMenu();
}

// A real message box with `text`, shot while it is open and then closed.
std::string boxName;
bool boxShot = false;

void CALLBACK captureBox(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    HWND box = FindWindowA("#32770", nullptr);
    if (box && IsWindowVisible(box)) {
        boxShot = winshot::saveWindowShot(box, boxName);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        PostMessageA(box, WM_COMMAND, IDNO, 0);
    }
}

bool shootMessage(HWND owner, const std::string& text, UINT type, const char* name) {
    boxName = name;
    boxShot = false;
    SetTimer(nullptr, 0, 400, captureBox);
    MessageBoxW(owner, ui::wide(text).c_str(), L"SGH-C100 TW [Qx]", type);
    return boxShot;
}

class Screens : public GuiTest {};

TEST_F(Screens, EveryWindow) {
    cfg("FORM", "max", "0");
    cfg("FORM", "width", "760");
    cfg("FORM", "height", "560");
    cfg("CONFIG", "dir", dir_.c_str());
    for (const char* name : {"Happy_Birthday_Remix.mmf", "Ocean_Waves.mmf", "Old_Phone.mmf", "Retro_Beep.mmf"})
        makeFile(name, 70000);
    // COM1 to COM3 registered, as on a machine with three serial ports.
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, serialKey_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
        for (int n = 1; n <= 3; ++n) {
            const std::string name = "\\Device\\Serial" + std::to_string(n - 1);
            const std::string port = "COM" + std::to_string(n);
            RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                           static_cast<DWORD>(port.size() + 1));
        }
        RegCloseKey(key);
    }
    // Replaced and renamed slots, as mel.ini keeps them.
    const std::pair<const char*, std::string> mel[] = {
        {"1", dir_ + "Ocean_Waves.mmf"}, {"size1", "70000"}, {"name1", "Ocean Waves"},
        {"4", dir_ + "Retro_Beep.mmf"},  {"size4", "70000"}, {"name7", "Smooth Jazz"},
        {"name10", "\xD1 \xE4\xED\xB8\xEC \xF0\xEE\xE6\xE4\xE5\xED\xE8\xFF"},  // "С днём рождения"
    };
    for (const auto& [key, value] : mel) melIni_.write("MEL", key, value);
    start(false);
    app_->showMain(SW_SHOWNORMAL);
    pump(300);
    // The first-run warning comes first (there was no "warn" key).
    ASSERT_TRUE(IsWindowVisible(app_->warnform().hwnd()));
    EXPECT_TRUE(winshot::saveWindowShot(app_->warnform().hwnd(), "warning"));
    SendMessageA(app_->warnform().closebut(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageA(app_->warnform().closebut(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    pump(200);
    command(ui::kMenuSettings);
    pump(200);
    ASSERT_TRUE(IsWindowVisible(settings().hwnd()));
    EXPECT_TRUE(winshot::saveWindowShot(settings().hwnd(), "settings"));
    SendMessageA(settings().Button1(), BM_CLICK, 0, 0);
    pump(200);

    SendMessageA(main().Listmel(), LB_SETCURSEL, 3, 0);
    HWND lv = main().ShellLV();
    LVITEMA st{};
    st.stateMask = st.state = LVIS_SELECTED;
    SendMessageA(lv, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&st));
    pump(300);
    EXPECT_TRUE(winshot::saveWindowShot(main().hwnd(), "main"));

    // The pop-up menu over row 1, taken while it is open.
    main().slots().trackPopup = nullptr;
    SetTimer(nullptr, 0, 400, captureMenu);
    RECT r{};
    SendMessageA(main().Listmel(), LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
    SendMessageA(main().Listmel(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(30, r.top + 5));
    EXPECT_TRUE(menuShot);
    pump(100);

    command(ui::kMenuRename);
    pump(200);
    EXPECT_TRUE(winshot::saveWindowShot(app_->renameform().hwnd(), "rename"));
    SendMessageA(app_->renameform().Button2(), BM_CLICK, 0, 0);

    command(ui::kMenuAbout);
    pump(200);
    EXPECT_TRUE(winshot::saveWindowShot(app_->aboutbox().hwnd(), "about"));
    SendMessageA(app_->aboutbox().OKButton(), BM_CLICK, 0, 0);
    pump(50);

    // A name the phone cannot show: what it will display, asked first.
    selectRow(1);
    command(ui::kMenuRename);
    SetWindowTextW(app_->renameform().renameedit(), L"Café 你好");
    shown_.clear();
    SendMessageA(app_->renameform().Button1(), BM_CLICK, 0, 0);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_TRUE(shootMessage(app_->renameform().hwnd(), shown_[0].text, shown_[0].type, "rename-warning"));
    SendMessageA(app_->renameform().Button2(), BM_CLICK, 0, 0);
    pump(50);

    // How a flash ended: a good one in the status bar, others in a message.
    const stock::FirmwareProfile& fw = *stock::profile(0);
    for (const char* table : {fw.slotTableFile, fw.nameTableFile}) makeFile(table, 65536);
    using melodies::FileState;
    using melodies::RunOutcome;
    using melodies::RunStep;
    struct Outcome {
        const char* shot;
        RunOutcome outcome;
        RunStep step;
        int file;
        std::vector<FileState> files;
        const char* phoneSaid;
    } outcomes[] = {
        {"main-after-flash", RunOutcome::Verified, RunStep::None, 0, {FileState::Verified, FileState::Verified, FileState::Verified}, ""},
        {"outcome-image-missing", RunOutcome::NoAnswer, RunStep::Data, 3, {FileState::Verified, FileState::Verified, FileState::Erased}, ""},
        {"outcome-refused", RunOutcome::Refused, RunStep::Loader, 0, {FileState::Untouched, FileState::Untouched, FileState::Untouched}, "ERROR not the known flash loader"},
        {"outcome-not-this-phone", RunOutcome::NotThisPhone, RunStep::Check, 1, {FileState::Untouched, FileState::Untouched, FileState::Untouched}, ""},
    };
    for (const Outcome& o : outcomes) {
        melodies::RunReport r;
        r.outcome = o.outcome;
        r.step = o.step;
        r.file = o.file;
        r.files = o.files;
        r.phoneSaid = o.phoneSaid;
        if (o.outcome == RunOutcome::NoAnswer) r.tracePath = dir_ + "flash-trace.txt";
        flasher_.outcomeAnswer = r;
        shown_.clear();
        SendMessageA(main().hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(main().flashbutton()), BN_CLICKED),
                     reinterpret_cast<LPARAM>(main().flashbutton()));
        pump(200);
        if (shown_.empty()) EXPECT_TRUE(winshot::saveWindowShot(main().hwnd(), o.shot));
        else EXPECT_TRUE(shootMessage(main().hwnd(), shown_[0].text, shown_[0].type, o.shot));
    }
}

}  // namespace
}  // namespace guitest
