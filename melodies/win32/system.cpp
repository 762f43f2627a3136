#include "win32/system.hpp"

#include <vector>

namespace melodies::win32 {

std::string programDirectory() {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return ".";
        if (n < buffer.size()) {
            std::string path(buffer.data(), n);
            const auto cut = path.find_last_of("\\/");
            return cut == std::string::npos ? "." : path.substr(0, cut);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string errorText(DWORD code) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string result;
    if (n != 0 && text) result.assign(text, n);
    if (text) LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
        result.pop_back();
    if (result.empty()) result = "System error " + std::to_string(code) + ".";
    return result;
}

Status lastFailure(const char* what, const std::string& path) {
    const DWORD code = GetLastError();
    return Status::failure(std::string(what) + " \"" + path + "\". " + errorText(code));
}

}  // namespace melodies::win32
