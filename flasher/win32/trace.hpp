// The serial trace of a flashing run. It is recorded when the environment
// variable SERIAL_TRACE is set in the process at InitFlash (the melody
// manager sets it for the run its settings ask to record): "1" puts the
// file beside the program that loaded the library, a folder or a file name
// puts it there (linetrace::resolvePath).
#pragma once

#include "flasher/protocol.hpp"
#include "flasher/tracelink.hpp"
#include "linetrace/trace.hpp"

#include <memory>
#include <string>

namespace flasher::win32 {

class RunTrace {
public:
    // Null when no trace is asked for. The path of the last run that asked
    // for one is remembered (tracePathOfLastRun) even when the file could not
    // be made.
    static std::unique_ptr<RunTrace> fromEnvironment(int port, bool fastSpeed, bool toolMode);
    const std::string& path() const { return path_; }
    // Built-in mode: links opened through this are traced (the opener
    // itself when the file could not be made).
    LinkOpener opener(LinkOpener open);

    // Download-tool mode: while it lives, the variable names the trace's
    // full path, so the tool started meanwhile records there: its own
    // working folder is removed after the run. The variable's earlier value
    // comes back afterwards.
    class ForTool {
    public:
        explicit ForTool(const RunTrace* trace);
        ~ForTool();
        ForTool(const ForTool&) = delete;
        ForTool& operator=(const ForTool&) = delete;

    private:
        bool set_ = false;
        bool had_ = false;
        std::string old_;
    };

private:
    explicit RunTrace(std::string path) : path_(std::move(path)) {}
    std::string path_;
    std::unique_ptr<linetrace::Writer> writer_;
};

// Full path of the last run's trace when the file exists, else empty.
std::string tracePathOfLastRun();

}  // namespace flasher::win32
