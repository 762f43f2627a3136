// The flasher library's exports, by name and with the Windows standard
// calling convention; every argument is one 32-bit value.
#pragma once

#include <windows.h>

#include "flash_codes.h"  // FlashOutcomeCode, FlashStep, FlashFileState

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

// Proves, before anything is erased, that the phone is the one the run's
// files were made for: the phone's checksum and CRC of the flash range
// [address, address + size of the file) must equal the file's. Nothing is
// erased or written. Called after InitFlash returned true and before the
// first FlashFile, as often as there are ranges to compare. TRUE: the range
// matches (download-tool mode: the check is handed to the tool, which makes
// it before its first erase, and the answer is the outcome's). FALSE: it
// differs or could not be read; the run has then ended (owner enabled,
// nothing written), FlashOutcome says why, and no FlashFile may follow.
FLASHER_API BOOL __stdcall FlashCheck(const char* fileName, const char* address);

#define FLASH_REPORT_FILES 16

// The last run in detail. The caller sets size to sizeof(FlashReport); the
// library fills what that size holds. Texts are zero-terminated; the ones
// that come from the phone or the tool are cut to fit.
typedef struct FlashReport {
    DWORD size;
    int outcome;                           // FlashOutcomeCode
    int step;                              // FlashStep of a NO_ANSWER, REFUSED or CHECK_FAILED
    int file;                              // 1-based file the outcome concerns, 0 for none
    int fileCount;                         // files of the run
    int fileState[FLASH_REPORT_FILES];     // FlashFileState of files 1..16
    char phoneSaid[128];                   // the phone's "ERROR ..." line (or, with NO_ANSWER,
                                           // the line it gave in place of the answer), as it came
    char toolReport[2048];                 // download-tool mode: the tool's verdict lines or its error
    char tracePath[MAX_PATH];              // the serial trace of the run, when one was recorded
    DWORD taken[FLASH_REPORT_FILES];       // built-in mode: bytes of each file, from its start, that
                                           // the phone took and wrote before the run ended (added
                                           // later: present when size covers it)
} FlashReport;

// The last run's FlashOutcomeCode; fills *report when it is not NULL.
FLASHER_API int __stdcall FlashOutcome(FlashReport* report);
