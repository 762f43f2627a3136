// The rename dialog, the firmware warning and the About box.
#include <windows.h>
#include <commctrl.h>

#include "model/cp1251.hpp"
#include "ui/controls.hpp"
#include "ui/forms.hpp"
#include "uimodel/messages.hpp"
#include "ui/winutil.hpp"

namespace ui {

// ------------------------------------------------------------------ Trenameform

Trenameform::Trenameform(App& app) : Form(app) {}
Trenameform::~Trenameform() = default;

// Builds a small tool window owned by the main window; fit() runs last, after every child exists.
bool Trenameform::create() {
    font_ = makeFont("Tahoma", 11);
    if (!createForm("Trenameform", "Rename", WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW, 281, 65,
                    app().mainform().hwnd()))
        return false;
    // A Unicode edit: names are typed in any script and converted for the
    // phone through code page 1251, whatever the system's ANSI code page is.
    edit_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 8, 8,
                            265, 21, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(100)),
                            GetModuleHandleA(nullptr), nullptr);
    SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    makeChild(hwnd_, 0, "STATIC", "", SS_ETCHEDHORZ, RECT{8, 34, 8 + 265, 36}, 101, nullptr);
    ok_ = makeChild(hwnd_, 0, "BUTTON", "OK", WS_TABSTOP | BS_PUSHBUTTON, RECT{64, 40, 64 + 75, 40 + 22}, IDOK,
                    font_.get());
    cancel_ = makeChild(hwnd_, 0, "BUTTON", "Cancel", WS_TABSTOP | BS_PUSHBUTTON,
                        RECT{144, 40, 144 + 75, 40 + 22}, IDCANCEL, font_.get());
    // The form's pointer is the subclass data, so the static editProc can reach this instance.
    SetWindowSubclass(edit_, editProc, 1, reinterpret_cast<DWORD_PTR>(this));
    fit();
    return true;
}

LRESULT CALLBACK Trenameform::editProc(HWND w, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR self) {
    // renameeditKeyDown: Enter presses "OK".
    if (msg == WM_KEYDOWN && wp == VK_RETURN) {
        // A single-line edit gets no default button, so Enter is caught here.
        reinterpret_cast<Trenameform*>(self)->Button1Click();
        return 0;
    }
    // The WM_CHAR for the same Enter is swallowed so the edit control does not handle it too.
    if (msg == WM_CHAR && wp == '\r') return 0;
    return DefSubclassProc(w, msg, wp, lp);
}

void Trenameform::show(const std::string& text) {
    const std::u16string wide = melodies::fromCp1251(text);
    SetWindowTextW(edit_, std::wstring(wide.begin(), wide.end()).c_str());
    // FormShow: the main window waits; the focus goes into the edit field.
    EnableWindow(app().mainform().hwnd(), FALSE);
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    SetFocus(edit_);
    // All the text is selected, so typing replaces the old name.
    SendMessageA(edit_, EM_SETSEL, 0, -1);
}

void Trenameform::Button1Click() {
    // Returns when the dialog is hidden, so a late Enter or OK cannot rename after the dialog
    // closed.
    if (!IsWindowVisible(hwnd_)) return;
    const int n = GetWindowTextLengthW(edit_);
    std::wstring typed(static_cast<std::size_t>(n) + 1, L'\0');
    // The buffer holds one more unit for the terminator; the string is cut to the count copied.
    typed.resize(static_cast<std::size_t>(GetWindowTextW(edit_, typed.data(), n + 1)));
    const std::u16string name(typed.begin(), typed.end());
    // A character code page 1251 lacks reaches the phone as "?": the owner
    // sees what the phone will show, and may change the name first.
    if (const std::string warning = renameWarning(name);
        !warning.empty() && app().message(hwnd_, warning, MB_YESNO | MB_ICONWARNING) != IDYES) {
        SetFocus(edit_);
        return;
    }
    app().mainform().slots().rename(melodies::toCp1251(name));
    FormClose();
}

void Trenameform::Button2Click() { FormClose(); }

void Trenameform::FormClose() {
    // The main window is enabled before the dialog hides, so it can take the activation back.
    EnableWindow(app().mainform().hwnd(), TRUE);
    ShowWindow(hwnd_, SW_HIDE);
    SetForegroundWindow(app().mainform().hwnd());
}

LRESULT Trenameform::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK) Button1Click();
        else if (LOWORD(wp) == IDCANCEL) Button2Click();
        // Every other command is consumed without action.
        return 0;
    // Closing the window counts as Cancel.
    case WM_CLOSE: Button2Click(); return 0;
    }
    return DefWindowProcA(hwnd_, msg, wp, lp);
}

// ------------------------------------------------------------------ Twarnform

Twarnform::Twarnform(App& app) : Form(app) {}
Twarnform::~Twarnform() = default;

bool Twarnform::create() {
    // One font is bold, for the notice; the other is for the check box and the button.
    big_ = makeFont("Tahoma", 19, true);
    small_ = makeFont("Tahoma", 13);
    // A title bar (its close button is "Close"), so the window can be moved
    // and is known for what it is.
    if (!createForm("Twarnform", "WARNING!!!", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN,
                    WS_EX_TOPMOST | WS_EX_DLGMODALFRAME, 545, 289, app().mainform().hwnd()))
        return false;
    // Multi-line edit controls break lines only at carriage return plus line feed, hence each
    // "\r\n".
    static const wchar_t kText[] =
        L"Эта программа работает только с прошивками\r\n"
        L"This software work only with these firmwares\r\n"
        L"\r\n"
        L"C100XEDA2\r\n"
        L"C100XEDB2\r\n"
        L"C100XEDD1\r\n"
        L"\r\n"
        L"Для проверки наберите\r\n"
        L"For check input\r\n"
        L"*#5830#";
    // A Unicode edit, so the Cyrillic lines survive any ANSI code page.
    memo_ = CreateWindowExW(0, L"EDIT", kText,
                            WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_CENTER, 8, 8, 529,
                            233, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(100)), GetModuleHandleA(nullptr),
                            nullptr);
    SendMessageW(memo_, WM_SETFONT, reinterpret_cast<WPARAM>(big_.get()), FALSE);
    makeChild(hwnd_, 0, "STATIC", "", SS_ETCHEDHORZ, RECT{8, 249, 8 + 529, 251}, 101, nullptr);
    noshow_ = makeChild(hwnd_, 0, "BUTTON", "Don't show", BS_AUTOCHECKBOX | WS_TABSTOP, RECT{20, 261, 20 + 97, 261 + 17},
                        102, small_.get());
    // A push button, which Tab reaches after "Don't show" (Enter presses it).
    close_ = makeChild(hwnd_, 0, "BUTTON", "Close", WS_TABSTOP | BS_DEFPUSHBUTTON, RECT{424, 256, 424 + 105, 256 + 26},
                       103, small_.get());
    fit();
    return true;
}

void Twarnform::closebutClick() {
    bool firstRun = false;
    const melodies::Status st =
        app().workspace().closeWarning(SendMessageA(noshow_, BM_GETCHECK, 0, 0) == BST_CHECKED, firstRun);
    // A failure is reported, but the warning closes anyway.
    if (!st) app().message(hwnd_, st.message(), MB_OK | MB_ICONERROR);
    const bool existed = !firstRun;
    if (existed) {
        EnableWindow(app().mainform().hwnd(), TRUE);
    } else {
        // First run: straight on to the settings; the main window stays
        // disabled until they close.
        app().setform().show();
    }
    ShowWindow(hwnd_, SW_HIDE);
    if (existed) SetForegroundWindow(app().mainform().hwnd());
}

LRESULT Twarnform::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    // The window draws only its sunken inner border; the children draw themselves.
    case WM_PAINT: paintEdge(hwnd_, BDR_SUNKENINNER); return 0;
    case WM_CTLCOLORSTATIC:
        if (reinterpret_cast<HWND>(lp) == memo_) {
            // Read-only, in the window's colour, its text as black as any
            // other: a disabled box would grey it out.
            SetTextColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_WINDOWTEXT));
            // A read-only edit asks for its colours through WM_CTLCOLORSTATIC; its background
            // matches the form's.
            SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        break;
    case WM_COMMAND:
        // "Close", and Enter or Escape, which the message loop turns into
        // IDOK and IDCANCEL.
        if ((LOWORD(wp) == 103 && HIWORD(wp) == BN_CLICKED) || LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)
            closebutClick();
        return 0;
    // The close button in the caption acts like "Close".
    case WM_CLOSE: closebutClick(); return 0;
    }
    return DefWindowProcA(hwnd_, msg, wp, lp);
}

// ------------------------------------------------------------------ TAboutBox

TAboutBox::TAboutBox(App& app) : Form(app) {}
TAboutBox::~TAboutBox() = default;

bool TAboutBox::create() {
    font_ = makeFont("Tahoma", 11);
    title_ = makeFont("Tahoma", 15);
    memoFont_ = makeFont("Tahoma", 13, true);
    // Topmost and with no system menu, so only OK, Enter or Escape close it.
    if (!createForm("TAboutBox", "About", WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN, WS_EX_DLGMODALFRAME | WS_EX_TOPMOST,
                    313, 176, app().mainform().hwnd()))
        return false;
    product_ = makeChild(hwnd_, 0, "STATIC", "Samsung SGH-C100 Tonewright v1.8", SS_CENTER | SS_NOPREFIX,
                         RECT{16, 16, 16 + 281, 16 + 18}, 100, title_.get());
    maker_ = makeChild(hwnd_, 0, "STATIC", "Orrindal, 2005", SS_CENTER | SS_NOPREFIX, RECT{16, 38, 16 + 281, 38 + 18},
                       101, title_.get());
    makeChild(hwnd_, 0, "STATIC", "", SS_ETCHEDHORZ, RECT{16, 62, 16 + 281, 64}, 102, nullptr);
    memo_ = makeChild(hwnd_, 0, "EDIT",
                      "Thanks to everyone who tested it\r\nand sent in dumps of their phones.\r\n"
                      "Melodies go in at your own risk.",
                      ES_MULTILINE | ES_READONLY | ES_CENTER, RECT{16, 70, 16 + 281, 70 + 68}, 103, memoFont_.get());
    ok_ = makeChild(hwnd_, 0, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, RECT{119, 148, 119 + 75, 148 + 25}, IDOK,
                    font_.get());
    fit();
    return true;
}

void TAboutBox::show() {
    EnableWindow(app().mainform().hwnd(), FALSE);
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    // OK takes the focus, so Enter or Escape closes the box at once.
    SetFocus(ok_);
}

void TAboutBox::ok() {
    // The main window is enabled before the box hides, so it can become the foreground window
    // again.
    EnableWindow(app().mainform().hwnd(), TRUE);
    ShowWindow(hwnd_, SW_HIDE);
    SetForegroundWindow(app().mainform().hwnd());
}

LRESULT TAboutBox::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_PAINT: {
        // The panel surrounds the labels and the text, leaving OK below it, and is scaled the same
        // way as the form.
        const RECT panel = scale_.apply(RECT{8, 8, 8 + 297, 8 + 137});
        paintEdge(hwnd_, BDR_RAISEDINNER | BDR_SUNKENOUTER, &panel);
        return 0;
    }
    case WM_CTLCOLORSTATIC:
        // Every static control and the read-only text share the form's button-face background.
        SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) ok();
        return 0;
    // Closing the window works like OK.
    case WM_CLOSE: ok(); return 0;
    }
    return DefWindowProcA(hwnd_, msg, wp, lp);
}

}  // namespace ui
