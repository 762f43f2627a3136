#include "win32/flasher_dll.hpp"

#include "flasher/flasher.h"
#include "win32/file_system.hpp"
#include "win32/system.hpp"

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

namespace {

// flasher.dll takes ANSI paths: a Unicode folder is reached by its short name.
std::string flasherPath(const std::string& path) {
    const auto ansi = ansiPath(wide(path), CP_ACP, [](const wchar_t* p, wchar_t* out, DWORD size) {
        return GetShortPathNameW(p, out, size);
    });
    return ansi ? *ansi : path;
}

}  // namespace

bool FlasherDll::flashCheck(const std::string& path, const std::string& address) {
    return check_ && check_(flasherPath(path).c_str(), address.c_str()) != FALSE;
}

void FlasherDll::flashFile(const std::string& path, const std::string& address) {
    file_(flasherPath(path).c_str(), address.c_str());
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

// The library's texts are in the ANSI code page; the program's are UTF-8.
std::string textOf(const char* text, std::size_t size) {
    const std::string ansi(text, strnlen(text, size));
    if (ansi.empty()) return ansi;
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), w.data(), n);
    return utf8(w);
}

}  // namespace

// The model's outcome, step and file states are flasher.h's codes
// (flash_codes.h): they are taken by value.
RunReport toRunReport(const FlashReport& report) {
    RunReport r;
    r.outcome = static_cast<RunOutcome>(report.outcome);
    r.step = static_cast<RunStep>(report.step);
    r.file = report.file;
    const int count = std::clamp(report.fileCount, 0, FLASH_REPORT_FILES);
    for (int i = 0; i < count; ++i) r.files.push_back(static_cast<FileState>(report.fileState[i]));
    // A library older than the field leaves it 0: nothing known.
    for (int i = 0; i < count; ++i) r.taken.push_back(report.taken[i]);
    r.phoneSaid = textOf(report.phoneSaid, sizeof report.phoneSaid);
    r.toolReport = textOf(report.toolReport, sizeof report.toolReport);
    r.tracePath = textOf(report.tracePath, sizeof report.tracePath);
    return r;
}

}  // namespace melodies::win32
