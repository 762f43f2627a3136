// The hand-off to the flasher library: one flashing run is an initFlash that
// returned true, any flashCheck calls (each must answer true for the run to
// go on), then exactly fileCount flashFile calls. outcome() then says how the
// run ended. On Windows it is bound to InitFlash/FlashCheck/FlashFile/
// FlashOutcome of flasher.dll (win32/flasher_dll.hpp), which also supplies the
// owner window and the icon.
#pragma once

#include <string>
#include <vector>

#include "flasher/flash_codes.h"

namespace melodies {

struct FlashRun {
    int port = 1;        // 1 = COM1
    int fileCount = 0;
    bool fastSpeed = false;
    bool english = true;
    bool useDownloadTool = false;
    bool trace = false;  // record the run's serial traffic (SERIAL_TRACE set at InitFlash)
    friend bool operator==(const FlashRun&, const FlashRun&) = default;
};

// The run's outcome, step and file states are flasher.h's codes
// (flash_codes.h, plain C without windows.h), which says what each means.

// How the last flashing run ended.
enum class RunOutcome {
    None = FLASH_OUTCOME_NONE,
    Verified = FLASH_OUTCOME_VERIFIED,
    Cancelled = FLASH_OUTCOME_CANCELLED,
    PortError = FLASH_OUTCOME_PORT_ERROR,
    NoAnswer = FLASH_OUTCOME_NO_ANSWER,          // RunReport::step says where
    Refused = FLASH_OUTCOME_REFUSED,             // RunReport::phoneSaid
    CheckFailed = FLASH_OUTCOME_CHECK_FAILED,    // RunReport::file
    FileMissing = FLASH_OUTCOME_FILE_MISSING,
    ToolFailed = FLASH_OUTCOME_TOOL_FAILED,
    NotThisPhone = FLASH_OUTCOME_NOT_THIS_PHONE,  // flashCheck found a range that differs
    Incomplete = FLASH_OUTCOME_INCOMPLETE,        // fewer flashFile calls than announced
};

// Where in a run it stopped.
enum class RunStep {
    None = FLASH_STEP_NONE,
    Announce = FLASH_STEP_ANNOUNCE,
    Loader = FLASH_STEP_LOADER,
    Greeting = FLASH_STEP_GREETING,
    Address = FLASH_STEP_ADDRESS,
    Erase = FLASH_STEP_ERASE,
    Data = FLASH_STEP_DATA,
    Verify = FLASH_STEP_VERIFY,
    Check = FLASH_STEP_CHECK,  // flashCheck's comparison before any erase
    End = FLASH_STEP_END,
};

// What became of one file of the run.
enum class FileState {
    Untouched = FLASH_FILE_UNTOUCHED,
    Erased = FLASH_FILE_ERASED,
    Written = FLASH_FILE_WRITTEN,
    Verified = FLASH_FILE_VERIFIED,
};

// The last run in detail (flasher.h's FlashReport, without its limits).
struct RunReport {
    RunOutcome outcome = RunOutcome::None;
    RunStep step = RunStep::None;  // of a NoAnswer, Refused or CheckFailed
    int file = 0;                  // 1-based file the outcome concerns, 0 for none
    std::vector<FileState> files;  // one per file of the run, in the order given
    // Bytes of each file, from its start, that the phone took and wrote
    // before the run ended (built-in mode; empty or 0 where not known).
    std::vector<std::uint32_t> taken;
    std::string phoneSaid;         // the phone's "ERROR ..." line (NoAnswer: the line it gave instead)
    std::string toolReport;        // download-tool mode: the tool's verdict lines or its error
    std::string tracePath;         // the serial trace of the run, when one was recorded
    friend bool operator==(const RunReport&, const RunReport&) = default;
};

class Flasher {
public:
    virtual ~Flasher() = default;
    virtual bool initFlash(const FlashRun& run) = 0;
    // Before the first flashFile: true when the phone's flash range at
    // `address`, as long as the file at `path`, equals the file. false ends
    // the run (nothing written; outcome() says why): no flashFile may follow.
    virtual bool flashCheck(const std::string& path, const std::string& address) = 0;
    // path: full path of the file; address: flash address text ("0x16D0000").
    virtual void flashFile(const std::string& path, const std::string& address) = 0;
    // How the last run ended.
    virtual RunReport outcome() = 0;
};

}  // namespace melodies
