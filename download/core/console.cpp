/*
 * Formats console text and hands it to the console's write.
 */
#include "console.hpp"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace dl {

void Console::print(const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    va_list again;
    // The copy is kept because the first vsnprintf consumes args; it drives the second pass when
    // the text needs more than 255 characters.
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    // A formatting error writes nothing.
    if (n < 0) {
        va_end(again);
        return;
    }
    if (static_cast<std::size_t>(n) < sizeof small) {
        write(small, static_cast<std::size_t>(n));
    } else {
        std::vector<char> big(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(big.data(), big.size(), format, again);
        write(big.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
}

void StdoutConsole::write(const char* text, std::size_t length) {
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
}

}  // namespace dl
