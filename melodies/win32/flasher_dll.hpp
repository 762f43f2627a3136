// The flasher hand-off through InitFlash and FlashFile of flasher.dll.
#pragma once

#include <windows.h>

#include <string>

#include "model/flasher.hpp"

namespace melodies::win32 {

// The hand-off to flasher.dll. The default binds the functions imported from
// flasher.dll at load time; tests pass those of a stand-in library.
class FlasherDll : public Flasher {
public:
    using InitFlashFn = BOOL(__stdcall*)(HWND, int, int, BOOL, BOOL, HICON, BOOL);
    using FlashFileFn = void(__stdcall*)(const char*, const char*);

    FlasherDll(HWND owner, HICON icon);
    FlasherDll(HWND owner, HICON icon, InitFlashFn init, FlashFileFn file)
        : owner_(owner), icon_(icon), init_(init), file_(file) {}
    void setOwner(HWND owner) { owner_ = owner; }
    void setIcon(HICON icon) { icon_ = icon; }
    bool initFlash(const FlashRun& run) override;
    void flashFile(const std::string& path, const std::string& address) override;

private:
    HWND owner_;
    HICON icon_;
    InitFlashFn init_;
    FlashFileFn file_;
};

}  // namespace melodies::win32
