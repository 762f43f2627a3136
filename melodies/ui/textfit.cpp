/*
 * Grows a window until each child control's text fits, with each text measured in that control's
 * own font. fitTexts collects the form's direct children and asks textNeed for each one. textNeed
 * reads the text and class, measures the text through measure, and adds what that kind of control
 * draws around it. fitTexts keeps the largest ratio of need to client size, across and down
 * separately, then moves every child and resizes the form through Scale::apply with those two
 * factors. It moves only the children that exist when it runs, and does so in one pass.
 * existingFace stands apart: it picks the first installed face from a list.
 */
#include "ui/textfit.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ui/gdi.hpp"

namespace ui {

namespace {

// Font enumeration callback. Any call at all means some font matched the face, so it sets the flag
// and returns 0 to stop after the first match.
int CALLBACK faceFound(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

std::wstring windowText(HWND w) {
    const int n = GetWindowTextLengthW(w);
    // One extra character for the terminator GetWindowTextW writes.
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    // Shrinks to the count actually copied, so the string holds no trailing null and is empty when
    // the control has no text or the copy fails.
    text.resize(static_cast<std::size_t>(GetWindowTextW(w, text.data(), n + 1)));
    return text;
}

std::wstring className(HWND w) {
    // Class names longer than 63 characters are cut, which still leaves room for the short system
    // class names textNeed compares.
    wchar_t name[64] = L"";
    GetClassNameW(w, name, 64);
    return name;
}

// Width of the widest line and the height of all lines, in the control's font.
SIZE measure(HWND w, const std::wstring& text) {
    const WindowDC window(w);
    const HDC dc = window.get();
    // WM_GETFONT returns null for a control that uses the system font, so SYSTEM_FONT is selected
    // in that case.
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0));
    const Selected selected(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SIZE total{0, 0};
    std::size_t start = 0;
    // Splits at each LF and measures every piece. Each piece adds one text-metric height whether
    // it is empty or not, so "ab\r\ncd\n" counts three lines ("ab", "cd", "") and cy is 3 ×
    // tmHeight.
    for (;;) {
        std::size_t end = text.find(L'\n', start);
        std::wstring line = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        // The CR of a CR LF pair would otherwise be measured as a glyph.
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        SIZE s{0, 0};
        GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &s);
        total.cx = std::max(total.cx, s.cx);
        total.cy += tm.tmHeight;
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return total;
}

}  // namespace

// Tries the faces in order. chosen is assigned before the test, so when none is found the last
// face is returned, and an empty list returns an empty string.
std::string existingFace(std::initializer_list<const char*> faces) {
    const WindowDC screen(nullptr);
    std::string chosen;
    for (const char* face : faces) {
        LOGFONTA lf{};
        lf.lfCharSet = DEFAULT_CHARSET;
        lstrcpynA(lf.lfFaceName, face, LF_FACESIZE);
        bool found = false;
        // With DEFAULT_CHARSET the search matches the face name in any character set.
        EnumFontFamiliesExA(screen.get(), &lf, faceFound, reinterpret_cast<LPARAM>(&found), 0);
        chosen = face;
        if (found) break;
    }
    return chosen;
}

SIZE textNeed(HWND w) {
    const std::wstring text = windowText(w);
    // A control without text is never measured.
    if (text.empty()) return {0, 0};
    const std::wstring cls = className(w);
    const LONG style = GetWindowLongW(w, GWL_STYLE);
    const SIZE t = measure(w, text);
    // Class names are compared without regard to case. Check-box and radio styles add the system
    // check-mark width plus 8, a group box adds 20 across only, and every other button style adds
    // 12 by 6: a 50 × 13 text needs 62 × 19.
    if (lstrcmpiW(cls.c_str(), L"Button") == 0) {
        switch (style & BS_TYPEMASK) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
        case BS_3STATE:
        case BS_AUTO3STATE:
            // The check mark, the gap after it and the focus frame.
            return {t.cx + GetSystemMetrics(SM_CXMENUCHECK) + 8, t.cy};
        case BS_GROUPBOX: return {t.cx + 20, t.cy};
        default: return {t.cx + 12, t.cy + 6};
        }
    }
    if (lstrcmpiW(cls.c_str(), L"Edit") == 0) {
        // The formatting rectangle lies inside the client area by the margins.
        RECT client, format;
        GetClientRect(w, &client);
        // The gap between the client width and the formatting rectangle's width is the two
        // margins. With a client 200 wide and a format 192 wide, 8 + 2 is added to the text width.
        SendMessageW(w, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
        return {t.cx + (client.right - (format.right - format.left)) + 2,
                t.cy + (client.bottom - (format.bottom - format.top))};
    }
    if (lstrcmpiW(cls.c_str(), L"Static") == 0) {
        // Static types above SS_RIGHT, other than SS_SIMPLE and SS_LEFTNOWORDWRAP, are given no
        // text need. Left, centred, right, simple and no-wrap statics need the bare text size.
        if ((style & SS_TYPEMASK) > SS_RIGHT && (style & SS_TYPEMASK) != SS_SIMPLE &&
            (style & SS_TYPEMASK) != SS_LEFTNOWORDWRAP)
            return {0, 0};
        return t;
    }
    // The program's own controls (the speed button) draw their text centred.
    return {t.cx + 8, t.cy + 4};
}

// Each coordinate is scaled and rounded on its own, so a width can differ by a pixel from a
// rounded scaled width. With x = 1.25, left 8 and right 100 become 10 and 125.
RECT Scale::apply(const RECT& r) const {
    return RECT{static_cast<LONG>(std::lround(r.left * x)), static_cast<LONG>(std::lround(r.top * y)),
                static_cast<LONG>(std::lround(r.right * x)), static_cast<LONG>(std::lround(r.bottom * y))};
}

Scale fitTexts(HWND form) {
    std::vector<HWND> children;
    // Collects the direct children before any of them moves, so resizing cannot disturb the walk.
    for (HWND c = GetWindow(form, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
    Scale s;
    for (HWND c : children) {
        const SIZE need = textNeed(c);
        RECT r;
        GetClientRect(c, &r);
        // A ratio counts only when the need exceeds a positive client size; zero-sized controls
        // are skipped to avoid dividing by zero. A need of 130 in a client 100 wide gives 1.3.
        if (need.cx > r.right && r.right > 0) s.x = std::max(s.x, double(need.cx) / r.right);
        if (need.cy > r.bottom && r.bottom > 0) s.y = std::max(s.y, double(need.cy) / r.bottom);
    }
    // When every text already fits, nothing is moved or resized.
    if (s.x == 1.0 && s.y == 1.0) return s;
    // A little more than just enough, so rounding never cuts a pixel.
    if (s.x > 1.0) s.x += 0.01;
    // Only a factor that grew gets the extra 0.01, so an axis that fits stays at exactly 1.0.
    if (s.y > 1.0) s.y += 0.01;
    for (HWND c : children) {
        RECT r;
        GetWindowRect(c, &r);
        // Screen coordinates to the form's client coordinates, both corners of the rectangle.
        MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&r), 2);
        // Scaling from the client origin also widens the gaps between controls and the distances
        // from the left and top edges.
        const RECT n = s.apply(r);
        SetWindowPos(c, nullptr, n.left, n.top, n.right - n.left, n.bottom - n.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT client, window;
    GetClientRect(form, &client);
    GetWindowRect(form, &window);
    const RECT grown = s.apply(client);
    // The window grows by exactly the client growth, so the frame keeps its size. With x = 1.31
    // and a client 520 wide, the scaled right edge is round(681.2) = 681, and the window widens by
    // 161.
    SetWindowPos(form, nullptr, 0, 0, (window.right - window.left) + (grown.right - client.right),
                 (window.bottom - window.top) + (grown.bottom - client.bottom),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return s;
}

}  // namespace ui
