/*
 * Reads and writes typed values over a SettingsStore and measures files through a FileSystem. Text
 * reads fall back to a given default, numbers are parsed by hand and clamped to int, booleans go
 * through readInt, and every write stores decimal text.
 */
#include "model/platform.hpp"

#include <climits>
#include <cstdlib>

namespace melodies {

std::string readText(SettingsStore& store, std::string_view section, std::string_view key,
                     std::string_view fallback) {
    auto value = store.read(section, key);
    return value ? std::move(*value) : std::string(fallback);
}

int readInt(SettingsStore& store, std::string_view section, std::string_view key, int fallback) {
    const auto value = store.read(section, key);
    if (!value) return fallback;
    // Leading blanks, an optional sign and decimal digits; anything else ends
    // the number, and no digits at all read as 0.
    const char* p = value->c_str();
    while (*p == ' ' || *p == '\t') ++p;
    // Only one sign is taken: "+5" reads 5, "--5" reads 0.
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    long long n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        // Digits stop accumulating once n passes INT_MAX + 1, so a long digit run cannot overflow
        // long long. INT_MAX + 1 is still allowed so that "-2147483648" reaches exactly INT_MIN.
        if (n > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) n = -n;
    // Out-of-range values clamp rather than wrap: "99999999999" gives INT_MAX and "-3000000000"
    // gives INT_MIN.
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return static_cast<int>(n);
}

bool readBool(SettingsStore& store, std::string_view section, std::string_view key, bool fallback) {
    return readInt(store, section, key, fallback ? 1 : 0) != 0;
}

Status writeInt(SettingsStore& store, std::string_view section, std::string_view key, long long value) {
    return store.write(section, key, std::to_string(value));
}

Status writeBool(SettingsStore& store, std::string_view section, std::string_view key, bool value) {
    return store.write(section, key, value ? "1" : "0");
}

std::int32_t probeSize(FileSystem& fs, const std::string& path) {
    // The open status is discarded; a caller sees only -1.
    Status status;
    const auto file = fs.open(path, OpenMode::Read, status);
    if (!file) return -1;
    const std::int64_t size = file->size();
    // A size that cannot be taken and one above INT32_MAX both give the same -1 as a failed open.
    if (size < 0 || size > INT32_MAX) return -1;
    return static_cast<std::int32_t>(size);
}

}  // namespace melodies
