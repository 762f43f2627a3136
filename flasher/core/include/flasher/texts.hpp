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
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kBlue{0, 0, 255};
inline constexpr Rgb kDarkGreen{0, 128, 0};
inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kBrightGreen{0, 255, 0};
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
    const char* checking;   // before any erase, a range compared with its file
    const char* verifying;  // + i[n]: the phone's checksum and CRC of file i
    // Failures that end a run.
    const char* noAnswer;
    const char* wrongAnswer;
    const char* eraseError;
    const char* lineLost;
    const char* fileReadError;
    const char* fileTooLarge;
    const char* wrongAddress;
    const char* loaderDamaged;
    const char* refused;       // the phone answered "ERROR ..."
    const char* phoneSays;     // + the phone's line (the detail under a failure)
    const char* notThisPhone;  // a checked range differs: nothing written
    const char* differsFrom;   // address + this + file name (the detail)

    std::string loading(int percent) const;
    std::string erase(int index, int count) const;
    std::string flash(int index, int count, int percent) const;
    std::string verify(int index, int count) const;
    // "Check failed: file 2 of 3 differs!"
    std::string checkFailed(int index, int count) const;
    // The phone's sums and the file's, under a failed check.
    std::string sums(std::uint32_t phoneSum, std::uint16_t phoneCrc, std::uint32_t fileSum,
                     std::uint16_t fileCrc) const;
    bool isEnglish = true;
};

const Texts& texts(bool english);

}  // namespace flasher
