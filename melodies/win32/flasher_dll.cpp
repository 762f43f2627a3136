#include "win32/flasher_dll.hpp"

#include "flasher/flasher.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace melodies::win32 {

FlasherDll::FlasherDll(HWND owner, HICON icon)
    : FlasherDll(owner, icon, &::InitFlash, &::FlashFile, &::FlashCheck, &::FlashOutcome) {}

bool FlasherDll::initFlash(const FlashRun& run) {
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
