/*
 * Shows a folder's melody and song files in a report-style list view and keeps the list current.
 * show() rebuilds files_ and the items from a FindFirstFileW scan, with each item's lParam
 * indexing files_, and selects again the file that was selected, matched by path in any letter
 * case; selected() maps the selection back through lParam. show() also holds a change notification
 * on the folder, which poll() drains before calling show() again. notify() turns the list's
 * notifications into Events, and filling_ keeps selections made during a rebuild from counting as
 * the user's choice.
 */
#include "ui/file_list.hpp"

#include <climits>
#include <cstdint>

#include "model/catalogue.hpp"
#include "uimodel/file_filters.hpp"
#include "ui/winutil.hpp"

namespace ui {

void FileList::create(HWND parent, int id, HFONT font, const RECT& r) {
    lv_ = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
                          WS_CHILD | WS_CLIPSIBLINGS | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS |
                              LVS_SINGLESEL | LVS_SORTASCENDING | LVS_SHAREIMAGELISTS,
                          r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
    SendMessageA(lv_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SendMessageA(lv_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(shellImageList()));
    SendMessageA(lv_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    col.pszText = const_cast<char*>("Name");
    col.cx = 150;
    SendMessageA(lv_, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&col));
    col.pszText = const_cast<char*>("Size");
    col.cx = 60;
    col.fmt = LVCFMT_RIGHT;
    SendMessageA(lv_, LVM_INSERTCOLUMNA, 1, reinterpret_cast<LPARAM>(&col));
}

std::string FileList::selected() const {
    // Start index -1 searches from the first item; LVS_SINGLESEL allows at most one match.
    const int i = static_cast<int>(SendMessageA(lv_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (i < 0) return {};
    LVITEMA it{};
    it.mask = LVIF_PARAM;
    it.iItem = i;
    SendMessageA(lv_, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
    // An lParam outside files_ gives an empty result, the same as no selection.
    if (it.lParam < 0 || static_cast<std::size_t>(it.lParam) >= files_.size()) return {};
    return files_[static_cast<std::size_t>(it.lParam)];
}

void FileList::unwatch() {
    if (watch_ != INVALID_HANDLE_VALUE) FindCloseChangeNotification(watch_);
    watch_ = INVALID_HANDLE_VALUE;
}

void FileList::show(const std::string& folder) {
    // Taken before the items are deleted, because selected() reads the list itself.
    const std::string keep = selected();
    // The notification is reopened only for a new folder or after poll() dropped it, so re-reading
    // the same folder keeps its handle.
    if (folder != folder_ || watch_ == INVALID_HANDLE_VALUE) {
        unwatch();
        // Files that appear, go or change in the folder (deleted in the
        // system's file manager, say) show at the next poll.
        if (!folder.empty())
            watch_ = FindFirstChangeNotificationW(wide(folder).c_str(), FALSE,
                                                  FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE |
                                                      FILE_NOTIFY_CHANGE_LAST_WRITE);
    }
    folder_ = folder;
    // Stays set until the end, so the LVN_ITEMCHANGED caused by the selection restored below gives
    // Event::None.
    filling_ = true;
    SendMessageW(lv_, WM_SETREDRAW, FALSE, 0);
    SendMessageW(lv_, LVM_DELETEALLITEMS, 0, 0);
    files_.clear();
    WIN32_FIND_DATAW fd;
    // folder_ ends in a backslash, so "C:\Music\" becomes the pattern "C:\Music\*".
    HANDLE h = folder_.empty() ? INVALID_HANDLE_VALUE : FindFirstFileW(wide(folder_ + "*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            // By its Unicode name: a file the ANSI code page cannot write is
            // listed, previewed and dropped all the same.
            const std::string name = utf8(fd.cFileName);
            if (!listShowsFile(name, (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) continue;
            files_.push_back(folder_ + name);
            LVITEMW it{};
            it.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
            // INT_MAX appends, and LVS_SORTASCENDING then moves the item into place, so the
            // returned index, not the position in files_, addresses it.
            it.iItem = INT_MAX;
            it.pszText = fd.cFileName;
            it.lParam = static_cast<LPARAM>(files_.size() - 1);
            it.iImage = shellIcon(name, FILE_ATTRIBUTE_NORMAL, true);
            const auto index = SendMessageW(lv_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
            // Joins the two 32-bit halves: high 1 and low 0 give 4294967296 bytes.
            const ULONGLONG bytes = (ULONGLONG(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
            // Rounded up, as the size hint over a slot shows it.
            std::wstring size = wide(melodies::kilobytesText(static_cast<std::int64_t>(bytes)));
            LVITEMW sub{};
            sub.iSubItem = 1;
            sub.pszText = size.data();
            SendMessageW(lv_, LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&sub));
            if (!keep.empty() && sameNoCase(keep, files_.back())) {
                LVITEMW st{};
                st.stateMask = st.state = LVIS_SELECTED | LVIS_FOCUSED;
                SendMessageW(lv_, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&st));
            }
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    SendMessageW(lv_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(lv_, nullptr, TRUE);
    filling_ = false;
}

bool FileList::poll() {
    if (watch_ == INVALID_HANDLE_VALUE || WaitForSingleObject(watch_, 0) != WAIT_OBJECT_0) return false;
    // Several changes come as one: take them all, then read the folder once.
    do {
        // A failed re-arm drops the watch; show() then opens a fresh one because watch_ is
        // invalid.
        if (!FindNextChangeNotification(watch_)) {
            unwatch();
            break;
        }
    } while (WaitForSingleObject(watch_, 0) == WAIT_OBJECT_0);
    show(folder_);
    return true;
}

FileList::Event FileList::notify(const NMHDR& n) {
    switch (n.code) {
    // A click on empty space leaves no selection and gives None.
    case NM_CLICK: return selected().empty() ? Event::None : Event::Chosen;
    case LVN_ITEMCHANGED: {
        const auto& lv = reinterpret_cast<const NMLISTVIEW&>(n);
        // Only a change from unselected to selected counts, so the old row losing its selection in
        // the same move gives nothing.
        const bool newlySelected = (lv.uChanged & LVIF_STATE) && (lv.uNewState & LVIS_SELECTED) &&
                                   !(lv.uOldState & LVIS_SELECTED);
        return newlySelected && !filling_ ? Event::Chosen : Event::None;
    }
    case NM_DBLCLK: return selected().empty() ? Event::None : Event::Opened;
    case LVN_BEGINDRAG: return selected().empty() ? Event::None : Event::DragStart;
    }
    // Names are not edited here (no LVS_EDITLABELS).
    return Event::None;
}

}  // namespace ui
