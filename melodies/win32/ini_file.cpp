/*
 * Reads and writes one INI file through the ANSI profile functions. The constructor works out once
 * which path those functions get. read grows its buffer until the value fits, and write puts
 * quotes around values the functions would otherwise change when they are read back.
 */
#include "win32/ini_file.hpp"

#include <vector>

#include "win32/file_system.hpp"
#include "win32/system.hpp"

namespace melodies::win32 {

namespace {

std::string str(std::string_view s) { return std::string(s); }

// Would the profile functions change this value on the way back (trimmed
// blanks, a pair of quotes taken off)?
bool needsQuotes(std::string_view v) {
    if (v.empty()) return false;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    // Example: " a" or "b\t" is quoted, and so is 'x' or "x"; a lone quote, of size 1, is not.
    if (blank(v.front()) || blank(v.back())) return true;
    return v.size() >= 2 && v.front() == v.back() && (v.front() == '"' || v.front() == '\'');
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {
    // ansiPath is given the short-name lookup; when it yields nothing, the UTF-8 path itself goes
    // to the profile functions.
    const auto ansi = ansiPath(wide(path_), CP_ACP, [](const wchar_t* p, wchar_t* out, DWORD size) {
        return GetShortPathNameW(p, out, size);
    });
    ansi_ = ansi ? *ansi : path_;
}

std::optional<std::string> IniFile::read(std::string_view section, std::string_view key) {
    // A default no file holds tells a missing key from an empty value.
    static const char kMissing[] = "\x01\x02<missing>\x02\x01";
    const std::string s = str(section), k = str(key);
    std::vector<char> buffer(1024);
    for (;;) {
        const DWORD n = GetPrivateProfileStringA(s.c_str(), k.c_str(), kMissing, buffer.data(),
                                                 static_cast<DWORD>(buffer.size()), ansi_.c_str());
        // The function returns size - 1 when the value was cut, so only n + 1 < size proves the
        // value whole. With 1024 bytes, n = 1023 grows the buffer to 4096. At 64 MB the loop stops
        // and keeps what it has.
        if (n + 1 < buffer.size() || buffer.size() >= (64u << 20)) {
            std::string value(buffer.data(), n);
            if (value == kMissing) return std::nullopt;
            return value;
        }
        buffer.resize(buffer.size() * 4);
    }
}

Status IniFile::write(std::string_view section, std::string_view key, std::string_view value) {
    std::string v = str(value);
    if (needsQuotes(v)) v = "\"" + v + "\"";
    if (!WritePrivateProfileStringA(str(section).c_str(), str(key).c_str(), v.c_str(), ansi_.c_str()))
        return lastFailure("Cannot write", path_);
    return {};
}

bool IniFile::exists() {
    const DWORD attributes = GetFileAttributesW(wide(path_).c_str());
    // A folder of that name counts as no file.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace melodies::win32
