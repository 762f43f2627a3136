#include "win32/flasher_dll.hpp"

#include "flasher/flasher.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace melodies::win32 {

namespace {

// flasher.dll records the run's serial traffic when SERIAL_TRACE is set in
// the process at InitFlash; "1" puts the trace beside this program. The
// variable is set only for that call (the flasher keeps what it needs) and
// then given back its earlier value.
class TraceVariable {
public:
    explicit TraceVariable(bool on) {
        if (!on) return;
        const DWORD n = GetEnvironmentVariableA(kName, nullptr, 0);
        if (n > 0) {
            std::vector<char> value(n + 1);
            old_.assign(value.data(), GetEnvironmentVariableA(kName, value.data(), n + 1));
            had_ = true;
        }
        set_ = SetEnvironmentVariableA(kName, "1") != 0;
    }
    ~TraceVariable() {
        if (set_) SetEnvironmentVariableA(kName, had_ ? old_.c_str() : nullptr);
    }
    TraceVariable(const TraceVariable&) = delete;
    TraceVariable& operator=(const TraceVariable&) = delete;

private:
    static constexpr const char* kName = "SERIAL_TRACE";
    bool set_ = false;
    bool had_ = false;
    std::string old_;
};

}  // namespace

FlasherDll::FlasherDll(HWND owner, HICON icon)
    : FlasherDll(owner, icon, &::InitFlash, &::FlashFile, &::FlashCheck, &::FlashOutcome) {}

bool FlasherDll::initFlash(const FlashRun& run) {
    const TraceVariable trace(run.trace);
    return init_(owner_, run.port, run.fileCount, run.fastSpeed ? TRUE : FALSE, run.english ? TRUE : FALSE, icon_,
                 run.useDownloadTool ? TRUE : FALSE) != FALSE;
}

bool FlasherDll::flashCheck(const std::string& path, const std::string& address) {
    return check_ && check_(path.c_str(), address.c_str()) != FALSE;
}

void FlasherDll::flashFile(const std::string& path, const std::string& address) {
    file_(path.c_str(), address.c_str());
}

RunReport FlasherDll::outcome() {
    if (!outcome_) return {};
    // Large (the tool's report): kept off the stack.
    auto report = std::make_unique<FlashReport>();
    std::memset(report.get(), 0, sizeof *report);
    report->size = sizeof *report;
    report->outcome = outcome_(report.get());
    return toRunReport(*report);
}

namespace {

std::string textOf(const char* text, std::size_t size) {
    return std::string(text, strnlen(text, size));
}

}  // namespace

RunReport toRunReport(const FlashReport& report) {
    RunReport r;
    r.outcome = static_cast<RunOutcome>(report.outcome);
    r.step = static_cast<RunStep>(report.step);
    r.file = report.file;
    const int count = std::clamp(report.fileCount, 0, FLASH_REPORT_FILES);
    for (int i = 0; i < count; ++i) r.files.push_back(static_cast<FileState>(report.fileState[i]));
    r.phoneSaid = textOf(report.phoneSaid, sizeof report.phoneSaid);
    r.toolReport = textOf(report.toolReport, sizeof report.toolReport);
    r.tracePath = textOf(report.tracePath, sizeof report.tracePath);
    return r;
}

}  // namespace melodies::win32
