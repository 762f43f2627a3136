#include "ui/winutil.hpp"

#include <cstdlib>
#include <vector>

namespace ui {

HFONT makeFont(const char* face, int pixels, bool bold, BYTE charset) {
    LOGFONTA lf{};
    lf.lfHeight = -pixels;
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = charset;
    lstrcpynA(lf.lfFaceName, face, LF_FACESIZE);
    return CreateFontIndirectA(&lf);
}

std::string iniText(const std::string& file, const char* section, const char* key, const char* def) {
    std::vector<char> buf(1024);
    for (;;) {
        const DWORD n = GetPrivateProfileStringA(section, key, def, buf.data(), static_cast<DWORD>(buf.size()),
                                                 file.c_str());
        if (n + 2 < buf.size()) return std::string(buf.data(), n);
        buf.resize(buf.size() * 4);
    }
}

long long iniInt(const std::string& file, const char* section, const char* key, long long def) {
    const std::string text = iniText(file, section, key, "");
    if (text.empty()) return def;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    return end == text.c_str() ? def : v;
}

bool iniWrite(const std::string& file, const char* section, const char* key, const std::string& value) {
    return WritePrivateProfileStringA(section, key, value.c_str(), file.c_str()) != 0;
}

bool iniWriteInt(const std::string& file, const char* section, const char* key, long long value) {
    return iniWrite(file, section, key, std::to_string(value));
}

bool fileExists(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool dirExists(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string errorText(DWORD code) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string s = n && text ? std::string(text, n) : "Error " + std::to_string(code) + ".";
    if (text) LocalFree(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

RECT anchored(const RECT& d, SIZE dp, SIZE p, unsigned a) {
    RECT r = d;
    const LONG w = d.right - d.left, h = d.bottom - d.top;
    if (a & kRight) {
        r.right = p.cx - (dp.cx - d.right);
        if (!(a & kLeft)) r.left = r.right - w;
    }
    if (a & kBottom) {
        r.bottom = p.cy - (dp.cy - d.bottom);
        if (!(a & kTop)) r.top = r.bottom - h;
    }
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

ATOM registerClass(const char* name, WNDPROC proc, HBRUSH background, UINT style) {
    WNDCLASSEXA wc{};
    HINSTANCE inst = GetModuleHandleA(nullptr);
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
