#define FLASHER_BUILDING
#include "flasher/flasher.h"

// Placeholder until the flashing protocol lands: no run is ever opened.
BOOL __stdcall InitFlash(HWND owner, int, int, BOOL, BOOL, HICON, BOOL) {
    if (owner) EnableWindow(owner, TRUE);
    return FALSE;
}

void __stdcall FlashFile(const char*, const char*) {}
