// A top-level window standing in for the melody manager's main window, which
// the flasher disables while it runs and enables again after.
#pragma once

#include <windows.h>

namespace melodies {

struct OwnerWindow {
    HWND hwnd = nullptr;
    OwnerWindow() {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "FlashTestOwner";
        RegisterClassA(&wc);
        hwnd = CreateWindowA("FlashTestOwner", "SGH-C100 TW v1.8 by Orrindal", WS_OVERLAPPEDWINDOW, 0, 0, 700, 500,
                             nullptr, nullptr, wc.hInstance, nullptr);
        ShowWindow(hwnd, SW_SHOW);
    }
    ~OwnerWindow() { DestroyWindow(hwnd); }
    OwnerWindow(const OwnerWindow&) = delete;
    OwnerWindow& operator=(const OwnerWindow&) = delete;
};

}  // namespace melodies
