/*
 * Helpers for Windows test programs run under Wine: they read environment variables with a growing
 * buffer, map Unix paths onto drive Z: and read whole files into memory.
 */
#include "wine_env.hpp"

#include <windows.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace harness {

std::string env(const char* name, const char* fallback) {
    std::vector<char> value(1024);
    for (;;) {
        const DWORD n = GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
        // A result of 0 means the variable is unset, empty or unreadable, and all of these give
        // the fallback.
        if (n == 0) return fallback;
        // A result below the buffer size is the length copied without the terminator, e.g. 3 for
        // "abc".
        if (n < value.size()) return std::string(value.data(), n);
        value.resize(n + 1);  // n is the size the value needs
    }
}

std::string fromUnix(const std::string& path) {
    std::string out = "Z:" + path;
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

std::vector<std::uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty stream, so the result is empty.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace harness
