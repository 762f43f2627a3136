/*
 * Converts between the program's UTF-8 and the system's UTF-16, finds the executable's folder, and
 * turns Win32 error codes into failure messages.
 */
#include "win32/system.hpp"

#include <vector>

#include "model/utf8.hpp"

namespace melodies::win32 {

std::wstring wide(const std::string& text) {
    const std::u16string u = utf16FromUtf8(text);
    return std::wstring(u.begin(), u.end());
}

std::string utf8(const std::wstring& text) { return utf8FromUtf16(std::u16string(text.begin(), text.end())); }

std::string programDirectory() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        // When the path does not fit, the call returns the buffer's size, so the buffer doubles
        // (260, then 520) until n is smaller.
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return ".";
        if (n < buffer.size()) {
            const std::string path = utf8(std::wstring(buffer.data(), n));
            const auto cut = path.find_last_of("\\/");
            return cut == std::string::npos ? "." : path.substr(0, cut);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string errorText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string result;
    if (n != 0 && text) result = utf8(std::wstring(text, n));
    // FormatMessageW allocated the text, so it is freed with LocalFree.
    if (text) LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
        result.pop_back();
    // With no system text, code 5 becomes "System error 5."
    if (result.empty()) result = "System error " + std::to_string(code) + ".";
    return result;
}

Status lastFailure(const char* what, const std::string& path) {
    // Read first, before building the message can change the last error.
    const DWORD code = GetLastError();
    return Status::failure(std::string(what) + " \"" + path + "\". " + errorText(code));
}

}  // namespace melodies::win32
