// Screenshots of windows for people to look at, taken from the screen
// under Wine/Xvfb and written as 24-bit BMP files.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace winshot {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, top row first
    std::uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Copies the screen area of the window (frame included).
Image capture(HWND window);
// Writes the image as a BMP file; false when the file cannot be written.
bool saveBmp(const Image& image, const std::string& path);
// capture + saveBmp into the folder "screenshots" of the working directory.
bool saveWindowShot(HWND window, const std::string& name);

}  // namespace winshot
