// The flasher hand-off through InitFlash, FlashCheck, FlashFile and
// FlashOutcome of flasher.dll.
#pragma once

#include <windows.h>

#include <string>

#include "model/flasher.hpp"

struct FlashReport;

namespace melodies::win32 {

// The hand-off to flasher.dll. The default binds the functions imported from
// flasher.dll at load time; tests pass those of a stand-in library. Without
// a check function no range can be proven (flashCheck answers false); without
// an outcome function the outcome is none.
class FlasherDll : public Flasher {
public:
    using InitFlashFn = BOOL(__stdcall*)(HWND, int, int, BOOL, BOOL, HICON, BOOL);
    using FlashFileFn = void(__stdcall*)(const char*, const char*);
    using FlashCheckFn = BOOL(__stdcall*)(const char*, const char*);
    using FlashOutcomeFn = int(__stdcall*)(FlashReport*);

    FlasherDll(HWND owner, HICON icon);
    FlasherDll(HWND owner, HICON icon, InitFlashFn init, FlashFileFn file, FlashCheckFn check = nullptr,
               FlashOutcomeFn outcome = nullptr)
        : owner_(owner), icon_(icon), init_(init), file_(file), check_(check), outcome_(outcome) {}
    void setOwner(HWND owner) { owner_ = owner; }
    void setIcon(HICON icon) { icon_ = icon; }
    bool initFlash(const FlashRun& run) override;
    bool flashCheck(const std::string& path, const std::string& address) override;
    void flashFile(const std::string& path, const std::string& address) override;
    RunReport outcome() override;

private:
    HWND owner_;
    HICON icon_;
    InitFlashFn init_;
    FlashFileFn file_;
    FlashCheckFn check_;
    FlashOutcomeFn outcome_;
};

// The portable form of a FlashReport that FlashOutcome filled.
RunReport toRunReport(const FlashReport& report);

}  // namespace melodies::win32
