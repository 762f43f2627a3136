// Download-tool mode: the tool and the loader written out of the library's
// resources into a fresh private folder, the run's files copied beside
// them, the tool started there and awaited, everything removed afterwards.
#pragma once

#include "flasher/cmdline.hpp"
#include "flasher/outcome.hpp"

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

namespace flasher::win32 {

// A resource of the library: its bytes, or empty when it is not there.
std::string_view resourceBytes(HMODULE module, const char* type, const char* name);

class ToolRun {
public:
    // Creates the folder and writes the tool (carried by the library) and
    // the run's loader text; null when any of it fails (nothing is left
    // behind then).
    static std::unique_ptr<ToolRun> stage(HMODULE module, std::string_view loader, int port, bool fastSpeed,
                                          int fileCount);
    ~ToolRun();  // removes everything staged
    ToolRun(const ToolRun&) = delete;
    ToolRun& operator=(const ToolRun&) = delete;

    // Copies the next file of the run; false when it cannot be staged (the
    // run cannot go on then).
    bool add(const std::string& fileName, const std::string& address);
    // Copies a file whose range the tool is to check before its first
    // erase (its /k option); false when it cannot be staged.
    bool addCheck(const std::string& fileName, const std::string& address);
    // Starts the tool in the folder and waits for it to end, dispatching
    // window messages every 50 ms; then reads its exit code and its report.
    void runTool();
    // How the run ended: after runTool, the tool's result; before, the
    // file that could not be staged (or the run's being incomplete).
    const Report& result() const { return result_; }

    // Files of the run staged so far (the checks' files not counted).
    int files() const { return static_cast<int>(command_.staged().size()) - command_.checks(); }
    const std::string& folder() const { return folder_; }
    const std::string& commandLine() const { return command_.line(); }

private:
    ToolRun(std::string folder, int port, bool fastSpeed, int fileCount);
    bool stageCopy(const std::string& fileName, const std::string& name);

    std::string folder_;  // with a trailing backslash
    ToolCommand command_;
    int fileCount_;
    Report result_;
};

}  // namespace flasher::win32
