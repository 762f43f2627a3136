// Windows side of the smaf module (smaf::Player's host and the Smaf* calls):
// the engine library through LoadLibraryW/GetProcAddress, the melody file
// through CreateFileW (paths are UTF-8 inside the program, so a file is read
// by its Unicode name), and a message-only window that brings engine events
// raised on other threads to the window thread, so a stop never runs beside
// another player operation.
#include <windows.h>

#include "smaf/smaf.hpp"
#include "smaf/smaf_player.hpp"

namespace {

// A private message in the application range; each posted event carries the playback value in
// wParam and the event code in lParam, and eventWindowProc unpacks them in that order.
constexpr UINT kEventMessage = WM_APP + 0x127;
const char kEventWindowClass[] = "SmafPlayerEvents";

// Converts in two calls: the first passes no buffer and gets back the length in UTF-16 units, and
// the second fills a string of exactly that size. An empty input or a failed conversion (n of
// zero) gives an empty string.
std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

// The length is passed in, so the result holds no terminating null. Sizing works as in wide, and a
// failed conversion gives an empty string.
std::string narrow(const wchar_t* text, int length) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, s.data(), n, nullptr, nullptr);
    return s;
}

std::string errorText(DWORD code) {
    wchar_t* text = nullptr;
    // With the allocate flag the system makes the buffer and stores its pointer through text, so
    // LocalFree below must release it. The returned count leaves out the terminator.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string s;
    if (n && text) {
        s = narrow(text, static_cast<int>(n));
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    } else {
        s = "System error " + std::to_string(code) + ".";
    }
    if (text) LocalFree(text);
    return s;
}

class Win32PlayerHost final : public smaf::PlayerHost {
public:
    // Creating the event window here makes the thread that first loads the engine the owner, whose
    // events are delivered directly. The old error mode comes back whether or not the load
    // succeeds.
    bool loadLibrary(const std::string& path) override {
        ensureEventWindow();
        // A broken library file must not bring up a system dialog.
        UINT old = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
        library_ = LoadLibraryW(wide(path).c_str());
        SetErrorMode(old);
        return library_ != nullptr;
    }
    // Null when no library is loaded or the name is not exported.
    void* lookup(const char* name) override {
        return library_ ? reinterpret_cast<void*>(GetProcAddress(library_, name)) : nullptr;
    }
    // The handle is cleared even when none was loaded, so a second call does nothing.
    void freeLibrary() override {
        if (library_) FreeLibrary(library_);
        library_ = nullptr;
    }
    // Only an existing path that is not a folder counts; a missing path, a path that cannot be
    // queried, or a folder gives false.
    bool fileExists(const std::string& path) override {
        DWORD a = GetFileAttributesW(wide(path).c_str());
        return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
    }
    bool readFile(const std::string& path, std::vector<unsigned char>& data,
                  std::string& error) override {
        // Opens by Unicode name with read sharing only, so a file that another program holds open
        // for writing cannot be opened, and that error text is returned.
        HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            error = errorText(GetLastError());
            return false;
        }
        bool ok = false;
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(h, &size)) {
            error = errorText(GetLastError());
        } else if (size.QuadPart > 0x7FFFFFFF) {
            error = "The melody file is too large.";
        } else {
            data.resize(static_cast<size_t>(size.QuadPart));
            size_t done = 0;
            ok = true;
            // ReadFile may return fewer bytes than asked, so the loop goes on from done until the
            // whole size is read. A read of zero bytes before then means the file ended early and
            // is reported as end of file.
            while (done < data.size()) {
                DWORD got = 0;
                if (!ReadFile(h, data.data() + done, static_cast<DWORD>(data.size() - done), &got,
                              nullptr)) {
                    error = errorText(GetLastError());
                    ok = false;
                    break;
                }
                if (got == 0) {
                    error = errorText(ERROR_HANDLE_EOF);
                    ok = false;
                    break;
                }
                done += got;
            }
        }
        CloseHandle(h);
        // On any failure the caller gets an empty vector and the error text, never part of a file.
        if (!ok) data.clear();
        return ok;
    }
    // A handler set through SmafSetErrorHandler takes the place of the message box.
    void showError(const std::string& text) override {
        if (errorHandler_) {
            errorHandler_(text);
            return;
        }
        MessageBoxW(GetActiveWindow(), wide(text).c_str(), L"SGH-C100 TW [Qx]", MB_OK | MB_ICONERROR);
    }
    // On the owner thread the event is delivered at once. From any other thread it is posted to
    // the event window, so it runs later on the owner thread, after any player call running there
    // has returned. With no window, an event from another thread is dropped.
    void forwardEvent(smaf::Player& player, std::int32_t code, std::uint32_t playback) override {
        if (GetCurrentThreadId() == owner_ || !window_) {
            if (GetCurrentThreadId() == owner_) player.deliverEvent(code, playback);
            return;
        }
        // PostMessageA returns without waiting. The message holds no reference to player, so the
        // window procedure delivers it to the player() instance.
        PostMessageA(window_, kEventMessage, static_cast<WPARAM>(playback), static_cast<LPARAM>(code));
    }

    void setErrorHandler(std::function<void(const std::string&)> handler) { errorHandler_ = std::move(handler); }

private:
    void ensureEventWindow();

    std::function<void(const std::string&)> errorHandler_;  // where errors go in place of a message box

    HMODULE library_ = nullptr;
    HWND window_ = nullptr;
    // Id of the thread that made the event window; zero until then.
    DWORD owner_ = 0;
};

// Function-local statics are built on first use, so the host exists before player() hands it to
// the Player constructor.
Win32PlayerHost& host() {
    static Win32PlayerHost h;
    return h;
}

smaf::Player& player() {
    static smaf::Player p(host());
    return p;
}

// Windows dispatches a window's messages only on the thread that created it, so posted events run
// only while that thread pumps messages.
LRESULT CALLBACK eventWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kEventMessage) {
        player().deliverEvent(static_cast<std::int32_t>(lp), static_cast<std::uint32_t>(wp));
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

void Win32PlayerHost::ensureEventWindow() {
    if (window_) return;
    // owner_ is set before the window exists. If creation fails, window_ stays null and the next
    // loadLibrary call tries again, making its own thread the owner.
    owner_ = GetCurrentThreadId();
    WNDCLASSA wc{};
    wc.lpfnWndProc = eventWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kEventWindowClass;
    RegisterClassA(&wc);  // fails harmlessly when already registered
    // HWND_MESSAGE makes a message-only window, never shown, that only receives messages sent or
    // posted to it.
    window_ = CreateWindowExA(0, kEventWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              wc.hInstance, nullptr);
}

}  // namespace

// The result comes from libraryLoaded after the load attempt, not from loadEngine.
bool SmafLoadEngine(const std::string& path) {
    player().loadEngine(path);
    return player().libraryLoaded();
}

void SmafUnloadEngine() { player().unloadEngine(); }

bool SmafPlay(const std::string& path, SmafStopNotify notify) {
    return player().play(path, std::move(notify));
}

void SmafStop() { player().stop(); }

bool SmafPlaying() { return player().playing(); }

bool SmafEngineReady() { return player().engineReady(); }

void SmafSetErrorHandler(std::function<void(const std::string&)> handler) {
    host().setErrorHandler(std::move(handler));
}
