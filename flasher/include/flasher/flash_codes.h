// How a flashing run ended: the codes of FlashOutcome and FlashReport
// (flasher.h), which the library's portable core and the melody manager's
// model use as they stand. Plain C without windows.h, so that portable code
// includes it too.
#pragma once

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
