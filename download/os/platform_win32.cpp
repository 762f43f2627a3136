// Windows side of download/os: the services the portable core runs on (tick
// count, message-pumping idle pause, stop key, loader folders, with
// serial_win32.cpp's driver) and the console. Beneath the core, which never
// links back here.
#include <windows.h>

#include "core/console.hpp"
#include "os/os_services.hpp"

namespace dl {

const char* const kSystemLoaderDirectories[3] = {".\\", "c:\\tools\\", "p:\\tools\\"};

std::uint32_t system_tick_ms() { return GetTickCount(); }

// Dispatches every pending window message of the thread.
int system_idle(SerialPort*) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // Give the processor to whoever is ready while the line is quiet.
    SwitchToThread();
    return 0;
}

namespace {

volatile LONG g_interrupted = 0;

BOOL WINAPI on_console_event(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        InterlockedExchange(&g_interrupted, 1);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void catch_system_interrupt() { SetConsoleCtrlHandler(on_console_event, TRUE); }

bool system_interrupt_requested() { return InterlockedCompareExchange(&g_interrupted, 0, 0) != 0; }

namespace {

class WinConsole final : public StdoutConsole {
public:
    // A key from the console, or a byte from a pipe or file standing in for
    // it (a test, a script).
    int poll_key() override {
        HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        if (in == nullptr || in == INVALID_HANDLE_VALUE) return -1;
        DWORD mode = 0;
        if (GetConsoleMode(in, &mode)) {
            DWORD events = 0;
            while (GetNumberOfConsoleInputEvents(in, &events) && events > 0) {
                INPUT_RECORD record;
                DWORD n = 0;
                if (!ReadConsoleInputA(in, &record, 1, &n) || n == 0) return -1;
                if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
                    record.Event.KeyEvent.uChar.AsciiChar != 0)
                    return static_cast<unsigned char>(record.Event.KeyEvent.uChar.AsciiChar);
            }
            return -1;
        }
        if (GetFileType(in) == FILE_TYPE_PIPE) {
            DWORD available = 0;
            if (!PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr) || available == 0) return -1;
        }
        unsigned char c = 0;
        DWORD n = 0;
        if (!ReadFile(in, &c, 1, &n, nullptr) || n != 1) return -1;
        return c;
    }

    bool read_line(std::string& line) override {
        line.clear();
        HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        for (;;) {
            char c = 0;
            DWORD n = 0;
            if (!ReadFile(in, &c, 1, &n, nullptr) || n == 0) return !line.empty();
            if (c == '\n') return true;
            if (c != '\r') line += c;
        }
    }
};

}  // namespace

Console& system_console() {
    static WinConsole console;
    return console;
}

}  // namespace dl
