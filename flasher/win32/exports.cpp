// InitFlash and FlashFile: one flashing run at a time, in built-in mode
// (the AT## protocol over a COM port, with the progress window) or in
// download-tool mode (the carried tool, staged and started).
#include "flasher/flasher.h"

#include "comlink.hpp"
#include "loader.hpp"
#include "staging.hpp"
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
std::unique_ptr<Upform> lingering;

void lingerEnded() { lingering.reset(); }

struct Run {
    HWND owner = nullptr;
    int fileCount = 0;
    RunLoader loader;  // the phone is sent this one, in either mode
    // Built-in mode.
    std::unique_ptr<RunClock> clock;
    std::unique_ptr<Upform> form;
    std::unique_ptr<Session> session;
    // Download-tool mode.
    std::unique_ptr<ToolRun> tool;

    bool open() const { return session || tool; }
    // The end of a run, however it ended: port closed, staged files
    // removed, owner enabled, and the window gone or, when the run asked
    // for it, left to go by itself a little later.
    void end() {
        session.reset();
        // The owner first, so that the activation goes back to it, not to
        // another program, when the progress window goes.
        if (owner) EnableWindow(owner, TRUE);
        if (form && form->leaveShownMs() > 0) {
            lingering = std::move(form);
            lingering->linger(owner, lingerEnded);
        }
        form.reset();
        clock.reset();
        tool.reset();
    }
};

Run run;
// How the last run ended, for FlashOutcome.
FlashReport last = [] {
    FlashReport r{};
    r.size = sizeof r;
    r.outcome = FLASH_OUTCOME_NONE;
    return r;
}();
// Both exports dispatch window messages while they work; a call that comes
// in through one of those messages is turned away.
bool busy = false;

struct Busy {
    Busy() { busy = true; }
    ~Busy() { busy = false; }
};

}  // namespace

}  // namespace flasher::win32

using namespace flasher;
using namespace flasher::win32;

BOOL __stdcall InitFlash(HWND owner, int port, int fileCount, BOOL fastSpeed, BOOL english, HICON icon,
                         BOOL useDownloadTool) {
    if (port <= 0 || fileCount <= 0 || !owner || busy) return FALSE;
    if (useDownloadTool && fileCount > kMaxToolFiles) return FALSE;
    Busy guard;
    // A run left open by a caller that made fewer calls than it announced
    // gives way to the new one, and so does the last run's "Done!".
    if (run.open()) run.end();
    lingering.reset();
    run = Run{};
    const HMODULE module = thisModule();
    run.loader = chooseLoader(module);

    if (useDownloadTool) {
        run.tool = ToolRun::stage(module, run.loader.text, port, fastSpeed != FALSE);
        if (!run.tool) return FALSE;
        run.owner = owner;
        run.fileCount = fileCount;
        EnableWindow(owner, FALSE);
        return TRUE;
    }

    run.clock = std::make_unique<RunClock>();
    run.form = std::make_unique<Upform>(module, icon);
    run.form->showLoader(run.loader.status(english != FALSE));
    run.owner = owner;
    run.session = std::make_unique<Session>(*run.clock, *run.form, english != FALSE, fileCount);
    run.form->attach(run.session.get());
    EnableWindow(owner, FALSE);
    run.fileCount = fileCount;
    if (run.session->connect(openComLink, port, fastSpeed != FALSE, run.loader.text)) return TRUE;
    run.end();
    return FALSE;
}

BOOL __stdcall FlashCheck(const char* fileName, const char* address) {
    if (busy || !run.open() || !fileName || !address) return FALSE;
    return TRUE;
}

void __stdcall FlashFile(const char* fileName, const char* address) {
    if (busy) return;
    Busy guard;
    if (!run.open()) {
        // After a run that ended early: nothing reaches the phone, and the
        // owner stays usable.
        if (run.owner) EnableWindow(run.owner, TRUE);
        return;
    }
    const std::string name = fileName ? fileName : "";
    const std::string at = address ? address : "";

    if (run.session) {
        run.session->flashFile(name, at);
        if (run.session->ended()) run.end();
        return;
    }
    // Download-tool mode: a file that cannot be staged stops the run before
    // the tool touches the phone.
    if (!run.tool->add(name, at)) {
        run.end();
        return;
    }
    if (run.tool->files() == run.fileCount) {
        run.tool->runTool();
        run.end();
    }
}

int __stdcall FlashOutcome(FlashReport* report) {
    FlashReport now = last;
    if (run.open()) now.outcome = FLASH_OUTCOME_INCOMPLETE;
    if (report && report->size >= sizeof report->size) {
        const DWORD size = std::min<DWORD>(report->size, sizeof now);
        now.size = report->size;
        std::memcpy(report, &now, size);
    }
    return now.outcome;
}

// Unloaded by FreeLibrary: an open run ends (port closed, owner enabled),
// the windows go with the code that runs them, and so do their classes.
// At the end of the process (reserved set) nothing needs to be tidied.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && !reserved) {
        if (run.open()) run.end();
        lingering.reset();
        unregisterClasses(module);
    }
    return TRUE;
}
