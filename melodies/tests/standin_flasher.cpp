// A stand-in flasher.dll for tests: the same two exports, which only record
// their arguments. RecordedCalls returns the record, one call per line;
// SetAccept chooses what InitFlash answers.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {
std::string g_log;
BOOL g_accept = TRUE;
}  // namespace

extern "C" __declspec(dllexport) BOOL __stdcall InitFlash(HWND owner, int port, int fileCount, BOOL fastSpeed,
                                                          BOOL english, HICON icon, BOOL useDownloadTool) {
    char line[256];
    std::snprintf(line, sizeof line, "InitFlash owner=%p port=%d count=%d fast=%d english=%d icon=%p dt=%d\n",
                  static_cast<void*>(owner), port, fileCount, fastSpeed, english, static_cast<void*>(icon),
                  useDownloadTool);
    g_log += line;
    return g_accept;
}

extern "C" __declspec(dllexport) void __stdcall FlashFile(const char* fileName, const char* address) {
    g_log += std::string("FlashFile ") + fileName + " " + address + "\n";
}

extern "C" __declspec(dllexport) const char* __stdcall RecordedCalls() { return g_log.c_str(); }

extern "C" __declspec(dllexport) void __stdcall SetAccept(BOOL accept) {
    g_accept = accept;
    g_log.clear();
}
