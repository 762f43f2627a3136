// Screenshots of every window, for people to look at (not compared): the
// main window with replaced and renamed slots, its pop-up menu, and the
// settings, rename, warning and About windows. Written as BMP files into
// the folder "screenshots" of the working directory.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "gui_fixture.hpp"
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
}

}  // namespace
}  // namespace guitest
