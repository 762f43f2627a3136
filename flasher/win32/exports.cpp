// InitFlash and FlashFile: one flashing run at a time, in built-in mode
// (the AT## protocol over a COM port, with the progress window) or in
// download-tool mode (the carried tool, staged and started).
#include "flasher/flasher.h"

#include "comlink.hpp"
#include "loader.hpp"
#include "staging.hpp"
#include "trace.hpp"
#include "upform.hpp"

#include <mmsystem.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace flasher::win32 {

namespace {

HMODULE thisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&thisModule), &module);
    return module;
}

// Sleeps that cost what they say: the run asks for a 1 ms timer period
// while it lasts. Long sleeps keep the windows painting.
class RunClock : public Clock {
public:
    RunClock() { timeBeginPeriod(1); }
    ~RunClock() override { timeEndPeriod(1); }
    RunClock(const RunClock&) = delete;
    RunClock& operator=(const RunClock&) = delete;
    std::uint64_t nowMs() override { return GetTickCount64(); }
    void sleepMs(unsigned ms) override {
        if (ms < 100) {
            Sleep(ms);
            return;
        }
        const std::uint64_t end = GetTickCount64() + ms;
        for (std::uint64_t now = GetTickCount64(); now < end; now = GetTickCount64()) {
            pumpMessages();
            Sleep(static_cast<DWORD>(std::min<std::uint64_t>(20, end - now)));
        }
    }
};

// The progress window of a run that ended well, while it still shows
// "Done!" by itself; the caller's message loop ends it.
std::unique_ptr<Upform> g_lingering;

void lingerEnded() { g_lingering.reset(); }

// How the last run ended, for FlashOutcome.
FlashReport g_last = [] {
    FlashReport r{};
    r.size = sizeof r;
    r.outcome = FLASH_OUTCOME_NONE;
    return r;
}();

// Copies `text` into a zero-terminated field, cut to fit.
template <std::size_t N>
void copyText(char (&field)[N], const std::string& text) {
    const std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// The core's outcome, step and file states are flasher.h's codes
// (flash_codes.h): record() copies them by value.
void record(const Report& r) {
    FlashReport out{};
    out.size = sizeof out;
    out.outcome = static_cast<int>(r.outcome);
    out.step = static_cast<int>(r.step);
    out.file = r.file;
    out.fileCount = static_cast<int>(r.files.size());
    for (std::size_t i = 0; i < r.files.size() && i < FLASH_REPORT_FILES; ++i)
        out.fileState[i] = static_cast<int>(r.files[i]);
    for (std::size_t i = 0; i < r.taken.size() && i < FLASH_REPORT_FILES; ++i) out.taken[i] = r.taken[i];
    copyText(out.phoneSaid, r.phoneSaid);
    copyText(out.toolReport, r.toolReport);
    copyText(out.tracePath, tracePathOfLastRun());
    g_last = out;
}

struct Run {
    HWND owner = nullptr;
    int fileCount = 0;
    RunLoader loader;  // the phone is sent this one, in either mode
    std::unique_ptr<RunTrace> trace;  // the serial trace, when one is asked for
    // Built-in mode.
    std::unique_ptr<RunClock> clock;
    std::unique_ptr<Upform> form;
    std::unique_ptr<Session> session;
    // Download-tool mode.
    std::unique_ptr<ToolRun> tool;

    bool open() const { return session || tool; }
    // The end of a run, however it ended: its outcome kept, port closed,
    // staged files removed, owner enabled, and the window gone or, when the
    // run asked for it, left to go by itself a little later.
    void end() {
        if (session) record(session->report());
        else if (tool) record(tool->result());
        session.reset();
        trace.reset();
        // The owner first, so that the activation goes back to it, not to
        // another program, when the progress window goes.
        if (owner) EnableWindow(owner, TRUE);
        if (form && form->leaveShownMs() > 0) {
            g_lingering = std::move(form);
            g_lingering->linger(owner, lingerEnded);
        }
        form.reset();
        clock.reset();
        tool.reset();
    }
};

Run g_run;
// Both exports dispatch window messages while they work; a call that comes
// in through one of those messages is turned away.
bool g_busy = false;

struct Busy {
    Busy() { g_busy = true; }
    ~Busy() { g_busy = false; }
};

}  // namespace

}  // namespace flasher::win32

using namespace flasher;
using namespace flasher::win32;

BOOL __stdcall InitFlash(HWND owner, int port, int fileCount, BOOL fastSpeed, BOOL english, HICON icon,
                         BOOL useDownloadTool) {
    if (port <= 0 || fileCount <= 0 || !owner || g_busy) return FALSE;
    if (useDownloadTool && fileCount > kMaxToolFiles) return FALSE;
    Busy guard;
    // A run left open by a caller that made fewer calls than it announced
    // gives way to the new one, and so does the last run's "Done!".
    if (g_run.open()) g_run.end();
    g_lingering.reset();
    g_run = Run{};
    const HMODULE module = thisModule();
    g_run.loader = chooseLoader(module);
    g_run.trace = RunTrace::fromEnvironment(port, fastSpeed != FALSE, useDownloadTool != FALSE);

    if (useDownloadTool) {
        g_run.tool = ToolRun::stage(module, g_run.loader.text, port, fastSpeed != FALSE, fileCount);
        if (!g_run.tool) {
            Report r;
            r.outcome = Outcome::toolFailed;
            r.files.assign(static_cast<std::size_t>(fileCount), FileState::untouched);
            r.toolReport = "download.EXE could not be staged.";
            record(r);
            return FALSE;
        }
        g_run.owner = owner;
        g_run.fileCount = fileCount;
        EnableWindow(owner, FALSE);
        return TRUE;
    }

    g_run.clock = std::make_unique<RunClock>();
    g_run.form = std::make_unique<Upform>(module, icon);
    g_run.form->showLoader(g_run.loader.status(english != FALSE));
    g_run.owner = owner;
    g_run.session = std::make_unique<Session>(*g_run.clock, *g_run.form, english != FALSE, fileCount);
    g_run.form->attach(g_run.session.get());
    EnableWindow(owner, FALSE);
    g_run.fileCount = fileCount;
    const LinkOpener open = g_run.trace ? g_run.trace->opener(openComLink) : LinkOpener(openComLink);
    if (g_run.session->connect(open, port, fastSpeed != FALSE, g_run.loader.text)) return TRUE;
    g_run.end();
    return FALSE;
}

BOOL __stdcall FlashCheck(const char* fileName, const char* address) {
    if (g_busy) return FALSE;
    Busy guard;
    if (!g_run.open()) {
        if (g_run.owner) EnableWindow(g_run.owner, TRUE);
        return FALSE;
    }
    const std::string name = fileName ? fileName : "";
    const std::string at = address ? address : "";
    if (g_run.session) {
        const bool same = g_run.session->check(name, at);
        if (g_run.session->ended()) g_run.end();
        return same ? TRUE : FALSE;
    }
    // Download-tool mode: the tool makes the check before its first erase.
    if (!g_run.tool->addCheck(name, at)) {
        g_run.end();
        return FALSE;
    }
    return TRUE;
}

void __stdcall FlashFile(const char* fileName, const char* address) {
    if (g_busy) return;
    Busy guard;
    if (!g_run.open()) {
        // After a run that ended early: nothing reaches the phone, and the
        // owner stays usable.
        if (g_run.owner) EnableWindow(g_run.owner, TRUE);
        return;
    }
    const std::string name = fileName ? fileName : "";
    const std::string at = address ? address : "";

    if (g_run.session) {
        g_run.session->flashFile(name, at);
        if (g_run.session->ended()) g_run.end();
        return;
    }
    // Download-tool mode: a file that cannot be staged stops the run before
    // the tool touches the phone.
    if (!g_run.tool->add(name, at)) {
        g_run.end();
        return;
    }
    if (g_run.tool->files() == g_run.fileCount) {
        const RunTrace::ForTool traceForTool(g_run.trace.get());
        g_run.tool->runTool();
        g_run.end();
    }
}

int __stdcall FlashOutcome(FlashReport* report) {
    if (g_run.open()) {
        // The open run as it stands.
        Report r = g_run.session ? g_run.session->report() : g_run.tool->result();
        r.outcome = Outcome::incomplete;
        record(r);
    }
    const FlashReport& now = g_last;
    if (report && report->size >= sizeof report->size) {
        const DWORD size = report->size;
        std::memcpy(report, &now, std::min<DWORD>(size, sizeof now));
        report->size = size;
    }
    return now.outcome;
}

// Unloaded by FreeLibrary: an open run ends (port closed, owner enabled),
// the windows go with the code that runs them, and so do their classes.
// At the end of the process (reserved set) nothing needs to be tidied.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && !reserved) {
        if (g_run.open()) g_run.end();
        g_lingering.reset();
        unregisterClasses(module);
    }
    return TRUE;
}
