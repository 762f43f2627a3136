/*
 * Copies a window's screen rectangle through a 32-bit top-down DIB section into an Image of
 * 0x00RRGGBB pixels. saveBmp then writes that image as a bottom-up 24-bit BMP whose rows are
 * padded to four bytes. saveWindowShot chains the two steps into screenshots\<name>.bmp under the
 * working directory.
 */
#include "winshot.hpp"

#include <cstdio>

namespace winshot {

Image capture(HWND window) {
    Image image;
    RECT r{};
    if (!GetWindowRect(window, &r)) return image;
    image.width = r.right - r.left;
    image.height = r.bottom - r.top;
    // A zero or negative size gives an empty Image, which saveBmp refuses.
    if (image.width <= 0 || image.height <= 0) return Image{};
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = image.width;
    // A negative height makes the DIB top-down, matching Image's top-row-first order, so the bits
    // copy across in one run.
    bi.bmiHeader.biHeight = -image.height;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, dib);
    // Copies from the screen DC at the window's position, so anything covering the window is
    // captured as well.
    BitBlt(memory, 0, 0, image.width, image.height, screen, r.left, r.top, SRCCOPY);
    // GDI may batch the blit, so it is flushed before the bits are read.
    GdiFlush();
    const auto* p = static_cast<const std::uint32_t*>(bits);
    image.pixels.assign(p, p + static_cast<size_t>(image.width) * image.height);
    // The top byte of a 32-bit DIB pixel is not colour, so it is cleared to leave plain 0x00RRGGBB
    // values that compare exactly.
    for (auto& px : image.pixels) px &= 0x00FFFFFF;
    SelectObject(memory, old);
    DeleteObject(dib);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return image;
}

bool saveBmp(const Image& image, const std::string& path) {
    if (image.width <= 0 || image.height <= 0) return false;
    // Each row is rounded up to a multiple of 4 bytes: width 5 needs 15 bytes and is padded to 16.
    const int rowBytes = (image.width * 3 + 3) & ~3;
    BITMAPFILEHEADER fh{};
    BITMAPINFOHEADER ih{};
    ih.biSize = sizeof ih;
    ih.biWidth = image.width;
    ih.biHeight = image.height;  // bottom-up
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    ih.biCompression = BI_RGB;
    ih.biSizeImage = static_cast<DWORD>(rowBytes * image.height);
    // This is the BMP "BM" signature stored little-endian, and the pixel data follows the two
    // headers directly because 24-bit images have no palette.
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof ih;
    fh.bfSize = fh.bfOffBits + ih.biSizeImage;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fwrite(&fh, sizeof fh, 1, f);
    std::fwrite(&ih, sizeof ih, 1, f);
    std::vector<unsigned char> row(static_cast<size_t>(rowBytes));
    // The file is bottom-up, so the last image row is written first. Each pixel is stored blue,
    // green, red, and the padding bytes stay zero from the row's initialisation.
    for (int y = image.height - 1; y >= 0; --y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t px = image.at(x, y);
            row[x * 3 + 0] = static_cast<unsigned char>(px);
            row[x * 3 + 1] = static_cast<unsigned char>(px >> 8);
            row[x * 3 + 2] = static_cast<unsigned char>(px >> 16);
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    // Success is judged by fclose, which flushes the buffered rows.
    return std::fclose(f) == 0;
}

bool saveWindowShot(HWND window, const std::string& name) {
    // When the folder already exists, CreateDirectoryA fails and the save goes ahead anyway.
    CreateDirectoryA("screenshots", nullptr);
    return saveBmp(capture(window), "screenshots\\" + name + ".bmp");
}

}  // namespace winshot
