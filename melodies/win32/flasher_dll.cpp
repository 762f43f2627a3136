#include "win32/flasher_dll.hpp"

#include "flasher/flasher.h"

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

FlasherDll::FlasherDll(HWND owner, HICON icon) : FlasherDll(owner, icon, &::InitFlash, &::FlashFile) {}

bool FlasherDll::initFlash(const FlashRun& run) {
    const TraceVariable trace(run.trace);
    return init_(owner_, run.port, run.fileCount, run.fastSpeed ? TRUE : FALSE, run.english ? TRUE : FALSE, icon_,
                 run.useDownloadTool ? TRUE : FALSE) != FALSE;
}

void FlasherDll::flashFile(const std::string& path, const std::string& address) {
    file_(path.c_str(), address.c_str());
}

}  // namespace melodies::win32
