// The flasher library's exports, by name and with the Windows standard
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

// How the last flashing run ended (FlashOutcome's result and
// FlashReport.outcome).
enum FlashOutcomeCode {
    FLASH_OUTCOME_NONE = -1,          // no run has ended since the library was loaded
    FLASH_OUTCOME_VERIFIED = 0,       // every file written, and the phone's checksum and CRC match
    FLASH_OUTCOME_CANCELLED = 1,      // "Close" while waiting for the phone
    FLASH_OUTCOME_PORT_ERROR = 2,     // the port could not be opened, or the line failed
    FLASH_OUTCOME_NO_ANSWER = 3,      // the phone stopped answering, or answered what it should not
                                      // (FlashReport.step says where)
    FLASH_OUTCOME_REFUSED = 4,        // the phone answered "ERROR ..." (FlashReport.phoneSaid)
    FLASH_OUTCOME_CHECK_FAILED = 5,   // a written file differs in the phone (FlashReport.file)
    FLASH_OUTCOME_FILE_MISSING = 6,   // a file of the run did not exist or could not be read
    FLASH_OUTCOME_TOOL_FAILED = 7,    // download-tool mode: the tool could not run or stopped
    FLASH_OUTCOME_NOT_THIS_PHONE = 8, // FlashCheck found a range that differs: nothing was written
    FLASH_OUTCOME_INCOMPLETE = 9      // the run is still open (fewer FlashFile calls than announced)
};

// Where in a run the phone stopped answering (FlashReport.step).
enum FlashStep {
    FLASH_STEP_NONE = 0,
    FLASH_STEP_ANNOUNCE = 1,   // waiting for the phone's boot ROM
    FLASH_STEP_LOADER = 2,     // uploading the flash loader
    FLASH_STEP_GREETING = 3,   // speed, "AT", "AT##V"
    FLASH_STEP_ADDRESS = 4,    // "AT##L" / "AT##S"
    FLASH_STEP_ERASE = 5,      // "AT##E"
    FLASH_STEP_DATA = 6,       // "AT##B", the blocks and their "OK"
    FLASH_STEP_VERIFY = 7,     // "AT##C" / "AT##R" after a file
    FLASH_STEP_CHECK = 8,      // FlashCheck's comparison before any erase
    FLASH_STEP_END = 9         // "AT##T"
};

// What became of one file of the run (FlashReport.fileState).
enum FlashFileState {
    FLASH_FILE_UNTOUCHED = 0,  // its range in the phone is as it was
    FLASH_FILE_ERASED = 1,     // its range was erased, not (completely) written
    FLASH_FILE_WRITTEN = 2,    // written, the phone said "OK", not verified
    FLASH_FILE_VERIFIED = 3    // written and the phone's checksum and CRC match
};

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
} FlashReport;

// The last run's FlashOutcomeCode; fills *report when it is not NULL.
FLASHER_API int __stdcall FlashOutcome(FlashReport* report);
