// Ttextform: a modal window whose text the owner can read at any length,
// select and copy. Two uses: a question the owner may turn off for this
// program folder (Yes, No, "Don't ask again for this phone"), and the backup
// command (the command selected in a field of its own, Copy, Close).
// Escape answers No or closes; Tab reaches every control.
#include <windows.h>

#include "ui/controls.hpp"
#include "ui/forms.hpp"
#include "ui/winutil.hpp"

namespace ui {
namespace {

enum : int { kText = 100, kCommand = 101, kDontAsk = 102, kCopy = 103 };
constexpr int kWidth = 520, kHeight = 330;

// CR LF line ends, as a multi-line edit control shows them.
std::wstring editText(const std::string& text) {
    std::wstring out;
    for (wchar_t c : wide(text)) {
        if (c == L'\n') out += L'\r';
        out += c;
    }
    return out;
}

HWND makeEdit(HWND parent, const std::wstring& text, DWORD style, const RECT& r, int id, HFONT font) {
    HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", text.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | style,
                                r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
    SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return edit;
}

}  // namespace

Ttextform::Ttextform(App& app) : Form(app) {}

Ttextform::~Ttextform() {
    if (hwnd_) DestroyWindow(hwnd_);
}

bool Ttextform::open(const char* caption, const std::string& text, int textHeight) {
    font_ = makeFont("Tahoma", 13);
    bold_ = makeFont("Tahoma", 13, true);
    registerClass("Ttextform", proc, GetSysColorBrush(COLOR_BTNFACE), 0);
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    RECT r{0, 0, kWidth, kHeight};
    AdjustWindowRectEx(&r, style, FALSE, WS_EX_DLGMODALFRAME);
    owner_ = app().mainWindow();
    CreateWindowExA(WS_EX_DLGMODALFRAME, "Ttextform", caption, style, CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left,
                    r.bottom - r.top, owner_, nullptr, GetModuleHandleA(nullptr), this);
    if (!hwnd_) return false;
    // The text goes in after fit(): a field that scrolls needs no room of
    // a single line's length.
    pending_ = editText(text);
    text_ = makeEdit(hwnd_, L"", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL,
                     RECT{8, 8, kWidth - 8, 8 + textHeight}, kText, font_.get());
    return true;
}

int Ttextform::ask(const std::string& question, bool& dontAsk) {
    dontAsk = false;
    if (!open("Java applications", question, 270)) return IDNO;
    dontAsk_ = makeChild(hwnd_, 0, "BUTTON", "Don't ask again for this phone", BS_AUTOCHECKBOX | WS_TABSTOP,
                         RECT{8, 292, 268, 312}, kDontAsk, font_.get());
    yes_ = makeChild(hwnd_, 0, "BUTTON", "&Yes", BS_PUSHBUTTON | WS_TABSTOP, RECT{kWidth - 176, 290, kWidth - 96, 316},
                     IDYES, font_.get());
    no_ = makeChild(hwnd_, 0, "BUTTON", "&No", BS_DEFPUSHBUTTON | WS_TABSTOP, RECT{kWidth - 88, 290, kWidth - 8, 316},
                    IDNO, font_.get());
    fit();
    const int answer = run(no_);
    dontAsk = answer == IDYES && ticked_;
    return answer;
}

void Ttextform::showCommand(const std::string& advice, const std::string& command) {
    if (!open("Backup command", advice, 222)) return;
    makeChild(hwnd_, 0, "STATIC", "The command (copy it into a command prompt):", SS_NOPREFIX, RECT{8, 238, 400, 256},
              kCommand + 10, font_.get());
    command_ = makeEdit(hwnd_, wide(command), ES_READONLY | ES_AUTOHSCROLL, RECT{8, 258, kWidth - 8, 282}, kCommand,
                        bold_.get());
    copy_ = makeChild(hwnd_, 0, "BUTTON", "&Copy", BS_PUSHBUTTON | WS_TABSTOP, RECT{kWidth - 176, 292, kWidth - 96, 318},
                      kCopy, font_.get());
    close_ = makeChild(hwnd_, 0, "BUTTON", "Close", BS_DEFPUSHBUTTON | WS_TABSTOP,
                       RECT{kWidth - 88, 292, kWidth - 8, 318}, IDCANCEL, font_.get());
    fit();
    run(command_);
}

int Ttextform::run(HWND focus) {
    result_ = 0;
    SetWindowTextW(text_, pending_.c_str());
    EnableWindow(owner_, FALSE);
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    SetFocus(focus);
    if (focus == command_) SendMessageW(command_, EM_SETSEL, 0, -1);
    MSG msg;
    while (result_ == 0) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));  // for the program's own loop
            result_ = IDCANCEL;
            break;
        }
        if (IsDialogMessageW(hwnd_, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    EnableWindow(owner_, TRUE);
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
    if (owner_) SetForegroundWindow(owner_);
    return result_ == IDYES ? IDYES : result_ == IDCANCEL && yes_ ? IDNO : result_;
}

bool Ttextform::copy() {
    const int n = GetWindowTextLengthW(command_);
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    GetWindowTextW(command_, text.data(), n + 1);
    if (!OpenClipboard(hwnd_)) return false;
    EmptyClipboard();
    bool done = false;
    if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, text.size() * sizeof(wchar_t))) {
        if (void* p = GlobalLock(mem)) {
            CopyMemory(p, text.c_str(), text.size() * sizeof(wchar_t));
            GlobalUnlock(mem);
            done = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
        }
        if (!done) GlobalFree(mem);
    }
    CloseClipboard();
    SetFocus(command_);
    SendMessageW(command_, EM_SETSEL, 0, -1);
    return done;
}

LRESULT Ttextform::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CTLCOLORSTATIC:
        if (reinterpret_cast<HWND>(lp) == text_ || reinterpret_cast<HWND>(lp) == command_) {
            // Read-only, yet as readable as any text: black on the window colour.
            SetTextColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_WINDOW));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        break;
    case WM_COMMAND: {
        const int id = LOWORD(wp);
        if (id == kCopy && HIWORD(wp) == BN_CLICKED) copy();
        else if (id == IDYES && yes_) {
            ticked_ = SendMessageA(dontAsk_, BM_GETCHECK, 0, 0) == BST_CHECKED;  // read before the window goes
            result_ = IDYES;
        }
        else if (id == IDNO || id == IDCANCEL) result_ = IDCANCEL;
        else if (id == IDOK) result_ = IDCANCEL;  // Enter away from a button: the default one, No or Close
        return 0;
    }
    case WM_CLOSE: result_ = IDCANCEL; return 0;
    }
    return DefWindowProcA(hwnd_, msg, wp, lp);
}

}  // namespace ui
