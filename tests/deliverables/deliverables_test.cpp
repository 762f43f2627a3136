// The three deliverables exist, load and link as the suite expects.
#include <windows.h>

#include <gtest/gtest.h>

namespace {

// The two stdcall exports must resolve under their plain names. The lookup of InitFlash's
// decorated stdcall form must fail, so that form is not exported.
TEST(Flasher, ExportsItsTwoFunctionsByUndecoratedName) {
    HMODULE lib = LoadLibraryA("flasher.dll");
    ASSERT_NE(lib, nullptr);
    EXPECT_NE(GetProcAddress(lib, "InitFlash"), nullptr);
    EXPECT_NE(GetProcAddress(lib, "FlashFile"), nullptr);
    EXPECT_EQ(GetProcAddress(lib, "InitFlash@28"), nullptr);
    FreeLibrary(lib);
}

TEST(Melodies, ShowsItsMainWindowAndClosesCleanly) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    char cmd[] = "melodies.exe";
    ASSERT_TRUE(CreateProcessA(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    HWND main = nullptr;
    // Polls up to 300 times at 50 ms intervals, about 15 seconds, for a window with this exact
    // title.
    for (int i = 0; i < 300 && !main; ++i) {
        main = FindWindowA(nullptr, "SGH-C100 TW v1.8 by Orrindal");
        if (!main) Sleep(50);
    }
    EXPECT_NE(main, nullptr);
    if (main) PostMessageA(main, WM_CLOSE, 0, 0);
    // Allows 20 seconds after WM_CLOSE. A process still running is terminated with code 99, so the
    // exit code read below is not 0 either.
    if (WaitForSingleObject(pi.hProcess, 20000) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 99);
        ADD_FAILURE() << "melodies.exe did not end after WM_CLOSE";
    }
    // Starts at 1, so a failed GetExitCodeProcess cannot pass the check as 0.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

}  // namespace
