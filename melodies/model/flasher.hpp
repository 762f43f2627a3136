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

// How the last flashing run ended; the values are those of flasher.h's
// FlashOutcomeCode.
enum class RunOutcome {
    none = -1,          // no run has ended yet
    verified = 0,       // every file written, and the phone's checksum and CRC match
    cancelled = 1,      // "Close" while waiting for the phone
    portError = 2,      // the port could not be opened, or the line failed
    noAnswer = 3,       // the phone stopped answering, or answered wrongly (RunReport::step says where)
    refused = 4,        // the phone answered "ERROR ..." (RunReport::phoneSaid)
    checkFailed = 5,    // a written file differs in the phone (RunReport::file)
    fileMissing = 6,    // a file of the run did not exist or could not be read
    toolFailed = 7,     // download-tool mode: the tool could not run or stopped
    notThisPhone = 8,   // flashCheck found a range that differs: nothing was written
    incomplete = 9,     // the run is still open (fewer flashFile calls than announced)
};

// Where in a run it stopped; the values are those of flasher.h's FlashStep.
enum class RunStep {
    none = 0,
    announce = 1,   // waiting for the phone's boot ROM
    loader = 2,     // uploading the flash loader
    greeting = 3,   // speed, "AT", "AT##V"
    address = 4,    // "AT##L" / "AT##S"
    erase = 5,      // "AT##E"
    data = 6,       // "AT##B", the blocks and their "OK"
    verify = 7,     // "AT##C" / "AT##R" after a file
    check = 8,      // flashCheck's comparison before any erase
    end = 9,        // "AT##T"
};

// What became of one file of the run; the values are those of flasher.h's
// FlashFileState.
enum class FileState {
    untouched = 0,  // its range in the phone is as it was
    erased = 1,     // its range was erased, not (completely) written
    written = 2,    // written, the phone said "OK", not verified
    verified = 3,   // written and the phone's checksum and CRC match
};

// The last run in detail (flasher.h's FlashReport, without its limits).
struct RunReport {
    RunOutcome outcome = RunOutcome::none;
    RunStep step = RunStep::none;  // of a noAnswer, refused or checkFailed
    int file = 0;                  // 1-based file the outcome concerns, 0 for none
    std::vector<FileState> files;  // one per file of the run, in the order given
    std::string phoneSaid;         // the phone's "ERROR ..." line (noAnswer: the line it gave instead)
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
