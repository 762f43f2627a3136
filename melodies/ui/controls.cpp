/*
 * Custom Win32 controls drawn and driven by their own window procedures: a push button that never
 * takes activation, a splitter that reports drags, and a topmost hint popup. Each create function
 * registers its class and makes one window. The speed button keeps its press state in
 * GWLP_USERDATA and its font in a window property, and reports a finished click to its parent as
 * WM_COMMAND with BN_CLICKED. The splitter, while it holds mouse capture, sends kSplitterMoved to
 * its parent with the pointer's x in parent coordinates. The hint popup lets mouse input pass
 * through it and paints its Unicode text in the status-bar font that hintFont builds once.
 */
#include "ui/controls.hpp"

#include "ui/winutil.hpp"

namespace ui {

namespace {

// Property name holding the HFONT given by WM_SETFONT; painting and WM_GETFONT read it, and
// WM_NCDESTROY removes it.
constexpr const char* kFontProp = "UiFont";

// Speed button state in GWLP_USERDATA: bit 0 pressed, bit 1 captured.
void paintSpeedButton(HWND w, LONG_PTR state) {
    PaintDC paint(w);
    const HDC dc = paint.get();
    RECT r;
    GetClientRect(w, &r);
    DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | ((state & 1) ? DFCS_PUSHED : 0));
    char text[128];
    GetWindowTextA(w, text, sizeof text);
    Selected font(dc, GetPropA(w, kFontProp) ? static_cast<HGDIOBJ>(GetPropA(w, kFontProp))
                                             : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    // Pressed text moves one pixel down and right, following the sunken frame.
    if (state & 1) OffsetRect(&r, 1, 1);
    if (IsWindowEnabled(w)) {
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        DrawTextA(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    } else {
        // Disabled text is drawn twice: a highlight copy one pixel down and right, then gray text
        // at the original place, which gives an embossed look.
        OffsetRect(&r, 1, 1);
        SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
        DrawTextA(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        OffsetRect(&r, -1, -1);
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        DrawTextA(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
}

// While captured, the button shows pressed only with the pointer over it.
void followSpeedPointer(HWND w, LONG_PTR state, LPARAM lp) {
    RECT r;
    GetClientRect(w, &r);
    // The short casts keep negative coordinates, which arrive under capture when the pointer is
    // left of or above the button.
    POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    // 3 means captured and pressed, 2 captured but released-looking; a pointer at (-5, 4) gives 2,
    // so the button draws raised while it keeps capture.
    const LONG_PTR pressed = PtInRect(&r, p) ? 3 : 2;
    // Repainting only on a change avoids a redraw on every mouse move.
    if (pressed != state) {
        SetWindowLongPtrA(w, GWLP_USERDATA, pressed);
        InvalidateRect(w, nullptr, FALSE);
    }
}

// The speed button: a push button that does not activate its window (its
// state as above).
LRESULT CALLBACK speedProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    LONG_PTR state = GetWindowLongPtrA(w, GWLP_USERDATA);
    switch (msg) {
    case WM_SETFONT:
        SetPropA(w, kFontProp, reinterpret_cast<HANDLE>(wp));
        if (lp) InvalidateRect(w, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(GetPropA(w, kFontProp));
    // Clicking the button leaves activation with whatever window had it.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        SetCapture(w);
        // Pressed and captured at once, so the next move or release is tracked.
        SetWindowLongPtrA(w, GWLP_USERDATA, 3);
        InvalidateRect(w, nullptr, FALSE);
        return 0;
    case WM_MOUSEMOVE:
        if (state & 2) followSpeedPointer(w, state, lp);
        return 0;
    case WM_LBUTTONUP:
        if (state & 2) {
            // State is cleared before ReleaseCapture, because releasing sends WM_CAPTURECHANGED,
            // which then reads 0 and does nothing more.
            SetWindowLongPtrA(w, GWLP_USERDATA, 0);
            ReleaseCapture();
            InvalidateRect(w, nullptr, FALSE);
            // A click is sent only when the release happens over the button; a release outside
            // (state 2) just restores it.
            if ((state & 1) && IsWindowEnabled(w))
                SendMessageA(GetParent(w), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(w), BN_CLICKED),
                             reinterpret_cast<LPARAM>(w));
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Capture taken by another window mid-press resets the button without any click.
        if (state) {
            SetWindowLongPtrA(w, GWLP_USERDATA, 0);
            InvalidateRect(w, nullptr, FALSE);
        }
        return 0;
    case WM_ENABLE: InvalidateRect(w, nullptr, TRUE); return 0;
    case WM_SETTEXT: {
        // The default handler stores the new text first, so the repaint shows it.
        const LRESULT r = DefWindowProcA(w, msg, wp, lp);
        InvalidateRect(w, nullptr, TRUE);
        return r;
    }
    case WM_PAINT: paintSpeedButton(w, state); return 0;
    // Break, not return, so the default handler still runs on destruction.
    case WM_NCDESTROY: RemovePropA(w, kFontProp); break;
    }
    return DefWindowProcA(w, msg, wp, lp);
}

LRESULT CALLBACK splitterProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    // Returning TRUE keeps the default handler from replacing the resize cursor.
    case WM_SETCURSOR: SetCursor(LoadCursor(nullptr, IDC_SIZEWE)); return TRUE;
    case WM_LBUTTONDOWN: SetCapture(w); return 0;
    case WM_MOUSEMOVE:
        if (GetCapture() == w) {
            POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
            // The point is converted from the splitter's client area to the parent's, where the
            // parent does its layout.
            MapWindowPoints(w, GetParent(w), &p, 1);
            SendMessageA(GetParent(w), kSplitterMoved, static_cast<WPARAM>(p.x), 0);
        }
        return 0;
    case WM_LBUTTONUP:
        if (GetCapture() == w) ReleaseCapture();
        return 0;
    }
    return DefWindowProcA(w, msg, wp, lp);
}

LRESULT CALLBACK hintProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    // HTTRANSPARENT passes mouse input to whatever lies beneath the hint.
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_PAINT: {
        PaintDC paint(w);
        const HDC dc = paint.get();
        RECT r;
        GetClientRect(w, &r);
        FillRect(dc, &r, GetSysColorBrush(COLOR_INFOBK));
        wchar_t text[1024];
        GetWindowTextW(w, text, 1024);
        Selected font(dc, hintFont());
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
        // Two pixels of margin keep the text off the border.
        r.left += 2;
        DrawTextW(dc, text, -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        return 0;
    }
    }
    return DefWindowProcW(w, msg, wp, lp);
}

}  // namespace

HWND createSpeedButton(HWND parent, int id, const char* text, const RECT& r, HFONT font) {
    registerClass("TSpeedButton", speedProc, nullptr, CS_DBLCLKS);
    HWND w = CreateWindowExA(0, "TSpeedButton", text, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, r.left, r.top,
                             r.right - r.left, r.bottom - r.top, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
    if (w && font) SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return w;
}

HWND createSplitter(HWND parent, int id, const RECT& r) {
    registerClass("TSplitter", splitterProc, GetSysColorBrush(COLOR_BTNFACE));
    return CreateWindowExA(0, "TSplitter", "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, r.left, r.top,
                           r.right - r.left, r.bottom - r.top, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
}

HFONT hintFont() {
    // Built on the first call only; if the metrics cannot be read, the stock GUI font is returned
    // instead.
    static const Font font = [] {
        NONCLIENTMETRICSA m{};
        m.cbSize = sizeof m;
        return Font(SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0) ? CreateFontIndirectA(&m.lfStatusFont)
                                                                                   : nullptr);
    }();
    return font ? font.get() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

HWND createHintWindow(HWND owner, const std::string& text, const RECT& r) {
    // A Unicode window: the hint shows a path in any script.
    static const ATOM registered = [] {
        WNDCLASSW wc{};
        wc.style = CS_SAVEBITS;
        wc.lpfnWndProc = hintProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = L"THintWindow";
        return RegisterClassW(&wc);
    }();
    (void)registered;
    // WS_EX_TOOLWINDOW keeps the popup off the task bar, and SW_SHOWNOACTIVATE below shows it
    // without taking focus from the owner.
    HWND w = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, L"THintWindow", wide(text).c_str(),
                             WS_POPUP | WS_BORDER, r.left, r.top, r.right - r.left, r.bottom - r.top, owner, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    if (w) ShowWindow(w, SW_SHOWNOACTIVATE);
    return w;
}

}  // namespace ui
