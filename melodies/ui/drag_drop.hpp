// A melody dragged from the file list onto a slot. The main window holds
// the mouse capture while the drag lasts; the row under the pointer is
// selected as it moves, releasing the button over a row drops the file
// there, and Escape or a lost capture cancels the drag.
#pragma once

#include <windows.h>

#include <functional>

namespace ui {

class FileList;
class SlotList;

class DragDrop {
public:
    // `form`: the window that captures the mouse (points are in its client
    // area); `ended` runs after every drag, dropped or not.
    DragDrop(FileList& files, SlotList& slots) : files_(files), slots_(slots) {}
    void attach(HWND form, std::function<void()> ended);

    void begin();
    bool active() const { return active_; }
    void move(POINT formPoint);
    // The button was released: drops where the pointer is, if over a row.
    void release(POINT formPoint);
    // Escape: the capture goes, and with it the drag.
    void cancel();
    // WM_CAPTURECHANGED: another window took the capture.
    void captureLost(HWND newOwner);

private:
    void finish(POINT formPoint, bool dropped);

    FileList& files_;
    SlotList& slots_;
    HWND form_ = nullptr;
    std::function<void()> ended_;
    bool active_ = false;
    bool accepted_ = false;  // the pointer is over a row that takes the drop
};

}  // namespace ui
