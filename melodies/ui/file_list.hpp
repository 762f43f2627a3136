// The browser's file list: the melodies (".mmf") and the songs a drop
// converts (MIDI, WAV, MP3) of the folder the tree shows, by name and size,
// with the system's icons. The user picks a file here to hear it and drags
// it onto a slot.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

namespace ui {

class FileList {
public:
    FileList() = default;
    ~FileList() { unwatch(); }
    FileList(const FileList&) = delete;
    FileList& operator=(const FileList&) = delete;

    void create(HWND parent, int id, HFONT font, const RECT& place);
    HWND hwnd() const { return lv_; }

    // Lists the melodies of `folder` (with its trailing backslash; empty:
    // nothing); the selected file stays selected when it is still there.
    // The folder is watched from then on: see poll().
    void show(const std::string& folder);
    void reread() { show(folder_); }
    // Re-reads the folder when a file in it was added, removed, renamed or
    // changed since it was read (the main window calls this on a timer);
    // true when it did.
    bool poll();
    // Full path of the selected file; empty when none.
    std::string selected() const;

    // What a notification of the list asks for.
    enum class Event {
        None,
        Chosen,     // the user clicked or moved to a file: a preview when "Auto play" is on
        Opened,     // double click: a preview
        DragStart,  // a drag of the selected file began
    };
    Event notify(const NMHDR& n);

private:
    HWND lv_ = nullptr;
    std::string folder_;
    std::vector<std::string> files_;  // an item's lParam indexes this
    bool filling_ = false;  // re-reading is no user's choice of a file
    HANDLE watch_ = INVALID_HANDLE_VALUE;  // change notification of folder_
    void unwatch();
};

}  // namespace ui
