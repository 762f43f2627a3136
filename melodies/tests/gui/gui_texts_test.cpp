// Every window's texts fit their controls, whatever fonts this system has.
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

// The text's extent in the control's own font: widest line, all lines.
SIZE extentIn(HWND w, const std::wstring& text) {
    const ui::WindowDC dc(w);
    const ui::Selected font(dc.get(), reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0)));
    RECT r{0, 0, 0, 0};
    DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_NOPREFIX);
    return {r.right, r.bottom};
}

// EnumChildWindows's callback (a WINAPI function, which no lambda is in a
// 32-bit build): every window into the vector at list.
BOOL CALLBACK collectWindow(HWND w, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
    return TRUE;
}

// Every control of every window shows its text whole: measured in its own
// font against its own rectangle (with what the control draws beside the
// text), whatever fonts this system has.
TEST_F(GuiTest, EveryTextFitsItsControl) {
    start(false);  // the first-run warning is due: its text counts too
    std::vector<std::string> checked;
    for (HWND form : {main().hwnd(), settings().hwnd(), app_->aboutbox().hwnd(), app_->renameform().hwnd(),
                      app_->warnform().hwnd(), app_->partform().hwnd()}) {
        std::vector<HWND> controls;
        EnumChildWindows(form, collectWindow, reinterpret_cast<LPARAM>(&controls));
        for (HWND c : controls) {
            const std::wstring text = wideText(c);
            const LONG style = GetWindowLongW(c, GWL_STYLE);
            if (text.empty() || !(style & WS_VISIBLE)) continue;
            const std::string cls = className(c);
            const std::string what = textOf(form) + " / " + textOf(c);
            RECT client;
            GetClientRect(c, &client);
            const SIZE t = extentIn(c, text);
            if (lstrcmpiA(cls.c_str(), "Edit") == 0 && (style & ES_MULTILINE)) {
                // No line wraps, and the last line lies inside the text area.
                RECT format;
                SendMessageW(c, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
                const int lines = static_cast<int>(std::count(text.begin(), text.end(), L'\n')) + 1;
                EXPECT_EQ(SendMessageW(c, EM_GETLINECOUNT, 0, 0), lines) << what;
                const LRESULT pos = SendMessageW(c, EM_POSFROMCHAR, text.size() - 1, 0);
                const SIZE last = extentIn(c, text.substr(text.rfind(L'\n') + 1));
                EXPECT_LE(static_cast<short>(HIWORD(pos)) + last.cy, format.bottom) << what;
                EXPECT_LE(t.cx, format.right - format.left) << what;
            } else if (lstrcmpiA(cls.c_str(), "Button") == 0) {
                const LONG type = style & BS_TYPEMASK;
                const bool mark = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                                  type == BS_AUTORADIOBUTTON;
                const int beside = type == BS_GROUPBOX ? 16 : mark ? 13 + 4 : 6;
                EXPECT_LE(t.cx + beside, client.right) << what;
                if (type != BS_GROUPBOX) {
                    EXPECT_LE(t.cy, client.bottom) << what;
                }
            } else if (lstrcmpiA(cls.c_str(), "Static") == 0 || lstrcmpiA(cls.c_str(), "TSpeedButton") == 0) {
                EXPECT_LE(t.cx, client.right) << what;
                EXPECT_LE(t.cy, client.bottom) << what;
            } else if (lstrcmpiA(cls.c_str(), "Edit") == 0) {
                EXPECT_LE(t.cy, client.bottom) << what;
            } else {
                continue;
            }
            checked.push_back(what);
        }
    }
    // The windows' texts were all looked at, the first-run warning's
    // closing line (the code to dial) and the settings' labels among them.
    EXPECT_GE(checked.size(), 20u);
    // The tabs, the status bar's panels and the legend: their controls
    // size them from the text, so only their height can cut them.
    HWND tab = main().TabControl();
    for (int i = 0; i < 4; ++i) {
        RECT r;
        SendMessageA(tab, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
        EXPECT_GE(r.bottom - r.top, 11) << i;
    }
    HWND status = main().StatusBar();
    for (int i = 0; i < 2; ++i) {
        RECT r;
        SendMessageA(status, SB_GETRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
        char t[256] = "";
        SendMessageA(status, SB_GETTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t));
        std::wstring w(t, t + lstrlenA(t));
        EXPECT_LE(extentIn(status, w).cx, r.right - r.left) << t;
    }
}

}  // namespace
}  // namespace guitest
