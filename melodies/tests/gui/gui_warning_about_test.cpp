// The warning window of the first run and the About window.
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

// With no cfg.ini, the warning comes first and keeps the main window disabled. Closing the warning
// leads straight to the settings, and closing the settings writes all the keys checked at the end.
TEST_F(GuiTest, FirstRunShowsTheWarningThenTheSettings) {
    start();  // no cfg.ini at all
    EXPECT_TRUE(IsWindowVisible(app_->warnform().hwnd()));
    EXPECT_FALSE(IsWindowEnabled(main().hwnd()));
    // Defaults in the settings: C100XEDA2, port 1, 115200, only "Auto play".
    EXPECT_EQ(settings().fw(), 0);
    EXPECT_EQ(settings().cp(), 0);
    EXPECT_EQ(settings().cs(), 0);
    EXPECT_TRUE(settings().autoplay());
    EXPECT_FALSE(settings().nupmel() || settings().savemelcb() || settings().rflcb() || settings().downx());

    // A press and a release at a point inside the button make the click, as a mouse would.
    SendMessageA(app_->warnform().closebut(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageA(app_->warnform().closebut(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_FALSE(IsWindowVisible(app_->warnform().hwnd()));
    // Closing the warning stores warn as "0" while "Don't show" stays unticked. The settings are
    // not written yet, so FW is still absent.
    EXPECT_EQ(cfgValue("CONFIG", "warn"), "0");
    EXPECT_TRUE(IsWindowVisible(settings().hwnd()));
    EXPECT_FALSE(IsWindowEnabled(main().hwnd()));
    EXPECT_FALSE(cfgHas("CONFIG", "FW"));

    // Closing the settings from the system menu, not by a button, still writes every key listed
    // below.
    SendMessageA(settings().hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindowVisible(settings().hwnd()));
    EXPECT_TRUE(IsWindowEnabled(main().hwnd()));
    // Each key is paired with the text expected in cfg.ini. Only autoplay is "1".
    struct Key {
        const char* key;
        const char* value;
    } keys[] = {{"FW", "0"},    {"COM", "0"}, {"COMSPD", "0"}, {"SAVEMEL", "0"},
                {"RUSFL", "0"}, {"NUPMEL", "0"}, {"DX", "0"},   {"autoplay", "1"}};
    // The key name goes into the failure message to show which key differs.
    for (const auto& k : keys) EXPECT_EQ(cfgValue("CONFIG", k.key), k.value) << k.key;
}

// A warn of "0" in an existing cfg.ini brings the warning back. Ticking "Don't show" before Close
// turns it to "1".
TEST_F(GuiTest, WarningAgainUntilDontShowIsTicked) {
    cfg("CONFIG", "warn", "0");
    start();
    ASSERT_TRUE(IsWindowVisible(app_->warnform().hwnd()));
    SendMessageA(app_->warnform().noshowcb(), BM_SETCHECK, BST_CHECKED, 0);
    SendMessageA(app_->warnform().closebut(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageA(app_->warnform().closebut(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    // cfg.ini existed: straight back to the main window.
    EXPECT_FALSE(IsWindowVisible(app_->warnform().hwnd()));
    EXPECT_FALSE(IsWindowVisible(settings().hwnd()));
    EXPECT_TRUE(IsWindowEnabled(main().hwnd()));
    EXPECT_EQ(cfgValue("CONFIG", "warn"), "1");
}

// A title bar, and the keyboard: Tab goes round "Don't show" and "Close",
// Space ticks, Enter closes.
TEST_F(GuiTest, TheWarningHasATitleBarAndTakesTheKeyboard) {
    cfg("CONFIG", "warn", "0");
    start();
    HWND warn = app_->warnform().hwnd();
    ASSERT_TRUE(IsWindowVisible(warn));
    EXPECT_EQ(GetWindowLongA(warn, GWL_STYLE) & WS_CAPTION, WS_CAPTION);
    EXPECT_EQ(textOf(warn), "WARNING!!!");
    // Each key goes as a down message and then an up message to the window that has focus at that
    // moment, passed through app_'s dispatch.
    auto key = [this](WPARAM vk) {
        MSG down{GetFocus(), WM_KEYDOWN, vk, 0, 0, {}};
        app_->dispatch(down);
        MSG up{GetFocus(), WM_KEYUP, vk, 0, 0, {}};
        app_->dispatch(up);
    };
    pump(300);  // past the maximizing of the main window, which activates it
    // Focus starts on Close, so three Tabs give "Don't show", Close, "Don't show". The cycle holds
    // just these two controls.
    EXPECT_EQ(GetFocus(), app_->warnform().closebut()) << className(GetFocus());
    std::vector<HWND> order;
    for (int i = 0; i < 3; ++i) {
        key(VK_TAB);
        order.push_back(GetFocus());
    }
    EXPECT_EQ(order, (std::vector<HWND>{app_->warnform().noshowcb(), app_->warnform().closebut(),
                                         app_->warnform().noshowcb()}));
    // The box is ticked by message. Enter, pressed with focus on "Don't show", still closes the
    // window and stores warn as "1".
    SendMessageA(app_->warnform().noshowcb(), BM_SETCHECK, BST_CHECKED, 0);
    key(VK_RETURN);
    EXPECT_FALSE(IsWindowVisible(warn));
    EXPECT_EQ(cfgValue("CONFIG", "warn"), "1");
    EXPECT_TRUE(IsWindowEnabled(main().hwnd()));
}

// With warn at "1" no warning shows. About keeps the main window disabled until OK is clicked.
TEST_F(GuiTest, AboutDisablesTheMainWindowUntilOk) {
    cfg("CONFIG", "warn", "1");
    start();
    command(ui::kMenuAbout);
    EXPECT_TRUE(IsWindowVisible(app_->aboutbox().hwnd()));
    EXPECT_FALSE(IsWindowEnabled(main().hwnd()));
    SendMessageA(app_->aboutbox().OKButton(), BM_CLICK, 0, 0);
    EXPECT_FALSE(IsWindowVisible(app_->aboutbox().hwnd()));
    EXPECT_TRUE(IsWindowEnabled(main().hwnd()));
}

}  // namespace
}  // namespace guitest
