/*
 * Small Win32 helpers used by the program's windows: font creation, UTF-8/UTF-16 conversion, file
 * and folder tests, shell icons, system error text, anchored placement, and child and window-class
 * creation. Most helpers that touch paths call wide first, so the program's UTF-8 strings reach
 * the wide API.
 */
#include "ui/winutil.hpp"

#include <shellapi.h>

#include "model/utf8.hpp"

namespace ui {

Font makeFont(const char* face, int pixels, bool bold, BYTE charset) {
    LOGFONTA lf{};
    // A negative height asks for a character height in pixels rather than a cell height.
    lf.lfHeight = -pixels;
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = charset;
    lstrcpynA(lf.lfFaceName, face, LF_FACESIZE);
    return Font(CreateFontIndirectA(&lf));
}

std::wstring wide(const std::string& text) {
    const std::u16string u = melodies::utf16FromUtf8(text);
    // wchar_t is 16 bits on Windows, so each UTF-16 unit copies one to one.
    return std::wstring(u.begin(), u.end());
}

std::string utf8(const std::wstring& text) {
    return melodies::utf8FromUtf16(std::u16string(text.begin(), text.end()));
}

bool fileExists(const std::string& path) {
    const DWORD a = GetFileAttributesW(wide(path).c_str());
    // Any failure, such as a missing path or denied access, reads as not existing.
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool dirExists(const std::string& path) {
    const DWORD a = GetFileAttributesW(wide(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string withSlash(std::string path) {
    // An empty path stays empty rather than becoming a lone backslash.
    if (!path.empty() && path.back() != '\\') path += '\\';
    return path;
}

bool sameNoCase(const std::string& a, const std::string& b) {
    // Ordinal comparison with case ignored, without locale rules.
    return CompareStringOrdinal(wide(a).c_str(), -1, wide(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}

HIMAGELIST shellImageList() {
    SHFILEINFOA info{};
    // With SHGFI_SYSICONINDEX the call returns the system image list's handle; the path is only
    // something to ask about.
    return reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoA("C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
}

int shellIcon(const std::string& path, DWORD attributes, bool byAttributes) {
    SHFILEINFOW info{};
    const auto list = SHGetFileInfoW(wide(path).c_str(), attributes, &info, sizeof info,
                                     SHGFI_SYSICONINDEX | SHGFI_SMALLICON |
                                         (byAttributes ? SHGFI_USEFILEATTRIBUTES : 0));
    // A failed lookup gives index 0, which is also a real index in the list.
    return list ? info.iIcon : 0;
}

void paintEdge(HWND form, UINT edges, const RECT* area) {
    PaintDC paint(form);
    RECT r;
    if (area) r = *area;
    else GetClientRect(form, &r);
    DrawEdge(paint.get(), &r, edges, BF_RECT);
}

std::string errorText(DWORD code) {
    wchar_t* text = nullptr;
    // The system allocates the buffer, which is freed below with LocalFree.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // An unknown code falls back to a plain text: 12345 gives "Error 12345.".
    std::string s = n && text ? utf8(std::wstring(text, n)) : "Error " + std::to_string(code) + ".";
    if (text) LocalFree(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    // The trailing CR LF and spaces of system messages have been stripped.
    return s;
}

RECT anchored(const RECT& d, SIZE dp, SIZE p, unsigned a) {
    RECT r = d;
    const LONG w = d.right - d.left, h = d.bottom - d.top;
    if (a & kRight) {
        // Keeps the design gap to the right edge: a right edge at 500 in a parent 520 wide leaves
        // 20, so a parent now 600 wide puts it at 580. Without kLeft, the left edge follows to
        // keep the width.
        r.right = p.cx - (dp.cx - d.right);
        if (!(a & kLeft)) r.left = r.right - w;
    }
    if (a & kBottom) {
        r.bottom = p.cy - (dp.cy - d.bottom);
        if (!(a & kTop)) r.top = r.bottom - h;
    }
    // Clamped when the parent has shrunk below the design, so the size never goes negative.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

RECT rectInParent(HWND w) {
    RECT r;
    GetWindowRect(w, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(w), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

HWND makeChild(HWND parent, DWORD ex, const char* cls, const char* text, DWORD style, const RECT& r, int id,
               HFONT font) {
    HWND w = CreateWindowExA(ex, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             GetModuleHandleA(nullptr), nullptr);
    // FALSE: the font is set without a redraw.
    if (font) SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return w;
}

ATOM registerClass(const char* name, WNDPROC proc, HBRUSH background, UINT style) {
    WNDCLASSEXA wc{};
    HINSTANCE inst = GetModuleHandleA(nullptr);
    // An already registered class returns 1 rather than its atom, so any nonzero result means the
    // class can be used.
    if (GetClassInfoExA(inst, name, &wc)) return 1;
    wc = {};
    wc.cbSize = sizeof wc;
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = background;
    wc.hIcon = LoadIconA(inst, "MAINICON");
    wc.lpszClassName = name;
    return RegisterClassExA(&wc);
}

}  // namespace ui
