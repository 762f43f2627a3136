/*
 * Records what the progress window's TPanel is told, by hooking the current thread's messages
 * after their window procedure has run. A colour message only updates `colour_`, and each
 * WM_SETTEXT appends a Status with the latest colour and whether the owner window is enabled.
 * Texts matching a pending trigger post its index to the owner window, whose procedure runs the
 * action later. The action therefore runs only while the thread pumps messages, for example
 * through pumpFor. The static hook and window procedure reach the instance through `current`, so
 * one Observer can be live at a time.
 */
#include "observer.hpp"

#include "winshot.hpp"

#include <algorithm>

namespace flashertest {

namespace {

// Set by the constructor and cleared by the destructor; a second Observer would replace it, and
// the first one's destruction would null it for both.
Observer* current = nullptr;
// Posted to the owner with the trigger's index in wParam.
constexpr UINT kRunTrigger = WM_APP + 40;
constexpr UINT kSetColour = WM_APP + 1;  // the panel's colour message

std::wstring className(HWND hwnd) {
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    return name;
}

}  // namespace

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    // The first call only measures the UTF-8 length; the second fills a buffer of that size.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

void pumpFor(DWORD ms) {
    const DWORD start = GetTickCount();
    MSG msg;
    // Unsigned subtraction keeps the elapsed time right even if GetTickCount wraps.
    while (GetTickCount() - start < ms) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    }
}

Observer::Observer() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ownerProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"FlasherTestOwner";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    // A second Observer's registration fails because the class already exists, and the window is
    // then made from the earlier class with the same procedure.
    RegisterClassW(&wc);
    owner_ = CreateWindowW(wc.lpszClassName, L"Flasher test owner", WS_OVERLAPPEDWINDOW, 20, 20, 300, 200, nullptr,
                           nullptr, wc.hInstance, nullptr);
    ShowWindow(owner_, SW_SHOW);
    // Set before the hook is installed, so the hook finds the instance from its first call.
    current = this;
    hook_ = SetWindowsHookExW(WH_CALLWNDPROCRET, hook, nullptr, GetCurrentThreadId());
}

Observer::~Observer() {
    // Unhooked before `current` is cleared and the owner destroyed, so no hook call sees a
    // half-torn-down object.
    if (hook_) UnhookWindowsHookEx(hook_);
    current = nullptr;
    DestroyWindow(owner_);
}

// EnumThreadWindows's callback (a WINAPI function, which no lambda is in a
// 32-bit build): the first progress window, into the HWND at lp.
static BOOL CALLBACK firstProgressForm(HWND hwnd, LPARAM lp) {
    if (className(hwnd) != L"Tupform") return TRUE;
    *reinterpret_cast<HWND*>(lp) = hwnd;
    // FALSE stops the enumeration at the first match; `found` stays null when the thread has no
    // such window.
    return FALSE;
}

// Only this thread's: other test programs may show theirs on the same desktop.
HWND Observer::form() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), firstProgressForm, reinterpret_cast<LPARAM>(&found));
    return found;
}

void Observer::at(const std::wstring& text, std::function<void()> action) {
    // Each trigger fires at most once, on the first matching text after it is added.
    triggers_.push_back({text, std::move(action)});
}

void Observer::shotAt(const std::wstring& text, const std::string& name) {
    at(text, [name] {
        // Looked up when the action runs, because the window may be gone by then.
        HWND f = form();
        if (!f) return;
        RedrawWindow(f, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        // Wine hands a window's drawing to the X server a little later.
        pumpFor(150);
        CreateDirectoryA("screenshots", nullptr);
        winshot::saveWindowShot(f, name);
    });
}

bool Observer::saw(const std::wstring& text) const {
    return std::any_of(statuses_.begin(), statuses_.end(), [&](const Status& s) { return s.text == text; });
}

bool Observer::sawInOrder(const std::vector<std::wstring>& texts) const {
    // Each search starts at the previous match, so {"A", "A"} passes with a single recorded "A".
    auto at = statuses_.begin();
    for (const auto& t : texts) {
        at = std::find_if(at, statuses_.end(), [&](const Status& s) { return s.text == t; });
        if (at == statuses_.end()) return false;
    }
    return true;
}

std::string Observer::dump() const {
    std::string out;
    std::wstring previous;
    for (const auto& s : statuses_) {
        // Only consecutive repeats are skipped, so a colour change under an unchanged text is not
        // shown.
        if (s.text == previous) continue;
        previous = s.text;
        char c[32];
        wsprintfA(c, " #%06X%s\n", static_cast<unsigned>(s.colour), s.ownerEnabled ? " owner-enabled" : "");
        out += "  " + narrow(s.text) + c;
    }
    return out;
}

LRESULT CALLBACK Observer::hook(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION && current) {
        const auto* m = reinterpret_cast<const CWPRETSTRUCT*>(lp);
        if ((m->message == WM_SETTEXT || m->message == kSetColour) && className(m->hwnd) == L"TPanel") {
            if (m->message == kSetColour) {
                current->colour_ = static_cast<COLORREF>(m->wParam);
            } else {
                const std::wstring text = m->lParam ? reinterpret_cast<const wchar_t*>(m->lParam) : L"";
                // COLORREF is 0x00BBGGRR; kept as 0xRRGGBB for reading.
                const COLORREF c = current->colour_;
                // Pure red, COLORREF 0x0000FF, is stored as 0xFF0000.
                const COLORREF rgb = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
                current->statuses_.push_back({text, rgb, IsWindowEnabled(current->owner_) != FALSE, GetTickCount()});
                for (std::size_t i = 0; i < current->triggers_.size(); ++i) {
                    if (!current->triggers_[i].done && current->triggers_[i].text == text) {
                        current->triggers_[i].done = true;
                        // Posted rather than called, so the action runs outside the hook, from the
                        // owner's procedure, on a later pump of the queue.
                        PostMessageW(current->owner_, kRunTrigger, i, 0);
                    }
                }
            }
        }
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

LRESULT CALLBACK Observer::ownerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kRunTrigger && current && wp < current->triggers_.size()) {
        // Copied because the action may add triggers, and the push_back can reallocate the vector
        // under a reference.
        auto action = current->triggers_[wp].action;
        action();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace flashertest
