// flash and patch: "Flash!" and the large-melody patch with their checks,
// the built-in protocol over the serial device, the outcome in words.
#include <iostream>

#include "cli/commands.hpp"
#include "cli/session_flasher.hpp"
#include "uimodel/messages.hpp"

namespace melodies::cli {

namespace {

// Maps each file's end state to the words printed beside it in the run report; "?" is printed only
// for a value outside the listed states.
const char* stateText(FileState s) {
    switch (s) {
    case FileState::Untouched: return "untouched (as it was in the phone)";
    case FileState::Erased: return "ERASED, not written: flash it again";
    case FileState::Written: return "written, not verified";
    case FileState::Verified: return "written and verified";
    }
    return "?";
}

// RunStep::None maps to an empty string, and outcomeText tests for that empty string to leave out
// the "(while ...)" part.
const char* stepText(RunStep s) {
    switch (s) {
    case RunStep::Announce: return "waiting for the phone";
    case RunStep::Loader: return "sending the flash loader";
    case RunStep::Greeting: return "greeting the loader";
    case RunStep::Address: return "sending an address";
    case RunStep::Erase: return "erasing";
    case RunStep::Data: return "writing";
    case RunStep::Verify: return "verifying";
    case RunStep::Check: return "checking the phone";
    case RunStep::End: return "ending the run";
    case RunStep::None: break;
    }
    return "";
}

std::string outcomeText(const RunReport& r, const std::string& portProblem) {
    // Testing the first character tells whether stepText returned an empty string; for example,
    // RunStep::Erase gives " (while erasing)", and RunStep::None gives "".
    const std::string at = stepText(r.step)[0] ? std::string(" (while ") + stepText(r.step) + ")" : "";
    switch (r.outcome) {
    case RunOutcome::Verified: return "Done: every file was written and verified.";
    case RunOutcome::Cancelled: return "Stopped while waiting for the phone: nothing was written.";
    case RunOutcome::PortError:
        // An empty portProblem ends the sentence at "failed."; otherwise the port's own message
        // follows a colon.
        return "The serial port failed" + (portProblem.empty() ? std::string(".") : ": " + portProblem + ".") +
               " Check the cable and the port (melodies settings port /dev/ttyUSB0, or --port).";
    case RunOutcome::NoAnswer:
        return "No answer from the phone" + at + "." +
               (r.phoneSaid.empty() ? "" : " It said: \"" + r.phoneSaid + "\".") +
               " Switch the phone off, connect it, start again and switch it on when asked.";
    case RunOutcome::Refused: return "The phone refused" + at + ": \"" + r.phoneSaid + "\".";
    case RunOutcome::CheckFailed:
        return "File " + std::to_string(r.file) + " differs in the phone after writing: flash again.";
    case RunOutcome::FileMissing: return "A file of the run is missing or cannot be read.";
    case RunOutcome::NotThisPhone: return "The phone differs from this folder's files: nothing was written.";
    case RunOutcome::Incomplete: return "The run did not end.";
    case RunOutcome::ToolFailed: return "The download tool failed.";
    case RunOutcome::None: break;
    }
    // RunOutcome::None, the one case that breaks out of the switch, ends up here.
    return "The run did not start.";
}

// Prints the outcome, then one line per file in `files`; files[i] pairs with r.files[i] and
// r.taken[i]. A report shorter than the list counts the rest as Untouched with 0 taken. A file
// that is Erased with some bytes taken shows how much was written instead of the plain state. The
// exit code is 0 only for Verified. Otherwise it is 5 if any listed file left Untouched, else 4,
// so an empty list always gives 0 or 4.
int reportRun(const RunReport& r, const std::vector<ui::FlashedFile>& files, const std::string& portProblem) {
    std::cout << outcomeText(r, portProblem) << "\n";
    bool touched = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileState s = i < r.files.size() ? r.files[i] : FileState::Untouched;
        const std::uint32_t taken = i < r.taken.size() ? r.taken[i] : 0;
        // Any single file that is not Untouched is enough to report the phone as changed.
        touched = touched || s != FileState::Untouched;
        std::cout << "  " << i + 1 << ". " << files[i].path << " at " << addressText(files[i].address) << ": "
                  << (s == FileState::Erased && taken > 0 ? "ERASED, " + ui::partWrittenText(files[i], taken)
                                                          : std::string(stateText(s)))
                  << "\n";
    }
    if (!r.tracePath.empty()) std::cout << "Serial trace: " << r.tracePath << "\n";
    if (r.outcome == RunOutcome::Verified) return kExitOk;
    return touched ? kExitPhoneChanged : kExitNotReached;
}

// What a flash or patch that was not handed over says and gives.
int notFlashed(Folder& folder, const FlashResult& result, SessionFlasher& flasher) {
    // Cancelled separates a question nobody answered from an answer of no, and both exit 3.
    // NotThisPhone is a refusal (2) only when the flasher's own report agrees; otherwise the phone
    // was not reached (4). NotStarted prints the run report with no files, so it returns 0 or 4.
    // Any other outcome exits 2.
    switch (result.outcome) {
    case FlashOutcome::Cancelled:
        std::cout << (folder.answers.unanswered() ? "Nothing was written: the question had no answer."
                                                  : "Nothing was written: you answered no.")
                  << "\n";
        return kExitNotAnswered;
    case FlashOutcome::NotThisPhone:
        return flasher.outcome().outcome == RunOutcome::NotThisPhone ? kExitRefused : kExitNotReached;
    case FlashOutcome::NotStarted: return reportRun(flasher.outcome(), {}, flasher.portProblem());
    default: return kExitRefused;  // the refusal is shown
    }
}

// parse has already taken the options out, so any word left after flash or patch makes the command
// line wrong.
bool parseRunArgs(const Invocation& call, const char* usage) {
    if (call.args.empty()) return true;
    std::cerr << "Usage: " << usage << "\n";
    return false;
}

}  // namespace

// The flasher is built before the workspace is opened because folder.open hands it into the
// workspace's environment. `o` is a copy of the saved options, so --trace changes only this run.
int runFlash(Folder& folder, const Invocation& call) {
    if (!parseRunArgs(call, "melodies flash [--port PATH] [--yes|--no] [--trace]")) return kExitUsage;
    const std::string device = folder.device(call.port);
    SessionFlasher flasher(device, folder.dir, folder.progress);
    Workspace& ws = folder.open(flasher);
    Options o = ws.options();
    // Records the saved setting before --trace is ORed in, so a trace asked for only on the
    // command line is never written back.
    const bool traceAsked = o.recordTrace;
    o.recordTrace = o.recordTrace || call.trace;
    // A nonzero comSpeed means the fast rate: 460800 is shown, otherwise 115200.
    std::cout << "Flashing through " << device << " at " << (o.comSpeed ? "460800" : "115200") << " bit/s, firmware "
              << stock::profile(o.firmware)->version << ".\n";
    if (o.useDownloadTool)
        std::cout << "(\"Flash using download.exe\" is a setting of melodies.exe: this program always flashes with "
                     "the built-in protocol.)\n";
    std::cout << std::flush;
    // Interrupt handling is set up only after every message is flushed and just before the run
    // starts.
    catchInterrupts();
    const FlashResult result = ws.flash(o);
    // The saved trace setting is switched off only when it came from the settings and the run was
    // neither Failed nor Cancelled.
    if (traceAsked && result.outcome != FlashOutcome::Failed && result.outcome != FlashOutcome::Cancelled) {
        o.recordTrace = false;  // for the next run only, as the settings window says
        ws.saveOptions(o);
    }
    // Writes back the INI files, including the trace reset above. A failed save is already printed
    // and does not change the exit code.
    folder.save();  // a failure is shown; the run's outcome still stands
    if (result.outcome != FlashOutcome::Flashed) return notFlashed(folder, result, flasher);
    // The slot table is always listed first. The name table is added only when names were flashed,
    // and the image only when one was needed, at kFlashBase plus its placement base. The order
    // decides which report entry each line reads.
    std::vector<ui::FlashedFile> files = {{ui::FlashedRole::SlotTable, result.build.slotTablePath,
                                           stock::kSlotTableSector}};
    if (result.namesFlashed)
        files.push_back({ui::FlashedRole::NameTable, result.build.nameTablePath, stock::kNameTableSector});
    if (result.build.imageNeeded)
        files.push_back({ui::FlashedRole::Image, result.build.imagePath,
                         static_cast<std::uint32_t>(stock::kFlashBase + result.build.placement.base)});
    return reportRun(flasher.outcome(), files, flasher.portProblem());
}

// Unlike flash, this asks its question before any run, never resets the trace setting and never
// calls folder.save.
int runPatch(Folder& folder, const Invocation& call) {
    if (!parseRunArgs(call, "melodies patch [--port PATH] [--yes|--no] [--trace]")) return kExitUsage;
    const std::string device = folder.device(call.port);
    SessionFlasher flasher(device, folder.dir, folder.progress);
    Workspace& ws = folder.open(flasher);
    Options o = ws.options();
    o.recordTrace = o.recordTrace || call.trace;
    if (!folder.answers.ask(ws.patchQuestion(o))) {
        std::cout << (folder.answers.unanswered() ? "Nothing was written: the question had no answer."
                                                  : "Nothing was written: you answered no.")
                  << "\n";
        return kExitNotAnswered;
    }
    catchInterrupts();
    const FlashResult result = ws.flashPatch(o);
    if (result.outcome != FlashOutcome::Flashed) return notFlashed(folder, result, flasher);
    const stock::FirmwareProfile* fw = stock::profile(o.firmware);
    // The patch is one file from the program folder, named by the firmware profile and written at
    // kPatchAddress.
    return reportRun(flasher.outcome(),
                     {{ui::FlashedRole::Patch, folder.fs.join(folder.dir, fw->patchFile), stock::kPatchAddress}},
                     flasher.portProblem());
}

}  // namespace melodies::cli
