// Comparisons of ASCII text such as file extensions and port names, where
// case does not count and the code page plays no part.
#pragma once

#include <cctype>
#include <string_view>

namespace melodies {

inline bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace melodies
