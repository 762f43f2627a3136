// How a flashing run ended, in either mode: the outcome, the step where it
// stopped, and what became of each file. The values are those of
// flasher.h's FlashOutcomeCode, FlashStep and FlashFileState, which the
// library's FlashOutcome copies them into: the portable core cannot include
// that Windows header, so it keeps its own, and win32/exports.cpp checks at
// compile time that the two agree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace flasher {

enum class Outcome : int {
    none = -1,         // no run has ended
    verified = 0,      // every file written, and the phone's checksum and CRC match
    cancelled = 1,     // "Close" while waiting for the phone
    portError = 2,     // the port could not be opened, or the line failed
    noAnswer = 3,      // the phone stopped answering as it should (step says where)
    refused = 4,       // the phone answered "ERROR ..." (phoneSaid)
    checkFailed = 5,   // a written file differs in the phone (file)
    fileMissing = 6,   // a file of the run did not exist or could not be read
    toolFailed = 7,    // download-tool mode: the tool could not run or stopped
    notThisPhone = 8,  // a check before any erase found a range that differs
    incomplete = 9,    // the run is still open
};

enum class Step : int {
    none = 0,
    announce = 1,  // waiting for the phone's boot ROM
    loader = 2,    // uploading the flash loader
    greeting = 3,  // speed, "AT", "AT##V"
    address = 4,   // "AT##L" / "AT##S"
    erase = 5,     // "AT##E"
    data = 6,      // "AT##B", the blocks and their "OK"
    verify = 7,    // "AT##C" / "AT##R" after a file
    check = 8,     // a check before any erase
    end = 9,       // "AT##T"
};

enum class FileState : int {
    untouched = 0,  // its range in the phone is as it was
    erased = 1,     // its range was (or may have been) erased, not completely written
    written = 2,    // written, the phone said "OK", not verified
    verified = 3,   // written, and the phone's checksum and CRC match
};

struct Report {
    Outcome outcome = Outcome::none;
    Step step = Step::none;
    int file = 0;                  // 1-based file (or check) the outcome concerns; 0: none
    std::vector<FileState> files;  // one per file of the run
    std::string phoneSaid;         // the phone's line when it refused or answered wrongly
    std::string toolReport;        // download-tool mode: the tool's verdict lines or its error
};

// Download-tool mode: the run's report from the tool's exit code and the
// report file it wrote (empty when there is none). `files`: files of the
// run; `checks`: ranges handed to the tool to check before any erase.
//   0: every file written and verified;
//   2: every file written, some differ in the phone (their verdicts say which);
//   3: a checked range differs: nothing was written;
//   1 (and anything else): the tool stopped; an "ERROR 4:" line in the report
//      is the phone's refusal, any other stop the tool's failure.
Report toolReport(int exitCode, std::string_view reportText, int files, int checks);

}  // namespace flasher
