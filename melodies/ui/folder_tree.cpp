/*
 * Builds the browser's folder tree lazily. create() puts Desktop (when that folder exists), My
 * Computer and Network at the root, then fills the computer with its drives. Each item gets an
 * expand button and an lParam indexing paths_. paths_ holds the item's path with a trailing
 * backslash, an empty path for the computer, or "net:" plus a remote name for a network container.
 * fill() reads an item's children on its first expansion and removes the button when it finds
 * none. select() walks down from the computer by path prefix, filling and expanding as it goes,
 * and notify() keeps folder_ in step with the selection.
 */
#include "ui/folder_tree.hpp"

#include <shlobj.h>
#include <winnetwk.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "uimodel/file_filters.hpp"
#include "ui/winutil.hpp"

namespace ui {

namespace {

// Marks an item of the network places that is no folder; its remote name
// follows the mark.
constexpr const char* kNetworkMark = "net:";

bool isNetworkItem(const std::string& path) { return path.rfind(kNetworkMark, 0) == 0; }

}  // namespace

void FolderTree::create(HWND parent, int id, HFONT font, const RECT& r) {
    tree_ = CreateWindowExA(WS_EX_CLIENTEDGE, WC_TREEVIEWA, "",
                            WS_CHILD | WS_CLIPSIBLINGS | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES |
                                TVS_SHOWSELALWAYS | TVS_DISABLEDRAGDROP,
                            r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
    SendMessageA(tree_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SendMessageA(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(shellImageList()));

    wchar_t desktopW[MAX_PATH] = L"";
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktopW))) {
        const std::string desktop = utf8(desktopW);
        if (dirExists(desktop))
            insert(TVI_ROOT, "Desktop", withSlash(desktop), shellIcon(desktop, FILE_ATTRIBUTE_DIRECTORY, false));
    }
    // Its empty path makes fill() list the drives instead of reading a folder.
    computer_ = insert(TVI_ROOT, "My Computer", "", shellIcon("C:\\", 0, false));
    insert(TVI_ROOT, "Network", kNetworkMark, shellIcon("C:\\", 0, false));
    fill(computer_);
    SendMessageA(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(computer_));
}

HTREEITEM FolderTree::insert(HTREEITEM parent, const std::string& text, std::string path, int icon) {
    // Pushed first, so the index stored as lParam below is the new last element.
    paths_.push_back(std::move(path));
    // Folder names in any script: the text goes in as UTF-16.
    std::wstring w = wide(text);
    TVINSERTSTRUCTW ins{};
    ins.hParent = parent;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    ins.item.pszText = w.data();
    // A value of 1 shows an expand button before the children are read; fill() clears it through
    // setNoChildren when there are none.
    ins.item.cChildren = 1;
    ins.item.lParam = static_cast<LPARAM>(paths_.size() - 1);
    ins.item.iImage = ins.item.iSelectedImage = icon;
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
}

const std::string& FolderTree::pathOf(HTREEITEM item) const {
    // A reference to this static empty string is returned for an item the tree does not know or
    // for an lParam out of range.
    static const std::string none;
    TVITEMA it{};
    it.mask = TVIF_PARAM;
    it.hItem = item;
    if (!SendMessageA(tree_, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it))) return none;
    return it.lParam >= 0 && static_cast<std::size_t>(it.lParam) < paths_.size()
               ? paths_[static_cast<std::size_t>(it.lParam)]
               : none;
}

void FolderTree::setNoChildren(HTREEITEM item) {
    TVITEMA it{};
    it.mask = TVIF_CHILDREN;
    it.hItem = item;
    it.cChildren = 0;
    SendMessageA(tree_, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&it));
}

void FolderTree::fill(HTREEITEM item) {
    // Already filled?
    if (SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item))) return;
    const std::string path = pathOf(item);
    if (isNetworkItem(path)) {
        fillNetwork(item, path.substr(std::strlen(kNetworkMark)));
        return;
    }
    std::vector<std::string> names;
    if (path.empty()) {
        char drives[512];
        // The buffer holds strings such as "C:\", each ending in a null, with one more null after
        // the last; the loop stops at that empty string or after n characters.
        const DWORD n = GetLogicalDriveStringsA(sizeof drives, drives);
        for (const char* d = drives; d < drives + n && *d; d += lstrlenA(d) + 1) names.push_back(d);
    } else {
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW(wide(path + "*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                // Hidden folders too: melodies are where the user put them.
                if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && std::wcscmp(fd.cFileName, L".") &&
                    std::wcscmp(fd.cFileName, L".."))
                    names.push_back(utf8(fd.cFileName));
            } while (FindNextFileW(h, &fd));
            FindClose(h);
        }
        // Compared with lstrcmpiW on their UTF-16 forms; drives skip this and keep the order
        // GetLogicalDriveStringsA gives.
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return lstrcmpiW(wide(a).c_str(), wide(b).c_str()) < 0;
        });
    }
    int added = 0;
    for (const std::string& name : names) {
        // A drive string already ends in a backslash and a folder gets one, so "C:\" plus "Music"
        // gives "C:\Music\".
        const std::string full = path.empty() ? name : path + name + "\\";
        if (!treeShowsFolder(full)) continue;
        // Drives by their letter ("C:"); asking the volume for its label can
        // stall on network and removable drives.
        insert(item, path.empty() ? name.substr(0, 2) : name, full,
               shellIcon(full, FILE_ATTRIBUTE_DIRECTORY, !path.empty()));
        ++added;
    }
    // This also covers a folder whose only subfolders treeShowsFolder rejects.
    if (!added) setNoChildren(item);
}

// Network places: the network's containers (workgroups, servers) as the
// system's network providers list them, and their shared folders by UNC
// path.
void FolderTree::fillNetwork(HTREEITEM item, const std::string& container) {
    std::wstring remote = wide(container);
    NETRESOURCEW parent{};
    parent.dwScope = RESOURCE_GLOBALNET;
    parent.dwType = RESOURCETYPE_DISK;
    parent.dwUsage = RESOURCEUSAGE_CONTAINER;
    parent.lpRemoteName = remote.data();
    HANDLE e = nullptr;
    int added = 0;
    // A null resource enumerates the network's top level; otherwise the container named by its
    // remote name is opened.
    if (WNetOpenEnumW(RESOURCE_GLOBALNET, RESOURCETYPE_DISK, 0, container.empty() ? nullptr : &parent, &e) ==
        NO_ERROR) {
        std::vector<char> buffer(16384);
        for (;;) {
            // -1 asks for as many entries as the buffer holds; the loop ends when a call returns
            // anything but NO_ERROR, the end of the list included.
            DWORD count = static_cast<DWORD>(-1);
            DWORD size = static_cast<DWORD>(buffer.size());
            if (WNetEnumResourceW(e, &count, buffer.data(), &size) != NO_ERROR) break;
            const auto* res = reinterpret_cast<const NETRESOURCEW*>(buffer.data());
            for (DWORD i = 0; i < count; ++i) {
                const NETRESOURCEW& r = res[i];
                if (!r.lpRemoteName) continue;
                // Containers keep the "net:" mark and open further levels. A disk share gets a UNC
                // path ending in a backslash and is shown by its last part, so "\\server\music"
                // appears as "music".
                const bool box = (r.dwUsage & RESOURCEUSAGE_CONTAINER) != 0;
                if (!box && r.dwType != RESOURCETYPE_DISK) continue;
                const std::string name = utf8(r.lpRemoteName);
                std::string text = name;
                if (const auto cut = text.find_last_of('\\'); !box && cut != std::string::npos)
                    text = text.substr(cut + 1);
                insert(item, text, box ? kNetworkMark + name : withSlash(name),
                       shellIcon("C:\\", FILE_ATTRIBUTE_DIRECTORY, true));
                ++added;
            }
        }
        WNetCloseEnum(e);
    }
    if (!added) setNoChildren(item);
}

bool FolderTree::select(const std::string& wanted) {
    const std::string target = withSlash(wanted);
    HTREEITEM item = computer_;
    // Anything shorter than "C:\" cannot be a drive path.
    if (!item || target.size() < 3) return false;
    for (;;) {
        fill(item);
        HTREEITEM next = nullptr;
        for (auto child = reinterpret_cast<HTREEITEM>(
                 SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
             child; child = reinterpret_cast<HTREEITEM>(
                        SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child)))) {
            const std::string& p = pathOf(child);
            // A child whose path is a prefix of the target lies on the way: for "C:\Music\Old\",
            // "C:\" matches and then "C:\Music\" does. The trailing backslashes stop "C:\Mu\" from
            // matching "C:\Music\".
            if (target.size() >= p.size() && sameNoCase(target.substr(0, p.size()), p)) {
                next = child;
                break;
            }
        }
        if (!next) return false;
        // After a prefix match, equal lengths mean the target itself was reached.
        if (pathOf(next).size() == target.size()) {
            SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(next));
            SendMessageA(tree_, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(next));
            return true;
        }
        // The expansion's notification may fill the item first; fill() at the top of the loop then
        // finds children and returns at once.
        SendMessageA(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(next));
        item = next;
    }
}

void FolderTree::selectComputer() { SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(computer_)); }

bool FolderTree::notify(const NMHDR& n) {
    switch (n.code) {
    case TVN_ITEMEXPANDINGA:
    case TVN_ITEMEXPANDINGW:
        // The A and W structures share their layout up to itemNew.hItem, so one cast serves both;
        // returning false lets the expansion go on.
        fill(reinterpret_cast<const NMTREEVIEWA&>(n).itemNew.hItem);
        return false;
    case NM_RCLICK: {
        // A right click selects the folder under the pointer.
        TVHITTESTINFO hit{};
        GetCursorPos(&hit.pt);
        ScreenToClient(tree_, &hit.pt);
        if (SendMessageA(tree_, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) && (hit.flags & TVHT_ONITEM))
            SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(hit.hItem));
        return false;
    }
    case TVN_SELCHANGEDA:
    case TVN_SELCHANGEDW: {
        folder_ = pathOf(reinterpret_cast<const NMTREEVIEWA&>(n).itemNew.hItem);
        // A network container holds no files, so the file list gets an empty folder and shows
        // nothing; the change is still reported.
        if (isNetworkItem(folder_)) folder_.clear();
        return true;
    }
    }
    return false;
}

}  // namespace ui
