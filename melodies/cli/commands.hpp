// The subcommands of `melodies`, each over the program folder's workspace.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/folder.hpp"

namespace melodies::cli {

// Exit codes (also in the help text and the owner's guide).
enum ExitCode : int {
    kExitOk = 0,           // done and confirmed (a flash: every file written and verified)
    kExitUsage = 1,        // the command line is wrong, or the folder's files cannot be read or written
    kExitRefused = 2,      // a check refused it: nothing was changed, nothing written into the phone
    kExitNotAnswered = 3,  // a question was answered no, or had no answer: nothing written
    kExitNotReached = 4,   // the phone was not reached, or the run stopped before writing: the phone is as it was
    kExitPhoneChanged = 5, // the run stopped after writing began, or a file differs in the phone
};

struct Invocation {
    std::string command;
    std::vector<std::string> args;  // after the command, options taken out
    std::string dir;                // --dir, else the program's own folder
    std::optional<bool> answer;     // --yes / --no
    std::string port;               // --port PATH
    bool trace = false;             // --trace
    bool keepName = false;          // --keep-name (set)
};

int runStatus(Folder& folder);
int runList(Folder& folder, const Invocation& call);
int runSet(Folder& folder, const Invocation& call);
int runClear(Folder& folder, const Invocation& call);
int runName(Folder& folder, const Invocation& call);
int runSettings(Folder& folder, const Invocation& call);
int runFlash(Folder& folder, const Invocation& call);
int runPatch(Folder& folder, const Invocation& call);
int runBackup(Folder& folder, const Invocation& call);
int runExtract(Folder& folder, const Invocation& call);
int runPreview(Folder& folder, const Invocation& call);

// A slot as the owner names it: its number (1..114), its default name or
// the name it shows now (any case). 0 when none is meant.
int slotNamed(const Catalogue& catalogue, const std::string& text);
// "slot 5 (Sound of Spring)"
std::string slotTitle(const Catalogue& catalogue, int slot);

std::string helpText();

}  // namespace melodies::cli
