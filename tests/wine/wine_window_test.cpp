// Under Wine with Xvfb: a real window is shown, painted and read back from
// the screen.
#include <windows.h>

#include <gtest/gtest.h>

#include "winshot.hpp"

namespace {

// The centre-pixel check below expects this colour as 0x00C81E28, that is red 200 (0xC8), green 30
// (0x1E) and blue 40 (0x28).
constexpr COLORREF kPaint = RGB(200, 30, 40);

// Fills the whole client rectangle rather than only ps.rcPaint, so every repaint leaves one flat
// colour; the brush is deleted on each paint.
LRESULT CALLBACK paintProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        HBRUSH brush = CreateSolidBrush(kPaint);
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

void pumpFor(DWORD ms) {
    const DWORD start = GetTickCount();
    MSG msg;
    // Unsigned subtraction keeps the elapsed time right even if the tick count wraps.
    while (GetTickCount() - start < ms) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        Sleep(10);
    }
}

TEST(WineWindow, IsShownPaintedAndCaptured) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = paintProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "HarnessPaintWindow";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND hwnd = CreateWindowA(wc.lpszClassName, "Harness window", WS_OVERLAPPEDWINDOW, 40, 40, 320, 200,
                              nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    // Half a second of dispatching lets the show and paint messages run before the screen is read.
    pumpFor(500);

    const auto image = winshot::capture(hwnd);
    ASSERT_GT(image.width, 0);
    // The centre is sampled because it lies farthest from any window frame.
    const std::uint32_t centre = image.at(image.width / 2, image.height / 2);
    EXPECT_EQ(centre, 0x00C81E28u) << std::hex << centre;
    EXPECT_TRUE(winshot::saveWindowShot(hwnd, "harness-window"));
    DestroyWindow(hwnd);
}

}  // namespace
