// Watches a flashing run from inside the calling thread: every status text
// and colour the progress window gets, whether the owner was enabled at
// that moment, screenshots at chosen texts, and actions (pressing "Close",
// asking the window to close) at chosen texts.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace flashertest {

struct Status {
    std::wstring text;
    COLORREF colour = 0;
    bool ownerEnabled = true;
    DWORD tick = 0;  // GetTickCount when the text was set
};

class Observer {
public:
    Observer();
    ~Observer();

    HWND owner() const { return owner_; }
    // The progress window, while there is one.
    static HWND form();

    // Runs `action` (on the thread, from the message queue) when the status
    // text first equals `text`.
    void at(const std::wstring& text, std::function<void()> action);
    // Saves a screenshot "screenshots/<name>.bmp" when the status text first
    // equals `text`.
    void shotAt(const std::wstring& text, const std::string& name);

    const std::vector<Status>& statuses() const { return statuses_; }
    bool saw(const std::wstring& text) const;
    // The texts appear in this order (others may come between).
    bool sawInOrder(const std::vector<std::wstring>& texts) const;
    std::wstring last() const { return statuses_.empty() ? L"" : statuses_.back().text; }
    std::string dump() const;
    void clear() { statuses_.clear(); }

private:
    static LRESULT CALLBACK hook(int code, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK ownerProc(HWND, UINT, WPARAM, LPARAM);

    HWND owner_ = nullptr;
    HHOOK hook_ = nullptr;
    COLORREF colour_ = 0;
    std::vector<Status> statuses_;
    struct Trigger {
        std::wstring text;
        std::function<void()> action;
        bool done = false;
    };
    std::vector<Trigger> triggers_;
};

std::string narrow(const std::wstring& text);
// Messages of the thread dispatched for this long.
void pumpFor(DWORD ms);

}  // namespace flashertest
