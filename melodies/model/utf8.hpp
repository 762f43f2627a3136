// Paths and messages are UTF-8 inside the melody manager; the Windows
// bindings and the windows turn them into UTF-16 for the system's wide
// functions and back. Custom names are another matter: they stay in code
// page 1251 (model/cp1251.hpp).
#pragma once

#include <string>
#include <string_view>

namespace melodies {

// A byte that starts no valid UTF-8 sequence becomes U+FFFD, one for each
// such byte, so nothing is dropped silently.
std::u16string utf16FromUtf8(std::string_view text);
// An unpaired surrogate becomes U+FFFD.
std::string utf8FromUtf16(std::u16string_view text);

}  // namespace melodies
