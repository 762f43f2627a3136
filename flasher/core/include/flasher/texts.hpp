// Status texts and colours of the progress window, in English and Russian
// (UTF-8).
#pragma once

#include <cstdint>
#include <string>

namespace flasher {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
    std::uint32_t packed() const { return (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b; }
};

namespace colours {
inline constexpr Rgb black{0, 0, 0};
inline constexpr Rgb blue{0, 0, 255};
inline constexpr Rgb darkGreen{0, 128, 0};
inline constexpr Rgb red{255, 0, 0};
inline constexpr Rgb brightGreen{0, 255, 0};
inline constexpr Rgb grey(int v) {
    return Rgb{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v)};
}
}  // namespace colours

struct Texts {
    const char* openingPort;
    const char* portError;
    const char* portOpened;
    const char* connectPhone;
    const char* phoneConnected;
    const char* loadingFlasher;  // + percentage + "%"
    const char* loaderComplete;
    const char* fileNotFound;
    const char* erasing;   // + i[n]
    const char* flashing;  // + i[n]... p%
    const char* done;
    // Failures that end a run.
    const char* noAnswer;
    const char* wrongAnswer;
    const char* eraseError;
    const char* lineLost;
    const char* fileReadError;
    const char* fileTooLarge;
    const char* wrongAddress;
    const char* loaderDamaged;

    std::string loading(int percent) const;
    std::string erase(int index, int count) const;
    std::string flash(int index, int count, int percent) const;
};

const Texts& texts(bool english);

}  // namespace flasher
