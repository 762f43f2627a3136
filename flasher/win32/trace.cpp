/*
 * Sets up the optional serial trace of a run from the environment. fromEnvironment forgets the
 * previous run's path, resolves the variable's value into a full path and remembers it for
 * tracePathOfLastRun. In built-in mode it also opens a writer, which opener wraps around the link
 * opener. In tool mode, ForTool hands the path to the started tool through the same variable for
 * as long as it lives.
 */
#include "trace.hpp"

#include <windows.h>

#include <ctime>
#include <vector>

namespace flasher::win32 {

namespace {

std::string g_lastPath;

// The folder of the program that loaded the library (melodies.exe).
std::string programFolder() {
    char path[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A result of MAX_PATH or more characters is treated as cut and gives no folder; the folder
    // returned has no trailing slash.
    if (n == 0 || n >= MAX_PATH) return {};
    std::string folder(path, n);
    const std::size_t slash = folder.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

std::string fullPath(const std::string& path) {
    char full[MAX_PATH + 1];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    // On failure, or when the full path would not fit, the path is kept as given.
    return n == 0 || n > MAX_PATH ? path : std::string(full, n);
}

bool variable(const char* name, std::string& value) {
    // With no buffer the call returns the size needed including the terminator, or 0 when the
    // variable is unset; a set but empty variable gives 1 and so still counts as set.
    const DWORD n = GetEnvironmentVariableA(name, nullptr, 0);
    if (n == 0) return false;
    std::vector<char> buffer(n + 1);
    const DWORD got = GetEnvironmentVariableA(name, buffer.data(), n + 1);
    value.assign(buffer.data(), got);
    return true;
}

}  // namespace

std::unique_ptr<RunTrace> RunTrace::fromEnvironment(int port, bool fastSpeed, bool toolMode) {
    // Cleared first, so a run that asks for no trace reports none even when an earlier run did.
    g_lastPath.clear();
    std::string value;
    if (!variable(linetrace::kVariable, value)) return nullptr;
    const std::string path = linetrace::resolvePath(value.c_str(), programFolder(), "flasher", std::time(nullptr));
    if (path.empty()) return nullptr;
    std::unique_ptr<RunTrace> trace(new RunTrace(fullPath(path)));
    g_lastPath = trace->path_;
    if (toolMode) return trace;  // the tool writes the file
    trace->writer_ = linetrace::Writer::open(trace->path_, "flasher.dll");
    if (trace->writer_)
        trace->writer_->note("built-in mode, COM" + std::to_string(port) + ", data phase at " +
                             (fastSpeed ? "460800" : "115200") + " bit/s");
    return trace;
}

LinkOpener RunTrace::opener(LinkOpener open) {
    if (!writer_) return open;
    return tracedOpener(std::move(open), *writer_);
}

RunTrace::ForTool::ForTool(const RunTrace* trace) {
    if (!trace) return;
    had_ = variable(linetrace::kVariable, old_);
    set_ = SetEnvironmentVariableA(linetrace::kVariable, trace->path().c_str()) != 0;
}

RunTrace::ForTool::~ForTool() {
    // Only a value this object set is undone: the earlier value comes back if there was one,
    // otherwise the variable is removed.
    if (set_) SetEnvironmentVariableA(linetrace::kVariable, had_ ? old_.c_str() : nullptr);
}

std::string tracePathOfLastRun() {
    // A remembered path whose file was never created yields empty.
    if (g_lastPath.empty() || GetFileAttributesA(g_lastPath.c_str()) == INVALID_FILE_ATTRIBUTES) return {};
    return g_lastPath;
}

}  // namespace flasher::win32
