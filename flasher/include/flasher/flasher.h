// The flasher library's two exports, by name and with the Windows standard
// calling convention; every argument is one 32-bit value.
#pragma once

#include <windows.h>

#ifdef FLASHER_BUILDING
#define FLASHER_API extern "C" __declspec(dllexport)
#else
#define FLASHER_API extern "C" __declspec(dllimport)
#endif

// Opens a flashing run. owner: the caller's main window (disabled during the
// run); port: 1 = COM1; fileCount: number of FlashFile calls that follow.
FLASHER_API BOOL __stdcall InitFlash(HWND owner, int port, int fileCount, BOOL fastSpeed,
                                     BOOL english, HICON icon, BOOL useDownloadTool);

// Writes one file of the open flashing run at a flash address given as
// text ("0x16D0000").
FLASHER_API void __stdcall FlashFile(const char* fileName, const char* address);
