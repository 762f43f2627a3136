// The hand-off to the flasher library: one flashing run is an initFlash that
// returned true followed by exactly fileCount flashFile calls. On Windows it
// is bound to InitFlash/FlashFile of flasher.dll (win32/flasher_dll.hpp), which
// also supplies the owner window and the icon.
#pragma once

#include <string>

namespace melodies {

struct FlashRun {
    int port = 1;        // 1 = COM1
    int fileCount = 0;
    bool fastSpeed = false;
    bool english = true;
    bool useDownloadTool = false;
    bool trace = false;  // record the run's serial traffic (SERIAL_TRACE set at InitFlash)
    friend bool operator==(const FlashRun&, const FlashRun&) = default;
};

class Flasher {
public:
    virtual ~Flasher() = default;
    virtual bool initFlash(const FlashRun& run) = 0;
    // path: full path of the file; address: flash address text ("0x16D0000").
    virtual void flashFile(const std::string& path, const std::string& address) = 0;
};

}  // namespace melodies
