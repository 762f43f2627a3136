// Custom names are kept as the phone and mel.ini know them: 8-bit text in
// code page 1251 (Cyrillic), whatever the system's own ANSI code page is.
// The windows take and show names as Unicode and convert here, explicitly.
#pragma once

#include <string>
#include <string_view>

namespace melodies {

// A character code page 1251 does not have becomes "?" (a surrogate pair
// becomes one "?").
std::string toCp1251(std::u16string_view text);
std::u16string fromCp1251(std::string_view bytes);

}  // namespace melodies
