/*
 * Moves a file from the file list onto a slot while the form holds the mouse capture: begin()
 * takes the capture, move() keeps accepted_ from the slot list's answer for the pointer, and
 * finish() ends each drag once, called from release() or from captureLost().
 */
#include "ui/drag_drop.hpp"

#include <utility>

#include "ui/file_list.hpp"
#include "ui/slot_list.hpp"

namespace ui {

void DragDrop::attach(HWND form, std::function<void()> ended) {
    form_ = form;
    ended_ = std::move(ended);
}

void DragDrop::begin() {
    slots_.removeHint();
    active_ = true;
    accepted_ = false;
    SetCapture(form_);
}

void DragDrop::move(POINT p) {
    POINT s = p;
    ClientToScreen(form_, &s);
    RECT lr;
    GetWindowRect(slots_.list(), &lr);
    accepted_ = false;
    if (PtInRect(&lr, s)) {
        POINT lp = s;
        ScreenToClient(slots_.list(), &lp);
        accepted_ = slots_.dragOver(lp);
    } else {
        slots_.removeHint();
    }
    SetCursor(LoadCursor(nullptr, accepted_ ? IDC_ARROW : IDC_NO));
}

void DragDrop::release(POINT p) { finish(p, true); }

void DragDrop::cancel() {
    if (active_) ReleaseCapture();  // WM_CAPTURECHANGED ends the drag
}

void DragDrop::captureLost(HWND newOwner) {
    if (active_ && newOwner != form_) finish(POINT{-1, -1}, false);
}

void DragDrop::finish(POINT p, bool dropped) {
    // Cleared before ReleaseCapture, so the WM_CAPTURECHANGED it sends finds no drag and does not
    // call finish() a second time.
    active_ = false;
    if (GetCapture() == form_) ReleaseCapture();
    if (dropped) {
        move(p);
        POINT lp = p;
        MapWindowPoints(form_, slots_.list(), &lp, 1);
        RECT c;
        GetClientRect(slots_.list(), &c);
        // The client rectangle leaves out the list's border, which the window rectangle in move()
        // still counts.
        if (accepted_ && PtInRect(&c, lp)) slots_.drop(files_.selected());
    }
    accepted_ = false;
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    if (ended_) ended_();
}

}  // namespace ui
