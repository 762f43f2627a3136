// The browser's folder tree: the Desktop folder, the computer with its
// drives and their folders (hidden ones too), and the network's places.
// A folder's children are read when it is first expanded.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

namespace ui {

class FolderTree {
public:
    void create(HWND parent, int id, HFONT font, const RECT& place);
    HWND hwnd() const { return tree_; }

    // Selects `path` (with or without its trailing backslash), expanding the
    // way to it; false when it is not there.
    bool select(const std::string& path);
    void selectComputer();
    // The selected folder with its trailing backslash; empty where an item
    // holds no files of its own (the computer, the network's containers).
    const std::string& folder() const { return folder_; }

    // The tree's notifications; true when the selected folder changed.
    bool notify(const NMHDR& n);

private:
    HTREEITEM insert(HTREEITEM parent, const std::string& text, std::string path, int icon);
    const std::string& pathOf(HTREEITEM item) const;
    void fill(HTREEITEM item);
    void fillNetwork(HTREEITEM item, const std::string& container);
    void setNoChildren(HTREEITEM item);

    HWND tree_ = nullptr;
    std::vector<std::string> paths_;  // an item's lParam indexes this
    HTREEITEM computer_ = nullptr;
    std::string folder_;
};

}  // namespace ui
