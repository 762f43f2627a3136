// How a flashing run ended, in either mode: the outcome, the step where it
// stopped, and what became of each file. Their values are flasher.h's codes
// (flash_codes.h), which the library's FlashOutcome hands on as they are.
#pragma once

#include "flasher/flash_codes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace flasher {

enum class Outcome : int {
    none = FLASH_OUTCOME_NONE,
    verified = FLASH_OUTCOME_VERIFIED,
    cancelled = FLASH_OUTCOME_CANCELLED,
    portError = FLASH_OUTCOME_PORT_ERROR,
    noAnswer = FLASH_OUTCOME_NO_ANSWER,
    refused = FLASH_OUTCOME_REFUSED,
    checkFailed = FLASH_OUTCOME_CHECK_FAILED,
    fileMissing = FLASH_OUTCOME_FILE_MISSING,
    toolFailed = FLASH_OUTCOME_TOOL_FAILED,
    notThisPhone = FLASH_OUTCOME_NOT_THIS_PHONE,
    incomplete = FLASH_OUTCOME_INCOMPLETE,
};

enum class Step : int {
    none = FLASH_STEP_NONE,
    announce = FLASH_STEP_ANNOUNCE,
    loader = FLASH_STEP_LOADER,
    greeting = FLASH_STEP_GREETING,
    address = FLASH_STEP_ADDRESS,
    erase = FLASH_STEP_ERASE,
    data = FLASH_STEP_DATA,
    verify = FLASH_STEP_VERIFY,
    check = FLASH_STEP_CHECK,
    end = FLASH_STEP_END,
};

enum class FileState : int {
    untouched = FLASH_FILE_UNTOUCHED,
    erased = FLASH_FILE_ERASED,
    written = FLASH_FILE_WRITTEN,
    verified = FLASH_FILE_VERIFIED,
};

struct Report {
    Outcome outcome = Outcome::none;
    Step step = Step::none;
    int file = 0;                  // 1-based file (or check) the outcome concerns; 0: none
    std::vector<FileState> files;  // one per file of the run
    // Built-in mode: bytes of each file, from its start, that the phone took
    // and wrote before the run ended (all of a file written; 0 for none).
    std::vector<std::uint32_t> taken;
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
