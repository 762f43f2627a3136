// The main window: folder tree and file list on the left, the four tabs
// with the owner-drawn slot list on the right, "Flash!" and the status bar.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>

#include "ui/controls.hpp"
#include "ui/forms.hpp"
#include "ui/listmodel.hpp"
#include "model/catalogue.hpp"
#include "model/cp1251.hpp"
#include "stock/stock.hpp"
#include "ui/winutil.hpp"

namespace ui {

namespace {

enum : int {
    kIdGroup = 100, kIdTree, kIdSplitter, kIdLv, kIdTab, kIdListmel, kIdFlash, kIdStatus, kIdProgress,
    kIdAllmel,
};
constexpr UINT_PTR kTimerMaximize = 1;
constexpr UINT_PTR kSubclassId = 1;
constexpr int kStatusHeight = 19;
constexpr int kSplitterWidth = 2;
constexpr int kMinPane = 100;

// Design geometry of the window (outside 700 x 500), client coordinates.
constexpr RECT kGroup{8, 0, 8 + 677, 0 + 427};
constexpr SIZE kGroupSize{677, 427};
constexpr RECT kPanel{8, 16, 8 + 406, 16 + 403};
constexpr RECT kTab{428, 16, 428 + 249, 16 + 348};
constexpr RECT kList{436, 44, 436 + 233, 44 + 312};
constexpr RECT kFlash{420, 371, 420 + 249, 371 + 47};

COLORREF colorOf(RowColour c) {
    if (c == RowColour::Window) return GetSysColor(COLOR_WINDOW);
    const auto rgb = rgbOf(c);
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

RECT offset(RECT r, POINT by) {
    OffsetRect(&r, by.x, by.y);
    return r;
}

void place(HWND w, const RECT& r) {
    SetWindowPos(w, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

int systemIcon(const std::string& path, DWORD attributes, bool useAttributes) {
    SHFILEINFOA info{};
    const auto list = SHGetFileInfoA(path.c_str(), attributes, &info, sizeof info,
                                     SHGFI_SYSICONINDEX | SHGFI_SMALLICON |
                                         (useAttributes ? SHGFI_USEFILEATTRIBUTES : 0));
    return list ? info.iIcon : 0;
}

HIMAGELIST systemImageList() {
    SHFILEINFOA info{};
    return reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoA("C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
}

bool lowerExtIsMmf(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".mmf";
}

HFONT menuFont() {
    static HFONT font = [] {
        NONCLIENTMETRICSA m{};
        m.cbSize = sizeof m;
        SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0);
        return CreateFontIndirectA(&m.lfMenuFont);
    }();
    return font;
}

// Marks a tree item of the network places that is no folder.
constexpr const char* kNetworkMark = "net:";

bool sameNoCase(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

std::wstring wideFromCp1251(const std::string& bytes) {
    const std::u16string u = melodies::fromCp1251(bytes);
    return std::wstring(u.begin(), u.end());
}

std::u16string toU16(const std::wstring& w) { return std::u16string(w.begin(), w.end()); }

std::string withSlash(std::string p) {
    if (!p.empty() && p.back() != '\\') p += '\\';
    return p;
}

}  // namespace

const char* legendCaption(int id) {
    switch (id) {
    case kMenuLegendBoth: return "Changed and Renamed";
    case kMenuLegendChanged: return "Changed";
    case kMenuLegendRenamed: return "Renamed";
    }
    return "";
}

Tmainform::Tmainform(App& app) : Form(app) {}

Tmainform::~Tmainform() {
    removeHint();
    if (popup_) DestroyMenu(popup_);
    for (HFONT f : {font_, boldFont_, impact_})
        if (f) DeleteObject(f);
}

bool Tmainform::create() {
    menu_ = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuA(file, MF_STRING, kMenuExit, "Exit");
    HMENU tools = CreatePopupMenu();
    AppendMenuA(tools, MF_STRING, kMenuSettings, "Settings");
    AppendMenuA(tools, MF_STRING, kMenuPatch, "Support > 64KB melodies (patch)");
    AppendMenuA(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "File");
    AppendMenuA(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(tools), "Tools");
    AppendMenuA(menu_, MF_STRING, kMenuAbout, "About");

    popup_ = CreatePopupMenu();
    AppendMenuA(popup_, MF_STRING, kMenuRename, "Rename");
    AppendMenuA(popup_, MF_STRING, kMenuDelete, "Delete");
    AppendMenuA(popup_, MF_STRING, kMenuDefaultName, "Default name");
    // The legend items draw themselves; their item data is their caption.
    for (int id = kMenuLegendBoth; id <= kMenuLegendRenamed; ++id)
        AppendMenuA(popup_, MF_OWNERDRAW | MF_GRAYED, static_cast<UINT_PTR>(id), legendCaption(id));

    font_ = makeFont("Tahoma", 11);
    boldFont_ = makeFont("Tahoma", 11, true);
    // "Flash!" in Impact where the system has it, else in a bold face it has.
    const std::string flashFace = existingFace({"Impact", "Arial Black", "Tahoma"});
    impact_ = makeFont(flashFace.c_str(), 27, flashFace != "Impact" && flashFace != "Arial Black", DEFAULT_CHARSET);

    const DWORD style = WS_OVERLAPPEDWINDOW;
    // Design size 700 x 500 outside; the client size it gives is the one the
    // anchors keep their distances in.
    RECT r{0, 0, 700, 500};
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, style, TRUE, 0);
    designClient_ = {700 - (frame.right - frame.left), 500 - (frame.bottom - frame.top)};
    // Owned by the title window, whose button the task bar shows.
    if (!createForm("Tmainform", App::kMainCaption, style, 0, designClient_.cx, designClient_.cy, app().application(),
                    menu_))
        return false;
    (void)r;
    return true;
}

// Child controls and start-up; runs inside CreateWindow (WM_CREATE), before
// any other window exists.
void Tmainform::FormCreate() {
    HINSTANCE inst = GetModuleHandleA(nullptr);
    auto make = [&](DWORD ex, const char* cls, const char* text, DWORD style, const RECT& r, int id,
                    HWND parent = nullptr) {
        HWND w = CreateWindowExA(ex, cls, text, WS_CHILD | WS_CLIPSIBLINGS | style, r.left, r.top,
                                 r.right - r.left, r.bottom - r.top, parent ? parent : hwnd_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), inst, nullptr);
        SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        return w;
    };
    const POINT g{kGroup.left, kGroup.top};
    allmel_ = make(0, "LISTBOX", "", LBS_HASSTRINGS, RECT{0, 0, 10, 10}, kIdAllmel);
    for (int n = 1; n <= stock::kSlotCount; ++n)
        SendMessageA(allmel_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(stock::defaultName(n)));

    // A Unicode list: its rows hold the names converted from code page
    // 1251, whatever the system's ANSI code page is.
    {
        const RECT r = offset(kList, g);
        listmel_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"LISTBOX", L"",
                                   WS_CHILD | WS_CLIPSIBLINGS | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP |
                                       LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                                   r.left, r.top, r.right - r.left, r.bottom - r.top, hwnd_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdListmel)), inst, nullptr);
        SendMessageW(listmel_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
    tab_ = make(0, WC_TABCONTROLA, "", WS_VISIBLE | WS_TABSTOP | TCS_MULTILINE, offset(kTab, g), kIdTab);
    for (int i = 0; i < kTabCount; ++i) {
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<char*>(kTabCaptions[i]);
        SendMessageA(tab_, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
    }
    flash_ = createSpeedButton(hwnd_, kIdFlash, "Flash!", offset(kFlash, g), impact_);
    const RECT panel = offset(kPanel, g);
    tree_ = make(WS_EX_CLIENTEDGE, WC_TREEVIEWA, "",
                 WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_SHOWSELALWAYS | TVS_DISABLEDRAGDROP,
                 RECT{panel.left, panel.top, panel.left + 194, panel.bottom}, kIdTree);
    splitter_ = createSplitter(hwnd_, kIdSplitter, RECT{panel.left + 194, panel.top, panel.left + 196, panel.bottom});
    lv_ = make(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
               WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL | LVS_SORTASCENDING |
                   LVS_SHAREIMAGELISTS,
               RECT{panel.left + 196, panel.top, panel.right, panel.bottom}, kIdLv);
    group_ = make(0, "BUTTON", "Change sound", WS_VISIBLE | BS_GROUPBOX, kGroup, kIdGroup);
    SendMessageA(group_, WM_SETFONT, reinterpret_cast<WPARAM>(boldFont_), FALSE);
    // The list lies over the tab control's page; the group box behind all.
    SetWindowPos(listmel_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(group_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    status_ = make(0, STATUSCLASSNAMEA, "", WS_VISIBLE | CCS_BOTTOM, RECT{0, 0, 0, kStatusHeight}, kIdStatus);
    SendMessageA(status_, SB_SETMINHEIGHT, kStatusHeight - 2, 0);
    // The last panel reaches to the right edge.
    int parts[2] = {300, -1};
    SendMessageA(status_, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
    statusTip_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                 0, 0, 0, 0, hwnd_, nullptr, inst, nullptr);
    progress_ = make(0, PROGRESS_CLASSA, "", PBS_SMOOTH, RECT{0, 0, 300, 16}, kIdProgress);
    SendMessageA(progress_, PBM_SETRANGE32, 0, 99);

    for (HWND w : {listmel_, tree_, lv_})
        SetWindowSubclass(w, childProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));

    // File list: name and size, shell icons.
    HIMAGELIST icons = systemImageList();
    SendMessageA(lv_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(icons));
    SendMessageA(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(icons));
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

    // Folder tree: the Desktop folder, then the computer with its drives
    // ("A:\" left out; network drives among them).
    TVINSERTSTRUCTA ins{};
    ins.hParent = TVI_ROOT;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    ins.item.cChildren = 1;
    char desktop[MAX_PATH] = "";
    if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop)) &&
        dirExists(desktop)) {
        treePaths_.push_back(withSlash(desktop));
        ins.item.pszText = const_cast<char*>("Desktop");
        ins.item.lParam = static_cast<LPARAM>(treePaths_.size() - 1);
        ins.item.iImage = ins.item.iSelectedImage = systemIcon(desktop, FILE_ATTRIBUTE_DIRECTORY, false);
        SendMessageA(tree_, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins));
    }
    ins.item.pszText = const_cast<char*>("My Computer");
    treePaths_.push_back("");
    ins.item.lParam = static_cast<LPARAM>(treePaths_.size() - 1);
    ins.item.iImage = ins.item.iSelectedImage = systemIcon("C:\\", 0, false);
    HTREEITEM root = reinterpret_cast<HTREEITEM>(SendMessageA(tree_, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
    computer_ = root;
    ins.item.pszText = const_cast<char*>("Network");
    treePaths_.push_back(kNetworkMark);
    ins.item.lParam = static_cast<LPARAM>(treePaths_.size() - 1);
    SendMessageA(tree_, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins));
    fillFolder(root);
    SendMessageA(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));

    // Start-up step 1: cfg.ini.
    const std::string cfg = app().cfgPath();
    const std::string dir = iniText(cfg, "CONFIG", "dir", "C:\\");
    treeWidth_ = static_cast<int>(iniInt(cfg, "CONFIG", "width", 194));
    int width = static_cast<int>(iniInt(cfg, "FORM", "width", 500));
    int height = static_cast<int>(iniInt(cfg, "FORM", "height", 700));
    width = std::max(width, 600);
    height = std::max(height, 400);
    SetWindowPos(hwnd_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (iniInt(cfg, "FORM", "max", 1) != 0) SetTimer(hwnd_, kTimerMaximize, 100, nullptr);
    layout();
    if (!selectFolder(dir)) {
        TreeView_SelectItem(tree_, root);
    }

    // Steps 2 and 5: the catalogue (mel.ini) and JavaSize.
    app().workspace().load();
    // Step 3: the SMAF engine library, the first one beside the program.
    for (const char* name : {"ma3.dll", "ma3smwemu_gsm.dll", "ma3syn.dll"}) {
        if (fileExists(app().dir() + name)) {
            app().player().loadEngine(app().dir() + name);
            break;
        }
    }
    // Step 4: the progress bar moves into the status bar.
    SetParent(progress_, status_);
    RECT sr;
    GetClientRect(status_, &sr);
    SetWindowPos(progress_, nullptr, 0, 2, 300, sr.bottom - 2, SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageA(progress_, PBM_SETPOS, 0, 0);
    SendMessageA(progress_, PBM_SETBARCOLOR, 0, RGB(0, 0, 0));
    ShowWindow(progress_, SW_HIDE);

    // Steps 6 and 7: the Melodies rows, row 0 selected, the status line.
    TabControlChange();
    refreshStatusLine();
    firstTab_ = true;
}

LRESULT Tmainform::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CREATE: FormCreate(); return 0;
    case WM_SHOWWINDOW:
        if (wp && !lp) PostMessageA(hwnd_, WM_APP + 10, 0, 0);
        break;
    case WM_APP + 10: FormShow(); return 0;
    case WM_SYSCOMMAND:
        if ((wp & 0xFFF0) == SC_MINIMIZE) {
            app().minimize();
            return 0;
        }
        break;
    case WM_GETMINMAXINFO: {
        auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
        mm->ptMinTrackSize = {600, 400};
        return 0;
    }
    case WM_SIZE:
        if (wp != SIZE_MINIMIZED) layout();
        SendMessageA(status_, WM_SIZE, 0, 0);
        return 0;
    case WM_TIMER:
        if (wp == kTimerMaximize) {  // timermaximizeTimer
            KillTimer(hwnd_, kTimerMaximize);
            ShowWindow(hwnd_, SW_MAXIMIZE);
        }
        return 0;
    case WM_MEASUREITEM: {
        auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
        if (m->CtlType == ODT_LISTBOX) {
            m->itemHeight = kRowHeight;
            return TRUE;
        }
        if (m->CtlType == ODT_MENU) {
            const char* text = legendCaption(static_cast<int>(m->itemID));
            HDC dc = GetDC(hwnd_);
            HGDIOBJ old = SelectObject(dc, menuFont());
            SIZE s;
            GetTextExtentPoint32A(dc, text, lstrlenA(text), &s);
            SelectObject(dc, old);
            ReleaseDC(hwnd_, dc);
            m->itemWidth = static_cast<UINT>(s.cx + 12);
            m->itemHeight = static_cast<UINT>(std::max<LONG>(s.cy + 4, GetSystemMetrics(SM_CYMENU)));
            return TRUE;
        }
        break;
    }
    case WM_DRAWITEM: {
        const auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
        if (d->CtlType == ODT_LISTBOX && d->hwndItem == listmel_) ListmelDrawItem(*d);
        else if (d->CtlType == ODT_MENU) drawLegend(*d);
        return TRUE;
    }
    case WM_NOTIFY: onNotify(reinterpret_cast<NMHDR*>(lp)); return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_COMMAND: onCommand(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp)); return 0;
    case WM_MENUSELECT: {
        const int id = LOWORD(wp);
        const bool legend = id >= kMenuLegendBoth && id <= kMenuLegendRenamed && !(HIWORD(wp) & MF_POPUP);
        SendMessageA(status_, SB_SIMPLE, legend, 0);
        if (legend) SendMessageA(status_, SB_SETTEXTA, SB_SIMPLEID, reinterpret_cast<LPARAM>("It is only help"));
        return 0;
    }
    case WM_EXITMENULOOP: SendMessageA(status_, SB_SIMPLE, FALSE, 0); return 0;
    case kSplitterMoved: {
        RECT panel = rectInParent(tree_);
        RECT lv = rectInParent(lv_);
        const int w = static_cast<int>(static_cast<LONG>(wp)) - panel.left;
        treeWidth_ = std::clamp(w, kMinPane, std::max<int>(kMinPane, lv.right - panel.left - kSplitterWidth - kMinPane));
        layoutPanel();
        return 0;
    }
    case WM_MOUSEMOVE: {  // FormMouseMove, GroupBox1MouseMove; a drag from the file list
        POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
        if (dragging_) dragMove(p);
        else removeHint();
        return 0;
    }
    case WM_LBUTTONUP:
        if (dragging_) {
            POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
            dragEnd(p, true);
        }
        return 0;
    case WM_CAPTURECHANGED:
        if (dragging_ && reinterpret_cast<HWND>(lp) != hwnd_) dragEnd(POINT{-1, -1}, false);
        return 0;
    case WM_KEYDOWN:
        if (dragging_ && wp == VK_ESCAPE) ReleaseCapture();
        return 0;
    case WM_CLOSE:
        FormClose();
        app().mainClosed();
        ShowWindow(hwnd_, SW_HIDE);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd_, msg, wp, lp);
}

LRESULT CALLBACK Tmainform::childProc(HWND w, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR self) {
    return reinterpret_cast<Tmainform*>(self)->child(w, msg, wp, lp);
}

LRESULT Tmainform::child(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    // The keyboard focus stays where the drag began: Escape there cancels it.
    if (msg == WM_KEYDOWN && wp == VK_ESCAPE && dragging_) {
        ReleaseCapture();
        return 0;
    }
    if (w == listmel_) {
        switch (msg) {
        case WM_MOUSEMOVE:
            ListmelMouseMove(POINT{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))});
            break;
        case WM_RBUTTONDOWN:
            ListmelMouseDown(POINT{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))});
            return 0;
        case WM_KEYDOWN:
            if (wp == VK_DELETE) {
                ListmelKeyDown(wp);
                return 0;
            }
            break;
        }
    } else if (msg == WM_MOUSEMOVE && (w == tree_ || w == lv_)) {
        removeHint();  // ShellTreeView1MouseMove, ShellLVMouseMove
    }
    return DefSubclassProc(w, msg, wp, lp);
}

void Tmainform::layout() {
    RECT c;
    GetClientRect(hwnd_, &c);
    const SIZE client{c.right, c.bottom};
    // Status bar below; the design client height includes it.
    const RECT group = anchored(kGroup, designClient_, client, kAll);
    place(group_, group);
    const SIZE gs{group.right - group.left, group.bottom - group.top};
    const POINT g{group.left, group.top};
    place(tab_, offset(anchored(kTab, kGroupSize, gs, kTop | kRight | kBottom), g));
    place(listmel_, offset(anchored(kList, kGroupSize, gs, kTop | kRight | kBottom), g));
    place(flash_, offset(anchored(kFlash, kGroupSize, gs, kRight | kBottom), g));
    layoutPanel();
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void Tmainform::layoutPanel() {
    RECT group = rectInParent(group_);
    const SIZE gs{group.right - group.left, group.bottom - group.top};
    const RECT panel = offset(anchored(kPanel, kGroupSize, gs, kAll), POINT{group.left, group.top});
    const int panelW = panel.right - panel.left;
    int tw = std::min(treeWidth_, panelW - kSplitterWidth - kMinPane);
    tw = std::max(tw, std::min(kMinPane, panelW));
    place(tree_, RECT{panel.left, panel.top, panel.left + tw, panel.bottom});
    place(splitter_, RECT{panel.left + tw, panel.top, panel.left + tw + kSplitterWidth, panel.bottom});
    place(lv_, RECT{panel.left + tw + kSplitterWidth, panel.top, std::max(panel.right, panel.left + tw + kSplitterWidth),
                    panel.bottom});
}

// ------------------------------------------------------------------ list

void Tmainform::setRenameItemsVisible(bool visible) {
    const bool present = GetMenuState(popup_, kMenuRename, MF_BYCOMMAND) != static_cast<UINT>(-1);
    if (visible && !present) {
        InsertMenuA(popup_, 0, MF_BYPOSITION | MF_STRING, kMenuRename, "Rename");
        InsertMenuA(popup_, 2, MF_BYPOSITION | MF_STRING, kMenuDefaultName, "Default name");
    } else if (!visible && present) {
        DeleteMenu(popup_, kMenuRename, MF_BYCOMMAND);
        DeleteMenu(popup_, kMenuDefaultName, MF_BYCOMMAND);
    }
}

void Tmainform::TabControlChange() {
    const int tab = static_cast<int>(SendMessageA(tab_, TCM_GETCURSEL, 0, 0));
    SendMessageA(listmel_, LB_RESETCONTENT, 0, 0);
    setRenameItemsVisible(false);
    firstTab_ = false;
    Workspace& ws = app().workspace();
    if (tab == kTabMelodies) {
        firstTab_ = true;
        for (int n = 1; n <= stock::kNamedSlots; ++n) {
            const std::string custom = ws.customName(n);
            const std::wstring text = wideFromCp1251(custom.empty() ? ws.defaultName(n) : custom);
            SendMessageW(listmel_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
        setRenameItemsVisible(true);
    } else {
        for (int slot : tabSlots(tab))
            SendMessageW(listmel_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wideFromCp1251(ws.defaultName(slot)).c_str()));
    }
    SendMessageA(listmel_, LB_SETCURSEL, 0, 0);
}

int Tmainform::slotOfRow(int row) const {
    const int count = static_cast<int>(SendMessageA(listmel_, LB_GETCOUNT, 0, 0));
    if (row < 0 || row >= count) return 0;
    if (firstTab_) return row + 1;
    return slotByDefaultName(melodies::toCp1251(toU16(rowTextW(row))));
}

std::wstring Tmainform::rowTextW(int row) const {
    const LRESULT n = SendMessageW(listmel_, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
    if (n <= 0) return {};
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    const LRESULT got = SendMessageW(listmel_, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

int Tmainform::check() const {
    return slotOfRow(static_cast<int>(SendMessageA(listmel_, LB_GETCURSEL, 0, 0)));
}

int Tmainform::rowAt(POINT p) const {
    RECT c;
    GetClientRect(listmel_, &c);
    if (!PtInRect(&c, p)) return -1;
    const LRESULT r = SendMessageA(listmel_, LB_ITEMFROMPOINT, 0, MAKELPARAM(p.x, p.y));
    if (HIWORD(r)) return -1;
    return LOWORD(r);
}

void Tmainform::setRowText(int row, const std::string& text) {
    const LRESULT sel = SendMessageA(listmel_, LB_GETCURSEL, 0, 0);
    const LRESULT top = SendMessageA(listmel_, LB_GETTOPINDEX, 0, 0);
    SendMessageA(listmel_, LB_DELETESTRING, row, 0);
    SendMessageW(listmel_, LB_INSERTSTRING, row, reinterpret_cast<LPARAM>(wideFromCp1251(text).c_str()));
    SendMessageA(listmel_, LB_SETCURSEL, sel, 0);
    SendMessageA(listmel_, LB_SETTOPINDEX, top, 0);
}

void Tmainform::ListmelDrawItem(const DRAWITEMSTRUCT& d) {
    if (d.itemID == static_cast<UINT>(-1)) return;
    const int row = static_cast<int>(d.itemID);
    const int tab = static_cast<int>(SendMessageA(tab_, TCM_GETCURSEL, 0, 0));
    const int slot = rowSlot(tab, row);
    Workspace& ws = app().workspace();
    const bool changed = slot && !ws.file(slot).empty();
    const bool renamed = slot && slot <= stock::kNamedSlots && !ws.customName(slot).empty();
    const RowColour c = rowColour(tab, changed, renamed, (d.itemState & ODS_SELECTED) != 0);
    // Names of any length: only what fits the row is drawn.
    const std::wstring text = rowTextW(row);
    HGDIOBJ old = SelectObject(d.hDC, font_);
    SetBkColor(d.hDC, colorOf(c));
    SetTextColor(d.hDC, RGB(0, 0, 0));
    ExtTextOutW(d.hDC, d.rcItem.left, d.rcItem.top, ETO_OPAQUE | ETO_CLIPPED, &d.rcItem, text.c_str(),
                static_cast<UINT>(std::min<std::size_t>(text.size(), 8192)), nullptr);
    SelectObject(d.hDC, old);
    if ((d.itemState & ODS_FOCUS) && (d.itemAction & (ODA_FOCUS | ODA_DRAWENTIRE))) DrawFocusRect(d.hDC, &d.rcItem);
}

void Tmainform::drawLegend(const DRAWITEMSTRUCT& d) {
    RowColour c = RowColour::Aqua;
    if (d.itemID == kMenuLegendChanged) c = RowColour::Lime;
    else if (d.itemID == kMenuLegendRenamed) c = RowColour::Yellow;
    else if (d.itemID != kMenuLegendBoth) return;
    const char* text = legendCaption(static_cast<int>(d.itemID));
    HBRUSH b = CreateSolidBrush(colorOf(c));
    FillRect(d.hDC, &d.rcItem, b);
    DeleteObject(b);
    SetBkMode(d.hDC, TRANSPARENT);
    SetTextColor(d.hDC, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(d.hDC, menuFont());
    TextOutA(d.hDC, d.rcItem.left + 6, d.rcItem.top + 2, text, lstrlenA(text));
    SelectObject(d.hDC, old);
}

void Tmainform::removeHint() {
    if (hint_) {
        DestroyWindow(hint_);
        hint_ = nullptr;
    }
}

void Tmainform::ListmelMouseMove(POINT p) {
    if (p.x == lastMouse_.x && p.y == lastMouse_.y) return;
    const int row = rowAt(p);
    if (row >= 0) {
        const int slot = slotOfRow(row);
        Workspace& ws = app().workspace();
        const std::string text = slot ? sizeHintText(ws.size(slot), ws.file(slot)) : std::string{};
        removeHint();
        if (!text.empty()) {
            POINT s = p;
            ClientToScreen(listmel_, &s);
            HDC dc = GetDC(listmel_);
            HGDIOBJ old = SelectObject(dc, hintFont());
            SIZE ext;
            GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &ext);
            SelectObject(dc, old);
            ReleaseDC(listmel_, dc);
            hint_ = createHintWindow(listmel_, text, RECT{s.x + 16, s.y, s.x + ext.cx + 22, s.y + 16});
        }
    }
    lastMouse_ = p;
}

void Tmainform::ListmelMouseDown(POINT p) {
    const int row = rowAt(p);
    SendMessageA(listmel_, LB_SETCURSEL, row, 0);  // -1: none selected
    SetFocus(listmel_);
    const int slot = slotOfRow(row);
    const std::string file = slot ? app().workspace().file(slot) : std::string{};
    EnableMenuItem(popup_, kMenuDelete, MF_BYCOMMAND | (!file.empty() && fileExists(file) ? MF_ENABLED : MF_GRAYED));
    POINT s = p;
    ClientToScreen(listmel_, &s);
    if (trackPopup) trackPopup(popup_, s);
    else TrackPopupMenu(popup_, TPM_LEFTALIGN | TPM_RIGHTBUTTON, s.x, s.y, 0, hwnd_, nullptr);
}

void Tmainform::Delete1Click() {
    const int slot = check();
    if (!slot) return;
    Workspace& ws = app().workspace();
    if (ws.file(slot).empty()) return;
    ws.setFile(slot, "");
    if (slot <= stock::kNamedSlots) ws.setCustomName(slot, "");
    ws.setSize(slot, 0);
    setRowText(static_cast<int>(SendMessageA(listmel_, LB_GETCURSEL, 0, 0)), ws.defaultName(slot));
    InvalidateRect(listmel_, nullptr, TRUE);
    refreshStatusLine();
}

void Tmainform::ListmelKeyDown(WPARAM) {
    const int slot = check();
    if (!slot) return;
    Workspace& ws = app().workspace();
    if (ws.file(slot).empty()) return;
    ws.setFile(slot, "");
    if (slot <= stock::kNamedSlots) ws.setCustomName(slot, "");
    ws.setSize(slot, 0);
    if (firstTab_) setRowText(static_cast<int>(SendMessageA(listmel_, LB_GETCURSEL, 0, 0)), ws.defaultName(slot));
    InvalidateRect(listmel_, nullptr, TRUE);
    refreshStatusLine();
}

void Tmainform::DefaultnameClick() {
    const int slot = check();
    if (!slot || slot > stock::kNamedSlots) return;
    Workspace& ws = app().workspace();
    ws.setCustomName(slot, "");
    setRowText(static_cast<int>(SendMessageA(listmel_, LB_GETCURSEL, 0, 0)), ws.defaultName(slot));
    InvalidateRect(listmel_, nullptr, TRUE);
}

void Tmainform::Rename1Click() {
    const int row = static_cast<int>(SendMessageA(listmel_, LB_GETCURSEL, 0, 0));
    if (!check()) return;
    app().renameform().show(melodies::toCp1251(toU16(rowTextW(row))));
}

void Tmainform::renameSelected(const std::string& typed) {
    const int slot = check();
    if (!slot || slot > stock::kNamedSlots) return;
    Workspace& ws = app().workspace();
    const Rename r = renameTo(typed, ws.defaultName(slot));
    ws.setCustomName(slot, r.customName);
    setRowText(static_cast<int>(SendMessageA(listmel_, LB_GETCURSEL, 0, 0)), r.rowText);
    InvalidateRect(listmel_, nullptr, TRUE);
}

void Tmainform::ListmelDblClick() {
    const int slot = check();
    if (!slot) return;
    Workspace& ws = app().workspace();
    bool fwmel = dirExists(app().dir() + "FWMEL");
    if (!fwmel && app().operations().extract) {
        // The stock melodies are cut out of a dump first; then the preview
        // that was asked for plays.
        app().operations().extract();
        fwmel = dirExists(app().dir() + "FWMEL");
    }
    const std::string file = ws.file(slot);
    playmel(previewCandidate(fwmel, app().dir(), ws.defaultName(slot), file));
}

void Tmainform::playmel(const std::string& path) {
    if (!lowerExtIsMmf(path)) return;
    Player& p = app().player();
    if (p.playing()) p.stop();
    if (p.engineReady()) {
        // The second call stops what the first started and starts the same
        // file again from its beginning.
        p.play(path);
        p.play(path);
    }
}

// ------------------------------------------------------------------ drag and drop

bool Tmainform::ListmelDragOver(POINT p) {
    const int row = rowAt(p);
    if (row < 0) return false;
    const int top = static_cast<int>(SendMessageA(listmel_, LB_GETTOPINDEX, 0, 0));
    if (top == lastDragRow_ && top > 0) SendMessageA(listmel_, LB_SETTOPINDEX, top - 1, 0);
    lastDragRow_ = row;
    SendMessageA(listmel_, LB_SETCURSEL, row, 0);
    return true;
}

void Tmainform::ListmelDragDrop(POINT) {
    // The target is the row that drag-over selected; the file, the entry
    // selected in the file list. The workspace checks the budget (before the
    // new file counts), measures the file and names the slot.
    const int slot = check();
    const std::string path = selectedFile();
    if (!slot || path.empty()) return;
    const Workspace::DropResult r = app().workspace().drop(slot, path, firstTab_);
    if (r.outcome == Workspace::Drop::Refused) {
        // The slot keeps its file, name and size.
        app().message(hwnd_, r.error, MB_OK | MB_ICONERROR);
        return;
    }
    if (!r.notice.empty()) app().message(hwnd_, r.notice, MB_OK);
    if (firstTab_)
        setRowText(static_cast<int>(SendMessageA(listmel_, LB_GETCURSEL, 0, 0)), app().workspace().customName(slot));
    refreshStatusLine();
    SetFocus(listmel_);
}

void Tmainform::dragMove(POINT client) {
    POINT s = client;
    ClientToScreen(hwnd_, &s);
    RECT lr;
    GetWindowRect(listmel_, &lr);
    dragAccepted_ = false;
    if (PtInRect(&lr, s)) {
        POINT lp = s;
        ScreenToClient(listmel_, &lp);
        dragAccepted_ = ListmelDragOver(lp);
    } else {
        removeHint();
    }
    SetCursor(LoadCursor(nullptr, dragAccepted_ ? IDC_ARROW : IDC_NO));
}

void Tmainform::dragEnd(POINT client, bool dropped) {
    dragging_ = false;
    if (GetCapture() == hwnd_) ReleaseCapture();
    if (dropped) {
        dragMove(client);
        POINT s = client;
        ClientToScreen(hwnd_, &s);
        POINT lp = s;
        ScreenToClient(listmel_, &lp);
        RECT c;
        GetClientRect(listmel_, &c);
        if (dragAccepted_ && PtInRect(&c, lp)) ListmelDragDrop(lp);
    }
    dragAccepted_ = false;
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    ShellLVEndDrag();
}

void Tmainform::ShellLVEndDrag() {
    rereadFolder();
    InvalidateRect(group_, nullptr, TRUE);
    InvalidateRect(tab_, nullptr, TRUE);
    InvalidateRect(listmel_, nullptr, TRUE);
}

// ------------------------------------------------------------------ tree and file list

void Tmainform::fillFolder(HTREEITEM item) {
    TVITEMA it{};
    it.mask = TVIF_PARAM | TVIF_STATE;
    it.hItem = item;
    it.stateMask = TVIS_EXPANDEDONCE;
    SendMessageA(tree_, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
    const std::string path = treePaths_[static_cast<std::size_t>(it.lParam)];
    // Already filled?
    if (SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item))) return;
    if (path.rfind(kNetworkMark, 0) == 0) {
        fillNetwork(item, path.substr(std::strlen(kNetworkMark)));
        return;
    }
    std::vector<std::string> names;
    if (path.empty()) {
        char drives[512];
        const DWORD n = GetLogicalDriveStringsA(sizeof drives, drives);
        for (const char* d = drives; d < drives + n && *d; d += lstrlenA(d) + 1)
            if (treeShowsFolder(d)) names.push_back(d);
    } else {
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((path + "*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                // Hidden folders too: melodies are where the user put them.
                if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && std::strcmp(fd.cFileName, ".") &&
                    std::strcmp(fd.cFileName, ".."))
                    names.push_back(fd.cFileName);
            } while (FindNextFileA(h, &fd));
            FindClose(h);
        }
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return lstrcmpiA(a.c_str(), b.c_str()) < 0;
        });
    }
    for (const std::string& name : names) {
        const std::string full = path.empty() ? name : path + name + "\\";
        if (!treeShowsFolder(full)) continue;
        treePaths_.push_back(full);
        TVINSERTSTRUCTA ins{};
        ins.hParent = item;
        ins.hInsertAfter = TVI_LAST;
        ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        // Drives by their letter ("C:"); asking the volume for its label can
        // stall on network and removable drives.
        std::string text = path.empty() ? name.substr(0, 2) : name;
        ins.item.pszText = const_cast<char*>(text.c_str());
        ins.item.cChildren = 1;
        ins.item.lParam = static_cast<LPARAM>(treePaths_.size() - 1);
        ins.item.iImage = ins.item.iSelectedImage = systemIcon(full, FILE_ATTRIBUTE_DIRECTORY, !path.empty());
        SendMessageA(tree_, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins));
    }
    if (names.empty()) {
        it.mask = TVIF_CHILDREN;
        it.cChildren = 0;
        SendMessageA(tree_, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&it));
    }
}

// Network places: the network's containers (workgroups, servers) as the
// system's network providers list them, and their shared folders by UNC
// path. A container's item keeps its remote name behind the mark.
void Tmainform::fillNetwork(HTREEITEM item, const std::string& container) {
    NETRESOURCEA parent{};
    parent.dwScope = RESOURCE_GLOBALNET;
    parent.dwType = RESOURCETYPE_DISK;
    parent.dwUsage = RESOURCEUSAGE_CONTAINER;
    parent.lpRemoteName = const_cast<char*>(container.c_str());
    HANDLE e = nullptr;
    int added = 0;
    if (WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_DISK, 0, container.empty() ? nullptr : &parent, &e) ==
        NO_ERROR) {
        std::vector<char> buffer(16384);
        for (;;) {
            DWORD count = static_cast<DWORD>(-1);
            DWORD size = static_cast<DWORD>(buffer.size());
            if (WNetEnumResourceA(e, &count, buffer.data(), &size) != NO_ERROR) break;
            const auto* res = reinterpret_cast<const NETRESOURCEA*>(buffer.data());
            for (DWORD i = 0; i < count; ++i) {
                const NETRESOURCEA& r = res[i];
                if (!r.lpRemoteName) continue;
                const bool box = (r.dwUsage & RESOURCEUSAGE_CONTAINER) != 0;
                if (!box && r.dwType != RESOURCETYPE_DISK) continue;
                treePaths_.push_back(box ? kNetworkMark + std::string(r.lpRemoteName) : withSlash(r.lpRemoteName));
                std::string text = r.lpRemoteName;
                if (const auto cut = text.find_last_of('\\'); !box && cut != std::string::npos)
                    text = text.substr(cut + 1);
                TVINSERTSTRUCTA ins{};
                ins.hParent = item;
                ins.hInsertAfter = TVI_LAST;
                ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
                ins.item.pszText = const_cast<char*>(text.c_str());
                ins.item.cChildren = 1;
                ins.item.lParam = static_cast<LPARAM>(treePaths_.size() - 1);
                ins.item.iImage = ins.item.iSelectedImage = systemIcon("C:\\", FILE_ATTRIBUTE_DIRECTORY, true);
                SendMessageA(tree_, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins));
                ++added;
            }
        }
        WNetCloseEnum(e);
    }
    if (!added) {
        TVITEMA it{};
        it.mask = TVIF_CHILDREN;
        it.hItem = item;
        it.cChildren = 0;
        SendMessageA(tree_, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&it));
    }
}

bool Tmainform::selectFolder(const std::string& wanted) {
    std::string target = withSlash(wanted);
    HTREEITEM item = computer_;
    if (!item || target.size() < 3) return false;
    for (;;) {
        fillFolder(item);
        HTREEITEM child = reinterpret_cast<HTREEITEM>(
            SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
        HTREEITEM next = nullptr;
        for (; child; child = reinterpret_cast<HTREEITEM>(
                          SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child)))) {
            TVITEMA it{};
            it.mask = TVIF_PARAM;
            it.hItem = child;
            SendMessageA(tree_, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
            const std::string& p = treePaths_[static_cast<std::size_t>(it.lParam)];
            if (target.size() >= p.size() && sameNoCase(target.substr(0, p.size()), p)) {
                next = child;
                if (p.size() == target.size()) {
                    SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(child));
                    SendMessageA(tree_, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(child));
                    return true;
                }
                break;
            }
        }
        if (!next) return false;
        SendMessageA(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(next));
        item = next;
    }
}

std::string Tmainform::currentFolder() const { return folder_; }

std::string Tmainform::selectedFile() const {
    const int i = static_cast<int>(SendMessageA(lv_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (i < 0) return {};
    LVITEMA it{};
    it.mask = LVIF_PARAM;
    it.iItem = i;
    SendMessageA(lv_, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
    if (it.lParam < 0 || static_cast<std::size_t>(it.lParam) >= files_.size()) return {};
    return files_[static_cast<std::size_t>(it.lParam)];
}

void Tmainform::fillFileList() {
    const std::string keep = selectedFile();
    // Re-reading is no user's choice of a file: no preview for it.
    filling_ = true;
    SendMessageA(lv_, WM_SETREDRAW, FALSE, 0);
    SendMessageA(lv_, LVM_DELETEALLITEMS, 0, 0);
    files_.clear();
    if (!folder_.empty()) {
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((folder_ + "*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                const bool isDir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
                if (!listShowsFile(fd.cFileName, isDir)) continue;
                files_.push_back(folder_ + fd.cFileName);
                LVITEMA it{};
                it.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
                it.iItem = INT_MAX;
                it.pszText = fd.cFileName;
                it.lParam = static_cast<LPARAM>(files_.size() - 1);
                it.iImage = systemIcon(fd.cFileName, FILE_ATTRIBUTE_NORMAL, true);
                const int index = static_cast<int>(SendMessageA(lv_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it)));
                const ULONGLONG bytes = (ULONGLONG(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
                // Rounded down, as the size hint over a slot shows it.
                std::string size = melodies::kilobytesText(static_cast<std::int64_t>(bytes));
                LVITEMA sub{};
                sub.iSubItem = 1;
                sub.pszText = const_cast<char*>(size.c_str());
                SendMessageA(lv_, LVM_SETITEMTEXTA, index, reinterpret_cast<LPARAM>(&sub));
                if (!keep.empty() && sameNoCase(keep, files_.back())) {
                    LVITEMA st{};
                    st.stateMask = st.state = LVIS_SELECTED | LVIS_FOCUSED;
                    SendMessageA(lv_, LVM_SETITEMSTATE, index, reinterpret_cast<LPARAM>(&st));
                }
            } while (FindNextFileA(h, &fd));
            FindClose(h);
        }
    }
    SendMessageA(lv_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(lv_, nullptr, TRUE);
    filling_ = false;
}

void Tmainform::rereadFolder() { fillFileList(); }

// ------------------------------------------------------------------ notifications, commands

void Tmainform::onNotify(NMHDR* n) {
    if (n->hwndFrom == tab_ && n->code == TCN_SELCHANGE) {
        TabControlChange();
    } else if (n->hwndFrom == tree_) {
        if (n->code == TVN_ITEMEXPANDINGA || n->code == TVN_ITEMEXPANDINGW) {
            fillFolder(reinterpret_cast<NMTREEVIEWA*>(n)->itemNew.hItem);
        } else if (n->code == NM_RCLICK) {
            // A right click selects the folder under the pointer.
            TVHITTESTINFO hit{};
            GetCursorPos(&hit.pt);
            ScreenToClient(tree_, &hit.pt);
            if (SendMessageA(tree_, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) && (hit.flags & TVHT_ONITEM))
                SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(hit.hItem));
        } else if (n->code == TVN_SELCHANGEDA || n->code == TVN_SELCHANGEDW) {
            const auto* tv = reinterpret_cast<NMTREEVIEWA*>(n);
            const LPARAM index = tv->itemNew.lParam;
            folder_ = index >= 0 && static_cast<std::size_t>(index) < treePaths_.size()
                          ? treePaths_[static_cast<std::size_t>(index)]
                          : std::string{};
            // The network's containers hold no files of their own.
            if (folder_.rfind(kNetworkMark, 0) == 0) folder_.clear();
            fillFileList();
        }
    } else if (n->hwndFrom == lv_) {
        switch (n->code) {
        case NM_CLICK:  // ShellLVClick
            if (!selectedFile().empty() && app().autoplay()) playmel(selectedFile());
            break;
        case LVN_ITEMCHANGED: {  // ShellLVChange
            const auto* lv = reinterpret_cast<NMLISTVIEW*>(n);
            if (!filling_ && (lv->uChanged & LVIF_STATE) && (lv->uNewState & LVIS_SELECTED) &&
                !(lv->uOldState & LVIS_SELECTED) && app().autoplay())
                playmel(selectedFile());
            break;
        }
        case NM_DBLCLK:  // ShellLVDblClick
            if (!selectedFile().empty()) playmel(selectedFile());
            break;
        case LVN_BEGINLABELEDITA:
        case LVN_BEGINLABELEDITW:
            break;  // editing names is refused (no LVS_EDITLABELS)
        case LVN_BEGINDRAG:
            if (!selectedFile().empty()) {
                removeHint();
                dragging_ = true;
                dragAccepted_ = false;
                SetCapture(hwnd_);
            }
            break;
        }
    } else if (n->hwndFrom == statusTip_) {
        // nothing: the hint text is set with the tool
    }
}

void Tmainform::onCommand(int id, int code, HWND from) {
    if (from == listmel_) {
        if (code == LBN_DBLCLK) ListmelDblClick();
        return;
    }
    if (from == flash_) {
        if (code == BN_CLICKED) flashbuttonClick();
        return;
    }
    switch (id) {
    case kMenuExit: SendMessageA(hwnd_, WM_CLOSE, 0, 0); break;
    case kMenuSettings: app().setform().show(); break;  // Settings1Click
    case kMenuPatch:
        if (app().operations().patch) app().operations().patch();
        break;
    case kMenuAbout: app().aboutbox().show(); break;  // About1Click
    case kMenuRename: Rename1Click(); break;
    case kMenuDelete: Delete1Click(); break;
    case kMenuDefaultName: DefaultnameClick(); break;
    }
}

void Tmainform::flashbuttonClick() {
    app().player().stop();
    EnableWindow(flash_, FALSE);
    if (app().operations().flash) app().operations().flash();
    EnableWindow(flash_, TRUE);
}

void Tmainform::refreshStatusLine() {
    const StatusLine s = app().workspace().refreshStatus();
    SendMessageA(status_, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(s.panel0.c_str()));
    SendMessageA(status_, SB_SETTEXTA, 1, reinterpret_cast<LPARAM>(s.panel1.c_str()));
    if (!s.hint.empty() && s.hint != statusHint_) {
        statusHint_ = s.hint;
        TOOLINFOA ti{};
        ti.cbSize = TTTOOLINFOA_V1_SIZE;
        ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        ti.hwnd = hwnd_;
        ti.uId = reinterpret_cast<UINT_PTR>(status_);
        ti.lpszText = const_cast<char*>(statusHint_.c_str());
        SendMessageA(statusTip_, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
        SendMessageA(statusTip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
    }
}

void Tmainform::setPanel0(const std::string& text) {
    SendMessageA(status_, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// ------------------------------------------------------------------ show and close

void Tmainform::FormShow() {
    // The firmware warning, until the user ticks "Don't show".
    const std::string cfg = app().cfgPath();
    if (fileExists(cfg) && iniInt(cfg, "CONFIG", "warn", 0) != 0) return;
    EnableWindow(hwnd_, FALSE);
    ShowWindow(app().warnform().hwnd(), SW_SHOW);
    SetForegroundWindow(app().warnform().hwnd());
}

void Tmainform::FormClose() {
    const std::string cfg = app().cfgPath();
    RECT tr = rectInParent(tree_);
    iniWrite(cfg, "CONFIG", "dir", currentFolder());
    iniWriteInt(cfg, "CONFIG", "width", tr.right - tr.left);
    const bool maximized = IsZoomed(hwnd_) != 0;
    if (!maximized) {
        RECT r;
        GetWindowRect(hwnd_, &r);
        iniWriteInt(cfg, "FORM", "width", r.right - r.left);
        iniWriteInt(cfg, "FORM", "height", r.bottom - r.top);
    }
    iniWrite(cfg, "FORM", "max", maximized ? "1" : "0");
    KillTimer(hwnd_, kTimerMaximize);
    removeHint();
    Player& p = app().player();
    if (p.playing()) p.stop();
    p.unloadEngine();
    const bool flashRunning = !IsWindowEnabled(flash_);
    if (!flashRunning) {
        setPanel0("Saving...");
        app().processMessages();
    }
    app().workspace().close(flashRunning);
}

}  // namespace ui
