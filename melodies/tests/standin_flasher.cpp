// A stand-in flasher.dll for tests: the same exports, which only record
// their arguments. RecordedCalls returns the record, one call per line;
// SetAccept chooses what InitFlash and FlashCheck answer; FlashOutcome
// reports a verified run of the files it was given.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {
std::string g_log;
BOOL g_accept = TRUE;
int g_files = 0;
}  // namespace

extern "C" __declspec(dllexport) BOOL __stdcall InitFlash(HWND owner, int port, int fileCount, BOOL fastSpeed,
                                                          BOOL english, HICON icon, BOOL useDownloadTool) {
    char line[256];
    std::snprintf(line, sizeof line, "InitFlash owner=%p port=%d count=%d fast=%d english=%d icon=%p dt=%d\n",
                  static_cast<void*>(owner), port, fileCount, fastSpeed, english, static_cast<void*>(icon),
                  useDownloadTool);
    g_log += line;
    g_files = 0;
    return g_accept;
}

extern "C" __declspec(dllexport) void __stdcall FlashFile(const char* fileName, const char* address) {
    g_log += std::string("FlashFile ") + fileName + " " + address + "\n";
    ++g_files;
}

extern "C" __declspec(dllexport) BOOL __stdcall FlashCheck(const char* fileName, const char* address) {
    g_log += std::string("FlashCheck ") + fileName + " " + address + "\n";
    return g_accept;
}

// Laid out as flasher.h's FlashReport.
struct StandInReport {
    DWORD size;
    int outcome, step, file, fileCount, fileState[16];
    char phoneSaid[128], toolReport[2048], tracePath[MAX_PATH];
};

extern "C" __declspec(dllexport) int __stdcall FlashOutcome(StandInReport* report) {
    const int outcome = g_accept ? 0 : 8;
    if (report && report->size >= sizeof *report) {
        report->outcome = outcome;
        report->fileCount = g_files;
        for (int i = 0; i < g_files && i < 16; ++i) report->fileState[i] = 3;
        std::snprintf(report->toolReport, sizeof report->toolReport, "stand-in");
    }
    return outcome;
}

extern "C" __declspec(dllexport) const char* __stdcall RecordedCalls() { return g_log.c_str(); }

extern "C" __declspec(dllexport) void __stdcall SetAccept(BOOL accept) {
    g_accept = accept;
    g_log.clear();
    g_files = 0;
}
