// The progress window of built-in mode: a borderless box with one status
// panel and a "Close" button.
#pragma once

#include "flasher/session.hpp"
#include "gdi_owner.hpp"

#include <windows.h>

namespace flasher::win32 {

// Child control ids, and the panel's message that sets its text colour
// (wParam: COLORREF). The panel keeps its colour in its first window word.
inline constexpr int kPanelId = 1;
inline constexpr int kCloseId = 2;
inline constexpr int kLoaderId = 3;  // the line that says which loader the run uses
inline constexpr UINT kSetColour = WM_APP + 1;

// Dispatches the calling thread's pending window messages.
void pumpMessages();

// Unregisters the window classes of the progress window, when the library
// is unloaded (no such window may be left).
void unregisterClasses(HMODULE module);

class Upform : public Ui {
public:
    Upform(HMODULE module, HICON icon);
    ~Upform() override;
    Upform(const Upform&) = delete;
    Upform& operator=(const Upform&) = delete;

    HWND window() const { return form_; }
    // FormCloseQuery: the window may close unless the phone is connected
    // over an open port; the session tells which.
    void attach(const Session* session) { session_ = session; }

    // Which flash loader the run uses, in the window's top line.
    void showLoader(const std::string& text);

    void show(const std::string& text) override;
    // The detail under a failure takes the top line.
    void detail(const std::string& text) override { showLoader(text); }
    void colour(Rgb colour) override;
    void closeButton(bool enabled) override;
    void pump() override { pumpMessages(); }
    bool takeCancel() override;
    void leaveShown(unsigned ms) override { leaveShownMs_ = ms; }

    // How long the run asked its last text to stay (0: not at all).
    unsigned leaveShownMs() const { return leaveShownMs_; }
    // After the run: the window stays as it is, with the activation given
    // back to `owner`, and `gone` is called from the calling thread's
    // message loop when the time asked for has passed (or the window is
    // asked to close). `gone` is expected to destroy this object.
    void linger(HWND owner, void (*gone)());

private:
    static LRESULT CALLBACK formProc(HWND, UINT, WPARAM, LPARAM);
    bool mayClose() const;

    HWND form_ = nullptr;
    HWND panel_ = nullptr;
    HWND close_ = nullptr;
    HWND loader_ = nullptr;
    // Deleted after the window (the destructor's body) is gone.
    GdiObject<HFONT> formFont_;
    GdiObject<HFONT> panelFont_;
    const Session* session_ = nullptr;
    bool cancel_ = false;
    unsigned leaveShownMs_ = 0;
    void (*gone_)() = nullptr;  // set while the window lingers after its run
};

}  // namespace flasher::win32
