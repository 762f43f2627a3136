#include "win32/flasher_dll.hpp"

#include "flasher/flasher.h"

namespace melodies::win32 {

FlasherDll::FlasherDll(HWND owner, HICON icon) : FlasherDll(owner, icon, &::InitFlash, &::FlashFile) {}

bool FlasherDll::initFlash(const FlashRun& run) {
    return init_(owner_, run.port, run.fileCount, run.fastSpeed ? TRUE : FALSE, run.english ? TRUE : FALSE, icon_,
                 run.useDownloadTool ? TRUE : FALSE) != FALSE;
}

void FlasherDll::flashFile(const std::string& path, const std::string& address) {
    file_(path.c_str(), address.c_str());
}

}  // namespace melodies::win32
