// The hand-off to the flasher library: one flashing run is an initFlash that
// returned true, any flashCheck calls (each must answer true for the run to
// go on), then exactly fileCount flashFile calls. outcome() then says how the
// run ended. On Windows it is bound to InitFlash/FlashCheck/FlashFile/
// FlashOutcome of flasher.dll (win32/flasher_dll.hpp), which also supplies the
// owner window and the icon.
#pragma once

#include <string>
#include <vector>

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

// The run's outcome, step and file states below mirror flasher.h's codes
// value for value: flasher.h is the library's Windows interface (it includes
// windows.h), which this portable layer cannot include. win32/flasher_dll.cpp,
// which converts one into the other, checks at compile time that they agree.

// How the last flashing run ended; the values are those of flasher.h's
// FlashOutcomeCode.
enum class RunOutcome {
    None = -1,          // no run has ended yet
    Verified = 0,       // every file written, and the phone's checksum and CRC match
    Cancelled = 1,      // "Close" while waiting for the phone
    PortError = 2,      // the port could not be opened, or the line failed
    NoAnswer = 3,       // the phone stopped answering, or answered wrongly (RunReport::step says where)
    Refused = 4,        // the phone answered "ERROR ..." (RunReport::phoneSaid)
    CheckFailed = 5,    // a written file differs in the phone (RunReport::file)
    FileMissing = 6,    // a file of the run did not exist or could not be read
    ToolFailed = 7,     // download-tool mode: the tool could not run or stopped
    NotThisPhone = 8,   // flashCheck found a range that differs: nothing was written
    Incomplete = 9,     // the run is still open (fewer flashFile calls than announced)
};

// Where in a run it stopped; the values are those of flasher.h's FlashStep.
enum class RunStep {
    None = 0,
    Announce = 1,   // waiting for the phone's boot ROM
    Loader = 2,     // uploading the flash loader
    Greeting = 3,   // speed, "AT", "AT##V"
    Address = 4,    // "AT##L" / "AT##S"
    Erase = 5,      // "AT##E"
    Data = 6,       // "AT##B", the blocks and their "OK"
    Verify = 7,     // "AT##C" / "AT##R" after a file
    Check = 8,      // flashCheck's comparison before any erase
    End = 9,        // "AT##T"
};

// What became of one file of the run; the values are those of flasher.h's
// FlashFileState.
enum class FileState {
    Untouched = 0,  // its range in the phone is as it was
    Erased = 1,     // its range was erased, not (completely) written
    Written = 2,    // written, the phone said "OK", not verified
    Verified = 3,   // written and the phone's checksum and CRC match
};

// The last run in detail (flasher.h's FlashReport, without its limits).
struct RunReport {
    RunOutcome outcome = RunOutcome::None;
    RunStep step = RunStep::None;  // of a NoAnswer, Refused or CheckFailed
    int file = 0;                  // 1-based file the outcome concerns, 0 for none
    std::vector<FileState> files;  // one per file of the run, in the order given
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
