/*
 * Converts text between UTF-8 and UTF-16 in both directions without ever failing. Malformed input
 * (a bad lead or continuation byte, an overlong form, a surrogate code point, a value past
 * U+10FFFF, an unpaired surrogate) becomes U+FFFD. append encodes one code point as UTF-8 for the
 * UTF-16 direction.
 */
#include "model/utf8.hpp"

#include <cstdint>

namespace melodies {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// The callers pass at most 0x10FFFF, so four bytes always suffice. For example, U+00E9 becomes
// 0xC3 0xA9.
void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

std::u16string utf16FromUtf8(std::string_view text) {
    std::u16string out;
    // The output never has more UTF-16 units than the input has bytes: a 4-byte sequence gives 2
    // units, and each bad byte gives 1.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        int extra = 0;
        char32_t c = 0, least = 0;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // A stray continuation byte or a byte 0xF8 and up matches no form, so it leaves extra at 0
        // and is treated as invalid.
        if ((b & 0xE0) == 0xC0) extra = 1, c = b & 0x1F, least = 0x80;
        else if ((b & 0xF0) == 0xE0) extra = 2, c = b & 0x0F, least = 0x800;
        else if ((b & 0xF8) == 0xF0) extra = 3, c = b & 0x07, least = 0x10000;
        // All `extra` continuation bytes must lie inside the text, so the last one's index i+extra
        // must be below the size.
        bool valid = extra > 0 && i + static_cast<std::size_t>(extra) < text.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const auto t = static_cast<std::uint8_t>(text[i + k]);
            if ((t & 0xC0) != 0x80) valid = false;
            else c = (c << 6) | (t & 0x3F);
        }
        // An invalid sequence consumes only its first byte, so the following bytes are re-examined
        // as new starts. `least` rejects overlong forms, such as C0 80 decoding to 0.
        if (!valid || c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        // Supplementary code points become a surrogate pair. For example, U+1F600 gives 0xF600,
        // which splits into 0xD83D and 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

std::string utf8FromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // A high surrogate counts as a pair only when a low surrogate follows it directly; then
        // both units are consumed.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            append(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            append(out, kReplacement);
        } else {
            append(out, c);
        }
    }
    return out;
}

}  // namespace melodies
