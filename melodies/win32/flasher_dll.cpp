#include "win32/flasher_dll.hpp"

#include "flasher/flasher.h"
#include "win32/file_system.hpp"
#include "win32/system.hpp"

namespace melodies::win32 {

FlasherDll::FlasherDll(HWND owner, HICON icon) : FlasherDll(owner, icon, &::InitFlash, &::FlashFile) {}

bool FlasherDll::initFlash(const FlashRun& run) {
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

void FlasherDll::flashFile(const std::string& path, const std::string& address) {
    file_(flasherPath(path).c_str(), address.c_str());
}

}  // namespace melodies::win32
