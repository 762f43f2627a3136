// The melody manager's windows, created for real under Wine and driven with
// window messages; expected states come from tables.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "gui_fixture.hpp"
#include "ui/listmodel.hpp"
#include "ui/winutil.hpp"
#include "smafwriter/smafwriter.hpp"
#include "testing/songs.hpp"
#include "stock/stock.hpp"

namespace guitest {
namespace {

using ui::kMenuDefaultName;
using ui::kMenuDelete;
using ui::kMenuRename;

std::string textOf(HWND w) {
    char t[512] = "";
    GetWindowTextA(w, t, sizeof t);
    return t;
}

std::string className(HWND w) {
    char t[128] = "";
    GetClassNameA(w, t, sizeof t);
    return t;
}

SIZE clientSize(HWND w) {
    RECT r;
    GetClientRect(w, &r);
    return {r.right, r.bottom};
}

std::string panel(HWND status, int i) {
    char t[256] = "";
    SendMessageA(status, SB_GETTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t));
    return t;
}

// ------------------------------------------------------------------ start-up

TEST_F(GuiTest, WindowsAreCreatedOnceInOrderWithTheirCaptions) {
    cfg("CONFIG", "warn", "1");
    start();
    EXPECT_EQ(app_->creationOrder(),
              (std::vector<std::string>{"Tmainform", "Tsetform", "TAboutBox", "Trenameform", "Twarnform"}));
    EXPECT_EQ(textOf(app_->application()), "SGH-C100 TW [Qx]");
    struct Case {
        HWND w;
        const char* caption;
        int clientW, clientH;  // 0: not fixed
    } cases[] = {
        {main().hwnd(), "SGH-C100 TW v1.8 by Orrindal", 0, 0},
        {settings().hwnd(), "Settings", 281, 243},
        {app_->aboutbox().hwnd(), "About", 313, 176},
        {app_->renameform().hwnd(), "Rename", 281, 65},
        {app_->warnform().hwnd(), "WARNING!!!", 545, 289},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textOf(c.w), c.caption);
        if (c.clientW) {  // the design size, grown where a font needs it
            EXPECT_GE(clientSize(c.w).cx, c.clientW) << c.caption;
            EXPECT_GE(clientSize(c.w).cy, c.clientH) << c.caption;
            EXPECT_LE(clientSize(c.w).cx, c.clientW * 3 / 2) << c.caption;
        }
    }
    // Secondary windows start hidden; the main window is usable at once.
    EXPECT_TRUE(IsWindowVisible(main().hwnd()));
    for (HWND w : {settings().hwnd(), app_->aboutbox().hwnd(), app_->renameform().hwnd(), app_->warnform().hwnd()})
        EXPECT_FALSE(IsWindowVisible(w)) << textOf(w);
    EXPECT_TRUE(IsWindowEnabled(main().hwnd()));
    // The title bars: settings has only the close button, rename and warning none.
    EXPECT_TRUE(GetWindowLongA(settings().hwnd(), GWL_STYLE) & WS_SYSMENU);
    EXPECT_FALSE(GetWindowLongA(app_->renameform().hwnd(), GWL_STYLE) & WS_SYSMENU);
    EXPECT_FALSE(GetWindowLongA(app_->warnform().hwnd(), GWL_STYLE) & WS_CAPTION);
    EXPECT_TRUE(GetWindowLongA(app_->warnform().hwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(GetWindowLongA(app_->aboutbox().hwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST);
}

TEST_F(GuiTest, StartsOnMelodiesWithDefaultNamesAndTheStatusLine) {
    cfg("CONFIG", "warn", "1");
    cfg("FORM", "max", "0");
    start();
    ASSERT_EQ(rows(), 38);
    EXPECT_EQ(rowText(0), "Arabesque");
    EXPECT_EQ(rowText(37), "Cat");
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_TRUE(main().firstTab());
    EXPECT_EQ(SendMessageA(main().Listmel(), LB_GETITEMHEIGHT, 0, 0), 13);
    EXPECT_EQ(panel(main().StatusBar(), 0), "Melodies size: 0 KB [-64 KB]");
    EXPECT_EQ(panel(main().StatusBar(), 1), "JAVA: 1152 KB");
    // The default FORM size 500 x 700 is raised to the minimum width.
    RECT r;
    GetWindowRect(main().hwnd(), &r);
    EXPECT_EQ(r.right - r.left, 600);
    EXPECT_EQ(r.bottom - r.top, 700);
    // The progress bar lives hidden inside the status bar.
    EXPECT_EQ(GetParent(main().ProgressBar()), main().StatusBar());
    EXPECT_FALSE(IsWindowVisible(main().ProgressBar()));
    EXPECT_EQ(SendMessageA(main().ProgressBar(), PBM_GETRANGE, FALSE, 0), 99);
    // Menus.
    HMENU bar = GetMenu(main().hwnd());
    ASSERT_EQ(GetMenuItemCount(bar), 3);
    char t[64];
    GetMenuStringA(GetSubMenu(bar, 1), 1, t, sizeof t, MF_BYPOSITION);
    EXPECT_STREQ(t, "Support > 64KB melodies (patch)");
    GetMenuStringA(GetSubMenu(bar, 1), 2, t, sizeof t, MF_BYPOSITION);
    EXPECT_STREQ(t, "Backup command");
    EXPECT_EQ(GetWindowTextLengthA(main().flashbutton()), 6);
}

TEST_F(GuiTest, LayoutFollowsTheAnchorsAndTheMinimumSize) {
    cfg("CONFIG", "warn", "1");
    cfg("FORM", "max", "0");
    cfg("FORM", "width", "700");
    cfg("FORM", "height", "500");
    start();
    auto inGroup = [&](HWND w) {
        RECT r = ui::rectInParent(w), g = ui::rectInParent(main().GroupBox1());
        OffsetRect(&r, -g.left, -g.top);
        return r;
    };
    // At the design size: the designed places inside "Change sound".
    struct Case {
        HWND w;
        RECT design;
    } cases[] = {
        {main().TabControl(), {428, 16, 677, 364}},
        {main().Listmel(), {436, 44, 669, 356}},
        {main().flashbutton(), {420, 371, 669, 418}},
        {main().ShellTreeView1(), {8, 16, 202, 419}},
    };
    for (const auto& c : cases) {
        const RECT r = inGroup(c.w);
        EXPECT_EQ(r.left, c.design.left) << className(c.w);
        EXPECT_EQ(r.top, c.design.top) << className(c.w);
        EXPECT_EQ(r.right, c.design.right) << className(c.w);
        EXPECT_EQ(r.bottom, c.design.bottom) << className(c.w);
    }
    // Wider and taller: the right-hand side moves, the list grows, the tree keeps its width.
    SetWindowPos(main().hwnd(), nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
    pump(20);
    EXPECT_EQ(inGroup(main().Listmel()).right - inGroup(main().Listmel()).left, 233);
    EXPECT_EQ(inGroup(main().Listmel()).bottom - inGroup(main().Listmel()).top, 512);
    EXPECT_EQ(inGroup(main().flashbutton()).left, 620);
    EXPECT_EQ(inGroup(main().ShellTreeView1()).right - inGroup(main().ShellTreeView1()).left, 194);
    // Never below 600 x 400.
    MINMAXINFO mm{};
    SendMessageA(main().hwnd(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mm));
    EXPECT_EQ(mm.ptMinTrackSize.x, 600);
    EXPECT_EQ(mm.ptMinTrackSize.y, 400);
}

TEST_F(GuiTest, FolderTreeAndFileListShowFoldersMelodiesAndSongsOnly) {
    cfg("CONFIG", "warn", "1");
    makeFile("one.mmf", 10);
    makeFile("TWO.MMF", 10);
    makeFile("three.mid", 10);
    makeFile("notes.txt", 10);
    CreateDirectoryA((dir_ + "sub.mmf").c_str(), nullptr);
    CreateDirectoryA((dir_ + "hidden").c_str(), nullptr);
    SetFileAttributesA((dir_ + "hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
    cfg("CONFIG", "dir", dir_.c_str());
    start();
    EXPECT_EQ(main().currentFolder(), dir_);
    HWND lv = main().ShellLV();
    ASSERT_EQ(SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0), 3);
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        char t[64] = "";
        LVITEMA it{};
        it.pszText = t;
        it.cchTextMax = sizeof t;
        SendMessageA(lv, LVM_GETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
        names.push_back(t);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"one.mmf", "three.mid", "TWO.MMF"}));
    EXPECT_FALSE(GetWindowLongA(lv, GWL_STYLE) & LVS_EDITLABELS);
    // The tree offers the Desktop, the computer (whose drives list no "A:\")
    // and the network places.
    HWND tree = main().ShellTreeView1();
    auto itemText = [tree](HTREEITEM item) {
        char t[64] = "";
        TVITEMA it{};
        it.mask = TVIF_TEXT;
        it.hItem = item;
        it.pszText = t;
        it.cchTextMax = sizeof t;
        TreeView_GetItem(tree, &it);
        return std::string(t);
    };
    std::vector<std::string> roots;
    HTREEITEM root = nullptr;
    for (HTREEITEM r = TreeView_GetRoot(tree); r; r = TreeView_GetNextSibling(tree, r)) {
        roots.push_back(itemText(r));
        if (roots.back() == "My Computer") root = r;
    }
    EXPECT_EQ(roots, (std::vector<std::string>{"Desktop", "My Computer", "Network"}));
    // Hidden folders are listed too.
    EXPECT_TRUE(main().selectFolder(dir_ + "hidden"));
    // A right click selects the folder under the pointer.
    HTREEITEM selected = TreeView_GetSelection(tree);
    HTREEITEM desktop = TreeView_GetRoot(tree);
    RECT r{};
    TreeView_EnsureVisible(tree, desktop);
    ASSERT_TRUE(TreeView_GetItemRect(tree, desktop, &r, TRUE));
    POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(tree, &at);
    SetCursorPos(at.x, at.y);
    NMHDR rclick{tree, static_cast<UINT_PTR>(GetDlgCtrlID(tree)), static_cast<UINT>(NM_RCLICK)};
    SendMessageA(main().hwnd(), WM_NOTIFY, rclick.idFrom, reinterpret_cast<LPARAM>(&rclick));
    EXPECT_NE(TreeView_GetSelection(tree), selected);
    EXPECT_EQ(TreeView_GetSelection(tree), desktop);
    for (HTREEITEM d = TreeView_GetChild(tree, root); d; d = TreeView_GetNextSibling(tree, d))
        EXPECT_EQ(itemText(d).find("A:"), std::string::npos) << itemText(d);
}

// ------------------------------------------------------------------ tabs and rows

TEST_F(GuiTest, TabsFillTheListAndRowsMapToSlots) {
    cfg("CONFIG", "warn", "1");
    start();
    slot(5).customName = "Spring Song";
    struct Case {
        int tab;
        int rows;
        std::vector<std::pair<int, int>> rowToSlot;
        bool renameVisible;
    } cases[] = {
        {ui::kTabKeys, 14, {{0, 96}, {13, 109}}, false},
        {ui::kTabSms, 21, {{0, 56}, {10, 66}, {11, 86}, {20, 95}}, false},
        {ui::kTabOther, 7, {{0, 45}, {4, 49}, {5, 53}, {6, 55}}, false},
        {ui::kTabMelodies, 38, {{0, 1}, {4, 5}, {37, 38}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        selectTab(c.tab);
        ASSERT_EQ(rows(), c.rows);
        EXPECT_EQ(selectedRow(), 0);
        EXPECT_EQ(main().firstTab(), c.tab == ui::kTabMelodies);
        for (auto [row, slot] : c.rowToSlot) {
            selectRow(row);
            EXPECT_EQ(main().check(), slot) << row;
            EXPECT_EQ(rowText(row), slot == 5 ? "Spring Song" : stock::defaultName(slot));
        }
        const bool present = GetMenuState(main().PopupMenu(), kMenuRename, MF_BYCOMMAND) != static_cast<UINT>(-1);
        EXPECT_EQ(present, c.renameVisible);
        EXPECT_EQ(GetMenuState(main().PopupMenu(), kMenuDefaultName, MF_BYCOMMAND) != static_cast<UINT>(-1),
                  c.renameVisible);
    }
}

TEST_F(GuiTest, RowsArePaintedFromTheirOwnSlotState) {
    cfg("CONFIG", "warn", "1");
    start();
    const std::string f = makeFile("x.mmf", 100);
    slot(2).file = f;                // changed
    slot(3).customName = "Named";    // renamed
    slot(4).file = f;                // both
    slot(4).customName = "Both";
    slot(57).file = f;               // Sms1 (SMS Sound row 1)
    slot(100).file = f;              // a Keys slot only
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    const COLORREF lime = RGB(0, 255, 0), yellow = RGB(255, 255, 0), aqua = RGB(0, 255, 255);
    const COLORREF silver = RGB(192, 192, 192), white = RGB(255, 255, 255);
    struct Case {
        int tab, selected, row;
        COLORREF expected;
    } cases[] = {
        {ui::kTabMelodies, 0, 0, silver}, {ui::kTabMelodies, 0, 1, lime},   {ui::kTabMelodies, 0, 2, yellow},
        {ui::kTabMelodies, 0, 3, aqua},   {ui::kTabMelodies, 0, 4, window}, {ui::kTabMelodies, 1, 1, white},
        {ui::kTabMelodies, 3, 3, white},  {ui::kTabMelodies, 2, 2, white},  {ui::kTabSms, 5, 1, lime},
        {ui::kTabSms, 5, 0, window},      {ui::kTabSms, 5, 2, window},      {ui::kTabSms, 1, 1, white},
        {ui::kTabSms, 0, 0, silver},      {ui::kTabKeys, 0, 4, lime},       {ui::kTabKeys, 0, 1, window},
        {ui::kTabOther, 0, 1, window},
    };
    for (const auto& c : cases) {
        selectTab(c.tab);
        selectRow(c.selected);
        EXPECT_EQ(drawnColour(c.row), c.expected) << "tab " << c.tab << " row " << c.row;
    }
    // A selected row keeps its state in sight: a frame in the state's colour.
    const std::pair<int, COLORREF> frames[] = {{0, silver}, {1, lime}, {2, yellow}, {3, aqua}};
    selectTab(ui::kTabMelodies);
    for (const auto& [row, frame] : frames) {
        selectRow(row);
        EXPECT_EQ(edgeColour(row), frame) << row;
    }
}

// ------------------------------------------------------------------ drop

TEST_F(GuiTest, DropSetsFileSizeAndNameOnMelodiesOnly) {
    cfg("CONFIG", "warn", "1");
    start();
    const std::string tune = makeFile("My_Tune.mmf", 1000);
    drop("My_Tune.mmf", 2);
    EXPECT_EQ(slot(3).file, tune);
    EXPECT_EQ(slot(3).size, 1000);
    EXPECT_EQ(slot(3).customName, "My Tune");
    EXPECT_EQ(rowText(2), "My Tune");
    EXPECT_EQ(selectedRow(), 2);
    // The dropped row stays selected (white) and shows its state at once,
    // in a frame of its colour.
    EXPECT_EQ(drawnColour(2), RGB(255, 255, 255));
    EXPECT_EQ(edgeColour(2), RGB(0, 255, 255));
    selectRow(0);
    EXPECT_EQ(drawnColour(2), RGB(0, 255, 255));
    EXPECT_EQ(panel(main().StatusBar(), 0), "Melodies size: 64 KB [0 KB]");
    EXPECT_EQ(main().statusHint(), "Flashing from: 0x017F0000");
    EXPECT_TRUE(shown_.empty());

    selectTab(ui::kTabKeys);
    drop("My_Tune.mmf", 1);
    EXPECT_EQ(slot(97).file, tune);
    EXPECT_EQ(slot(97).customName, "");
    EXPECT_EQ(rowText(1), "Cool[456]");
    selectRow(0);
    EXPECT_EQ(drawnColour(1), RGB(0, 255, 0));
}

TEST_F(GuiTest, LongMelodiesAreAcceptedWithAMessage) {
    cfg("CONFIG", "warn", "1");
    start();
    makeFile("small.mmf", 65536);
    makeFile("exact.mmf", 262144);
    makeFile("longer.mmf", 262145);
    struct Case {
        const char* file;
        int row;
        bool patch;  // over 64 KB: it needs the large-melody patch
        bool only84;
    } cases[] = {{"small.mmf", 2, false, false}, {"exact.mmf", 0, true, false}, {"longer.mmf", 1, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        shown_.clear();
        drop(c.file, c.row);
        EXPECT_EQ(slot(c.row + 1).file, dir_ + c.file);
        ASSERT_EQ(shown_.size(), c.patch || c.only84 ? 1u : 0u);
        if (shown_.empty()) continue;
        EXPECT_EQ(shown_[0].text.find("Will be played only first 84 seconds") == 0, c.only84) << shown_[0].text;
        EXPECT_EQ(shown_[0].text.find("large-melody patch") != std::string::npos, c.patch) << shown_[0].text;
    }
}

// No drop is ignored without a word: what is not SMAF and what does not
// fit are refused with a message, and the slot stays as it was.
TEST_F(GuiTest, RefusedDropsSayWhyAndChangeNothing) {
    cfg("CONFIG", "warn", "1");
    // Slot 50 (on no tab) holds 1000000 bytes: 16 of the 18 blocks.
    melIni_.write("MEL", "50", makeFile("big.bin", 16));
    melIni_.write("MEL", "size50", "1000000");
    makeFile("empty.mmf", 0);
    {
        FILE* f = std::fopen((dir_ + "text.mmf").c_str(), "wb");
        std::fputs("This is a text file, named .mmf by mistake.\r\n", f);
        std::fclose(f);
    }
    makeFile("fits.mmf", 179642);      // 1179642 and its name "fits" (5 bytes): the most that fits
    makeFile("too_big.mmf", 179648);
    struct Case {
        const char* file;
        std::int32_t java;
        bool accepted;
        const char* says;
    } cases[] = {
        {"empty.mmf", 0, false, "not a SMAF melody"},
        {"text.mmf", 0, false, "not a SMAF melody"},
        {"too_big.mmf", 0, false, "room for 175 KB more"},
        {"fits.mmf", 65536, false, "room for 111 KB more"},
        {"fits.mmf", 0, true, "over 64 KB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        registry_.values["JavaSize"] = c.java;
        start();
        shown_.clear();
        drop(c.file, 0);
        EXPECT_EQ(!slot(1).file.empty(), c.accepted);
        EXPECT_EQ(rowText(0), c.accepted ? "fits" : "Arabesque");
        ASSERT_EQ(shown_.size(), 1u);
        EXPECT_NE(shown_[0].text.find(c.says), std::string::npos) << shown_[0].text;
        EXPECT_EQ(shown_[0].type & MB_ICONERROR, c.accepted ? 0u : UINT(MB_ICONERROR));
    }
}

TEST_F(GuiTest, EscapeCancelsADrag) {
    cfg("CONFIG", "warn", "1");
    start();
    makeFile("tune.mmf", 100);
    ASSERT_TRUE(main().selectFolder(dir_));
    HWND lv = main().ShellLV();
    LVITEMA st{};
    st.stateMask = st.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(lv, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&st));
    SetFocus(lv);
    NMLISTVIEW n{};
    n.hdr = {lv, static_cast<UINT_PTR>(GetDlgCtrlID(lv)), LVN_BEGINDRAG};
    SendMessageA(main().hwnd(), WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
    EXPECT_EQ(GetCapture(), main().hwnd());
    POINT p = rowPoint(2);
    MapWindowPoints(main().Listmel(), main().hwnd(), &p, 1);
    SendMessageA(main().hwnd(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    // The key goes to the window with the focus, the file list.
    SendMessageA(lv, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_NE(GetCapture(), main().hwnd());
    SendMessageA(main().hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    EXPECT_EQ(slot(3).file, "");
    EXPECT_TRUE(shown_.empty());
}

TEST_F(GuiTest, UnreadableDropLeavesTheSlotAndShowsTheError) {
    cfg("CONFIG", "warn", "1");
    start();
    const std::string old = makeFile("old.mmf", 10);
    slot(1).file = old;
    slot(1).size = 10;
    slot(1).customName = "Old";
    const std::string locked = makeFile("locked.mmf", 5000);
    ASSERT_TRUE(main().selectFolder(dir_));
    HANDLE h = CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    drop("locked.mmf", 0);
    CloseHandle(h);
    EXPECT_EQ(slot(1).file, old);
    EXPECT_EQ(slot(1).size, 10);
    EXPECT_EQ(slot(1).customName, "Old");
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_FALSE(shown_[0].text.empty());
    EXPECT_TRUE(shown_[0].type & MB_ICONERROR);
}

TEST_F(GuiTest, DragOverTheTopRowScrollsUpEverySecondEvent) {
    cfg("CONFIG", "warn", "1");
    cfg("FORM", "max", "0");
    cfg("FORM", "height", "500");  // 24 of the 38 rows visible
    start();
    makeFile("tune.mmf", 10);
    ASSERT_TRUE(main().selectFolder(dir_));
    HWND lv = main().ShellLV();
    LVITEMA st{};
    st.stateMask = st.state = LVIS_SELECTED;
    SendMessageA(lv, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&st));
    HWND list = main().Listmel();
    SendMessageA(list, LB_SETTOPINDEX, 10, 0);
    ASSERT_EQ(SendMessageA(list, LB_GETTOPINDEX, 0, 0), 10);
    NMLISTVIEW n{};
    n.hdr = {lv, static_cast<UINT_PTR>(GetDlgCtrlID(lv)), LVN_BEGINDRAG};
    SendMessageA(main().hwnd(), WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
    std::vector<int> tops;
    for (int i = 0; i < 4; ++i) {
        POINT p{20, 6};  // the topmost visible row
        MapWindowPoints(list, main().hwnd(), &p, 1);
        SendMessageA(main().hwnd(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        tops.push_back(static_cast<int>(SendMessageA(list, LB_GETTOPINDEX, 0, 0)));
    }
    ReleaseCapture();
    // The first event sees row 10 but the last drag-over row was 0; then it
    // alternates: scroll, remember, scroll...
    EXPECT_EQ(tops, (std::vector<int>{10, 9, 9, 8}));
}

// ------------------------------------------------------------------ pop-up menu, delete, rename

TEST_F(GuiTest, DeleteItemAndDeleteKeyOnAFileGoneFromDisk) {
    cfg("CONFIG", "warn", "1");
    start();
    slot(2).file = dir_ + "gone.mmf";  // never created
    slot(2).size = 4000;
    slot(2).customName = "Gone";
    main().TabControlChange();
    rightClick(rowPoint(1));
    EXPECT_EQ(selectedRow(), 1);
    ASSERT_EQ(popups_, 1);
    ASSERT_EQ(popupItems_.size(), 6u);
    EXPECT_EQ(popupItems_[1], (std::pair<std::string, bool>{"Delete", false}));
    EXPECT_EQ(popupItems_[0], (std::pair<std::string, bool>{"Rename", true}));
    EXPECT_FALSE(popupItems_[3].second);
    EXPECT_EQ(GetMenuItemID(main().PopupMenu(), 3), static_cast<UINT>(ui::kMenuLegendBoth));
    EXPECT_STREQ(ui::legendCaption(ui::kMenuLegendBoth), "Changed and Renamed");
    // The Delete key does not ask the disk.
    SendMessageA(main().Listmel(), WM_KEYDOWN, VK_DELETE, 0);
    EXPECT_EQ(slot(2).file, "");
    EXPECT_EQ(slot(2).customName, "");
    EXPECT_EQ(slot(2).size, 0);
    EXPECT_EQ(rowText(1), "Harp Concerto");

    // With the file on disk the item is enabled and resets the slot.
    slot(3).file = makeFile("here.mmf", 50);
    slot(3).size = 50;
    rightClick(rowPoint(2));
    EXPECT_TRUE(popupItems_[1].second);
    command(kMenuDelete);
    EXPECT_EQ(slot(3).file, "");
    EXPECT_EQ(panel(main().StatusBar(), 0), "Melodies size: 0 KB [-64 KB]");

    // "Delete" on a slot that is only renamed does nothing; "Default name" clears it.
    slot(4).customName = "Only named";
    main().TabControlChange();
    selectRow(3);
    command(kMenuDelete);
    EXPECT_EQ(slot(4).customName, "Only named");
    command(kMenuDefaultName);
    EXPECT_EQ(slot(4).customName, "");
    EXPECT_EQ(rowText(3), "Jungle");
    selectRow(0);
    EXPECT_EQ(drawnColour(3), GetSysColor(COLOR_WINDOW));
}

TEST_F(GuiTest, RenameDialogTakesTheTypedNameOrFallsBackToTheDefault) {
    cfg("CONFIG", "warn", "1");
    start();
    struct Case {
        const char* typed;
        const char* custom;
        const char* row;
        bool enterKey;
    } cases[] = {
        {"Forest Rain", "Forest Rain", "Forest Rain", false},
        {"Jungle", "", "Jungle", true},
        {"", "", "Jungle", false},
        {"jungle", "jungle", "jungle", true},
    };
    HWND dlg = app_->renameform().hwnd();
    HWND edit = app_->renameform().renameedit();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        selectRow(3);
        const std::string before = rowText(3);
        command(kMenuRename);
        ASSERT_TRUE(IsWindowVisible(dlg));
        EXPECT_FALSE(IsWindowEnabled(main().hwnd()));
        EXPECT_EQ(textOf(edit), before);
        SetWindowTextA(edit, c.typed);
        if (c.enterKey) SendMessageA(edit, WM_KEYDOWN, VK_RETURN, 0);
        else SendMessageA(app_->renameform().Button1(), BM_CLICK, 0, 0);
        EXPECT_FALSE(IsWindowVisible(dlg));
        EXPECT_TRUE(IsWindowEnabled(main().hwnd()));
        EXPECT_EQ(slot(4).customName, c.custom);
        EXPECT_EQ(rowText(3), c.row);
    }
    // Cancel changes nothing.
    selectRow(3);
    command(kMenuRename);
    SetWindowTextA(edit, "Nope");
    SendMessageA(app_->renameform().Button2(), BM_CLICK, 0, 0);
    EXPECT_EQ(slot(4).customName, "jungle");
    EXPECT_TRUE(IsWindowEnabled(main().hwnd()));
}

TEST_F(GuiTest, WithNoRowSelectedTheRowCommandsDoNothing) {
    cfg("CONFIG", "warn", "1");
    start();
    slot(45).file = makeFile("on.mmf", 10);
    slot(45).size = 10;
    selectTab(ui::kTabOther);
    ASSERT_EQ(rows(), 7);
    rightClick(POINT{20, 7 * 13 + 30});  // below the last row
    EXPECT_EQ(selectedRow(), -1);
    EXPECT_EQ(main().check(), 0);
    EXPECT_FALSE(popupItems_.empty());
    EXPECT_FALSE(popupItems_[0].second);  // "Delete" first: Rename and Default name hidden
    SendMessageA(main().Listmel(), WM_KEYDOWN, VK_DELETE, 0);
    SendMessageA(main().hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(main().Listmel()), LBN_DBLCLK),
                 reinterpret_cast<LPARAM>(main().Listmel()));
    EXPECT_FALSE(slot(45).file.empty());
    selectTab(ui::kTabMelodies);
    slot(1).customName = "Kept";
    rightClick(POINT{20, 38 * 13 + 40});
    if (selectedRow() == -1) {
        command(kMenuRename);
        EXPECT_FALSE(IsWindowVisible(app_->renameform().hwnd()));
        command(kMenuDefaultName);
        EXPECT_EQ(slot(1).customName, "Kept");
    }
    EXPECT_TRUE(IsWindowEnabled(main().hwnd()));
    EXPECT_TRUE(shown_.empty());
}

// ------------------------------------------------------------------ size hint

TEST_F(GuiTest, SizeHintShowsKilobytesAndThePathOverReplacedRows) {
    cfg("CONFIG", "warn", "1");
    start();
    const std::string f = makeFile("big.mmf", 120 * 1024 + 5);
    slot(1).file = f;
    slot(1).size = 120 * 1024 + 5;
    HWND list = main().Listmel();
    auto moveTo = [&](POINT p) { SendMessageA(list, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y)); };
    const POINT p = rowPoint(0);
    moveTo(p);
    HWND hint = main().hintWindow();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(textOf(hint), "121 KB " + f);
    RECT r;
    GetWindowRect(hint, &r);
    POINT s = p;
    ClientToScreen(list, &s);
    EXPECT_EQ(r.left, s.x + 16);
    EXPECT_EQ(r.top, s.y);
    EXPECT_EQ(r.bottom, s.y + 16);
    moveTo(p);  // the same position: the same hint stays
    EXPECT_EQ(main().hintWindow(), hint);
    moveTo(rowPoint(1));  // a stock row of size 0: no hint
    EXPECT_EQ(main().hintWindow(), nullptr);
    moveTo(rowPoint(0));
    ASSERT_NE(main().hintWindow(), nullptr);
    SendMessageA(main().hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));  // the window's own pointer move
    EXPECT_EQ(main().hintWindow(), nullptr);
}

// ------------------------------------------------------------------ previews

struct RecordingPlayer : ui::Player {
    std::vector<std::string>* played;
    bool ready = true;
    explicit RecordingPlayer(std::vector<std::string>* p) : played(p) {}
    void loadEngine(const std::string&) override {}
    void unloadEngine() override {}
    bool play(const std::string& path) override {
        played->push_back(path);
        return true;
    }
    void stop() override {}
    bool playing() const override { return false; }
    bool engineReady() const override { return ready; }
};

TEST_F(GuiTest, PreviewsFollowAutoPlayAndTheSlotsSound) {
    cfg("CONFIG", "warn", "1");
    cfg("CONFIG", "dir", dir_.c_str());
    const std::string a = makeFile("a.mmf", 1000);
    std::vector<std::string> played;
    int extractions = 0;
    player_ = std::make_unique<RecordingPlayer>(&played);
    chooseDump_ = [&](HWND) {
        ++extractions;
        return std::string{};  // the dialog cancelled
    };
    start();
    HWND lv = main().ShellLV();
    auto clickEntry = [&](UINT code) {
        LVITEMA st{};
        st.stateMask = st.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(lv, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&st));
        NMITEMACTIVATE n{};
        n.hdr = {lv, static_cast<UINT_PTR>(GetDlgCtrlID(lv)), code};
        n.iItem = 0;
        SendMessageA(main().hwnd(), WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
    };
    // "Auto play" on (the default): selecting and clicking play, twice each.
    clickEntry(NM_CLICK);
    EXPECT_EQ(played, (std::vector<std::string>{a, a, a, a}));
    // Re-reading the folder after a drag plays nothing.
    played.clear();
    main().rereadFolder();
    EXPECT_TRUE(played.empty());
    // "Auto play" off: only a double click plays.
    SendMessageA(settings().checkBox(4), BM_CLICK, 0, 0);
    ASSERT_FALSE(settings().autoplay());
    LVITEMA none{};
    none.stateMask = LVIS_SELECTED;
    SendMessageA(lv, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    clickEntry(NM_CLICK);
    EXPECT_TRUE(played.empty());
    clickEntry(NM_DBLCLK);
    EXPECT_EQ(played, (std::vector<std::string>{a, a}));

    // A double click on a stock row with no FWMEL yet asks for a dump first
    // (here the dialog is cancelled: nothing to play); a replaced row plays
    // its own file and asks for nothing.
    played.clear();
    auto dblclickRow = [&](int row) {
        selectRow(row);
        SendMessageA(main().hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(main().Listmel()), LBN_DBLCLK),
                     reinterpret_cast<LPARAM>(main().Listmel()));
    };
    dblclickRow(0);
    EXPECT_EQ(extractions, 1);
    EXPECT_TRUE(played.empty());
    slot(2).file = a;
    dblclickRow(1);
    EXPECT_EQ(played, (std::vector<std::string>{a, a}));
    EXPECT_EQ(extractions, 1);
    // With FWMEL present the stock melody of the slot plays.
    CreateDirectoryA((dir_ + "FWMEL").c_str(), nullptr);
    makeFile("FWMEL\\Jesu Joy of Man's Desiring.mmf", 1000);
    played.clear();
    dblclickRow(2);
    EXPECT_EQ(extractions, 1);
    EXPECT_EQ(played, (std::vector<std::string>{dir_ + "FWMEL\\Jesu Joy of Man's Desiring.mmf",
                                                dir_ + "FWMEL\\Jesu Joy of Man's Desiring.mmf"}));
}

// A song dragged onto a row is converted for the slot into the converted
// folder beside the program, and the slot plays that; one that does not
// convert is refused with its reason. "Auto play" plays a picked song
// converted the same way.
TEST_F(GuiTest, DroppedSongsAreConvertedAndPreviewedAsThePhoneWillPlayThem) {
    cfg("CONFIG", "warn", "1");
    cfg("CONFIG", "autoplay", "0");  // picking a file to drag plays nothing
    const melodies::testing::SongBytes song = melodies::testing::midiSong(64);
    for (const char* name : {"My_Song.mid", "Broken.mid"}) {
        FILE* f = std::fopen((dir_ + name).c_str(), "wb");
        std::fwrite(song.data(), 1, std::string(name) == "Broken.mid" ? 30 : song.size(), f);
        std::fclose(f);
    }
    std::vector<std::string> played;
    player_ = std::make_unique<RecordingPlayer>(&played);
    start();

    drop("My_Song.mid", 2);
    const std::string kept = dir_ + "converted\\My_Song.mmf";
    EXPECT_EQ(slot(3).file, kept);
    EXPECT_EQ(slot(3).customName, "My Song");
    EXPECT_EQ(rowText(2), "My Song");
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExA(kept.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(slot(3).size, static_cast<std::int32_t>(data.nFileSizeLow));
    EXPECT_LE(data.nFileSizeLow, 65536u);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_NE(shown_[0].text.find(kept), std::string::npos) << shown_[0].text;
    EXPECT_NE(shown_[0].text.find("MIDI: kept"), std::string::npos) << shown_[0].text;
    EXPECT_TRUE(shown_[0].type & MB_ICONINFORMATION);
    // The window takes input again, and the status line counts the melody.
    EXPECT_TRUE(IsWindowEnabled(main().hwnd()));
    EXPECT_EQ(panel(main().StatusBar(), 0), "Melodies size: 64 KB [0 KB]");

    shown_.clear();
    drop("Broken.mid", 0);
    EXPECT_EQ(slot(1).file, "");
    EXPECT_EQ(rowText(0), "Arabesque");
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_NE(shown_[0].text.find("Broken.mid"), std::string::npos) << shown_[0].text;
    EXPECT_TRUE(shown_[0].type & MB_ICONERROR);
    EXPECT_TRUE(IsWindowEnabled(main().hwnd()));

    // A double click on the row plays the converted melody; picking the
    // song in the file list ("Auto play" is on) plays its conversion.
    played.clear();
    selectRow(2);
    SendMessageA(main().hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(main().Listmel()), LBN_DBLCLK),
                 reinterpret_cast<LPARAM>(main().Listmel()));
    EXPECT_EQ(played, (std::vector<std::string>{kept, kept}));
    played.clear();
    SendMessageA(settings().checkBox(4), BM_CLICK, 0, 0);
    ASSERT_TRUE(settings().autoplay());
    HWND lv = main().ShellLV();
    auto pick = [lv](const wchar_t* name) {
        LVFINDINFOW find{};
        find.flags = LVFI_STRING;
        find.psz = name;
        const int item = static_cast<int>(SendMessageW(lv, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
        LVITEMA none{};
        none.stateMask = LVIS_SELECTED;
        SendMessageA(lv, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
        LVITEMA st{};
        st.stateMask = st.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(lv, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&st));
        return item;
    };
    shown_.clear();
    ASSERT_GE(pick(L"My_Song.mid"), 0);
    const std::string scratch = dir_ + "converted\\preview.tmp";
    EXPECT_EQ(played, (std::vector<std::string>{scratch, scratch}));
    EXPECT_TRUE(shown_.empty());
    // A song that does not convert plays nothing and says why.
    played.clear();
    ASSERT_GE(pick(L"Broken.mid"), 0);
    EXPECT_TRUE(played.empty());
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_NE(shown_[0].text.find("Broken.mid"), std::string::npos) << shown_[0].text;
    EXPECT_TRUE(shown_[0].type & MB_ICONERROR);
}

// ------------------------------------------------------------------ "Flash!" and the patch

// "Flash!" goes through the one workspace: the settings window's options of
// the moment pick the port, speed and firmware; the tables and the melody
// image are handed over at their addresses; a refused run is said in the
// main window.
TEST_F(GuiTest, FlashHandsTheWorkspacesFilesToTheFlasher) {
    startWithTuneOnFirstSlot();
    const stock::FirmwareProfile& fw = *stock::profile(1);
    SendMessageA(settings().radio(2, 1), BM_CLICK, 0, 0);  // 460800, not yet in cfg.ini

    struct Case {
        bool accept;
        std::size_t files;
        bool told;
    } cases[] = {{true, 3, false}, {false, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accept);
        flasher_.accept = c.accept;
        flasher_.inits.clear();
        flasher_.files.clear();
        shown_.clear();
        SendMessageA(main().hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(main().flashbutton()), BN_CLICKED),
                     reinterpret_cast<LPARAM>(main().flashbutton()));
        ASSERT_EQ(flasher_.inits.size(), 1u);
        EXPECT_EQ(flasher_.inits[0], (melodies::FlashRun{3, 3, true, true, false}));
        ASSERT_EQ(flasher_.files.size(), c.files);
        if (c.files) {
            EXPECT_EQ(flasher_.files[0], (std::pair<std::string, std::string>{dir_ + fw.slotTableFile, "0x16D0000"}));
            EXPECT_EQ(flasher_.files[1], (std::pair<std::string, std::string>{dir_ + fw.nameTableFile, "0x13F0000"}));
            EXPECT_EQ(flasher_.files[2].first, dir_ + "melodies.bin");
            EXPECT_EQ(flasher_.files[2].second, "0x17F0000");
        }
        EXPECT_TRUE(IsWindowEnabled(main().flashbutton()));
        ASSERT_EQ(shown_.size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_NE(shown_[0].text.find("Nothing was written"), std::string::npos) << shown_[0].text;
        }
    }

    // The patch asks first; "No" writes nothing, "Yes" writes the one file.
    flasher_.accept = true;
    for (int answer : {IDNO, IDYES}) {
        answer_ = answer;
        flasher_.inits.clear();
        flasher_.files.clear();
        shown_.clear();
        command(ui::kMenuPatch);
        ASSERT_FALSE(shown_.empty());
        EXPECT_NE(shown_[0].text.find("0x1140000"), std::string::npos) << shown_[0].text;
        EXPECT_EQ(shown_[0].type & MB_YESNO, UINT(MB_YESNO));
        EXPECT_EQ(flasher_.files.size(), answer == IDYES ? 1u : 0u);
    }
    ASSERT_EQ(flasher_.files.size(), 1u);
    EXPECT_EQ(flasher_.files[0], (std::pair<std::string, std::string>{dir_ + fw.patchFile, "0x1140000"}));
}

// ------------------------------------------------------------------ settings, warning, about

TEST_F(GuiTest, FirstRunShowsTheWarningThenTheSettings) {
    start();  // no cfg.ini at all
    EXPECT_TRUE(IsWindowVisible(app_->warnform().hwnd()));
    EXPECT_FALSE(IsWindowEnabled(main().hwnd()));
    // Defaults in the settings: C100XEDA2, port 1, 115200, only "Auto play".
    EXPECT_EQ(settings().fw(), 0);
    EXPECT_EQ(settings().cp(), 0);
    EXPECT_EQ(settings().cs(), 0);
    EXPECT_TRUE(settings().autoplay());
    EXPECT_FALSE(settings().nupmel() || settings().savemelcb() || settings().rflcb() || settings().downx());

    SendMessageA(app_->warnform().closebut(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageA(app_->warnform().closebut(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_FALSE(IsWindowVisible(app_->warnform().hwnd()));
    EXPECT_EQ(cfgValue("CONFIG", "warn"), "0");
    EXPECT_TRUE(IsWindowVisible(settings().hwnd()));
    EXPECT_FALSE(IsWindowEnabled(main().hwnd()));
    EXPECT_FALSE(cfgHas("CONFIG", "FW"));

    SendMessageA(settings().hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindowVisible(settings().hwnd()));
    EXPECT_TRUE(IsWindowEnabled(main().hwnd()));
    struct Key {
        const char* key;
        const char* value;
    } keys[] = {{"FW", "0"},    {"COM", "0"}, {"COMSPD", "0"}, {"SAVEMEL", "0"},
                {"RUSFL", "0"}, {"NUPMEL", "0"}, {"DX", "0"},   {"autoplay", "1"}};
    for (const auto& k : keys) EXPECT_EQ(cfgValue("CONFIG", k.key), k.value) << k.key;
}

TEST_F(GuiTest, WarningAgainUntilDontShowIsTicked) {
    cfg("CONFIG", "warn", "0");
    start();
    ASSERT_TRUE(IsWindowVisible(app_->warnform().hwnd()));
    SendMessageA(app_->warnform().noshowcb(), BM_SETCHECK, BST_CHECKED, 0);
    SendMessageA(app_->warnform().closebut(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageA(app_->warnform().closebut(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    // cfg.ini existed: straight back to the main window.
    EXPECT_FALSE(IsWindowVisible(app_->warnform().hwnd()));
    EXPECT_FALSE(IsWindowVisible(settings().hwnd()));
    EXPECT_TRUE(IsWindowEnabled(main().hwnd()));
    EXPECT_EQ(cfgValue("CONFIG", "warn"), "1");
}

TEST_F(GuiTest, SettingsKeysAreWrittenOnEveryWayOfClosing) {
    cfg("CONFIG", "warn", "1");
    cfg("CONFIG", "FW", "7");      // outside the choices
    cfg("CONFIG", "COM", "3");
    cfg("CONFIG", "COMSPD", "-1");
    cfg("CONFIG", "DX", "1");
    start();
    EXPECT_EQ(settings().fw(), 0);
    EXPECT_EQ(settings().cp(), 3);
    EXPECT_EQ(settings().cs(), 0);
    EXPECT_FALSE(IsWindowEnabled(settings().checkBox(2)));  // "Russian flasher" tied to download.exe
    enum Way { Button, Escape, TitleBar };
    struct Case {
        Way way;
        int fw;
        bool savemel;
    } cases[] = {{Button, 1, true}, {Escape, 2, false}, {TitleBar, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        command(ui::kMenuSettings);
        ASSERT_TRUE(IsWindowVisible(settings().hwnd()));
        EXPECT_FALSE(IsWindowEnabled(main().hwnd()));
        SendMessageA(settings().radio(0, c.fw), BM_CLICK, 0, 0);
        if (settings().savemelcb() != c.savemel) SendMessageA(settings().checkBox(1), BM_CLICK, 0, 0);
        switch (c.way) {
        case Button: SendMessageA(settings().Button1(), BM_CLICK, 0, 0); break;
        case Escape:
            SetFocus(settings().checkBox(4));
            PostMessageA(settings().checkBox(4), WM_KEYDOWN, VK_ESCAPE, 0);
            pump(50);
            break;
        case TitleBar: SendMessageA(settings().hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0); break;
        }
        EXPECT_FALSE(IsWindowVisible(settings().hwnd()));
        EXPECT_TRUE(IsWindowEnabled(main().hwnd()));
        EXPECT_EQ(cfgValue("CONFIG", "FW"), std::to_string(c.fw));
        EXPECT_EQ(cfgValue("CONFIG", "SAVEMEL"), c.savemel ? "1" : "0");
        EXPECT_EQ(cfgValue("CONFIG", "COM"), "3");
        EXPECT_EQ(cfgValue("CONFIG", "COMSPD"), "0");
        EXPECT_EQ(cfgValue("CONFIG", "DX"), "1");
        EXPECT_EQ(cfgValue("CONFIG", "autoplay"), "1");
    }
    // Unticking "Flash using download.exe" frees "Russian flasher" at once.
    SendMessageA(settings().checkBox(3), BM_CLICK, 0, 0);
    EXPECT_TRUE(IsWindowEnabled(settings().checkBox(2)));
    SendMessageA(settings().checkBox(3), BM_CLICK, 0, 0);
    EXPECT_FALSE(IsWindowEnabled(settings().checkBox(2)));
}

TEST_F(GuiTest, OnlyRegisteredPortsCanBeChosen) {
    cfg("CONFIG", "warn", "1");
    cfg("CONFIG", "COM", "4");
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, serialKey_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    struct Value {
        const char* name;
        const char* text;
    } values[] = {{"\\Device\\Serial0", "COM1"}, {"\\Device\\Serial2", "COM3"}, {"\\Device\\Serial11", "COM12"},
                  {"\\Device\\Usb0", "COM10"}};
    for (const auto& v : values)
        RegSetValueExA(key, v.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.text),
                       static_cast<DWORD>(strlen(v.text) + 1));
    RegCloseKey(key);
    start();
    command(ui::kMenuSettings);
    const bool expected[6] = {true, false, true, false, false, false};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(IsWindowEnabled(settings().radio(1, i)) != 0, expected[i]) << i + 1;
    EXPECT_EQ(settings().cp(), 4);  // the stored choice stays, disabled or not
    SendMessageA(settings().Button1(), BM_CLICK, 0, 0);
}

// Beside the six buttons, a list of every registered port: COM7 and above
// too, friendly names where Windows has them, the stored port kept when it
// is not there. cfg.ini keeps the number minus one.
TEST_F(GuiTest, EveryRegisteredPortCanBeChosenInTheList) {
    cfg("CONFIG", "warn", "1");
    cfg("CONFIG", "COM", "13");  // COM14, not connected now
    registerPorts({{"\\Device\\Serial0", "COM1"},
                   {"\\Device\\Serial2", "COM3"},
                   {"\\Device\\Serial11", "COM12"},
                   {"\\Device\\Usb0", "COM10"}});
    friendlyPorts_ = {{12, "USB Serial Port (COM12)"}, {3, "Communications Port"}};
    start();
    EXPECT_EQ(settings().cp(), 13);
    command(ui::kMenuSettings);
    HWND list = settings().portList();
    auto item = [&](LRESULT i) {
        char t[128] = "";
        SendMessageA(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t));
        return std::string(t);
    };
    auto chosen = [&] { return item(SendMessageA(list, CB_GETCURSEL, 0, 0)); };
    const std::vector<std::string> expected = {"COM1", "Communications Port (COM3)", "COM10", "USB Serial Port (COM12)",
                                               "COM14 (not connected)"};
    ASSERT_EQ(SendMessageA(list, CB_GETCOUNT, 0, 0), static_cast<LRESULT>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(item(static_cast<LRESULT>(i)), expected[i]);
    EXPECT_EQ(chosen(), "COM14 (not connected)");
    EXPECT_TRUE(IsWindowEnabled(list));

    struct Step {
        int listItem;  // -1: click button `button` instead
        int button;
        int cp;
        const char* listShows;
    } steps[] = {
        {3, 0, 11, "USB Serial Port (COM12)"},  // COM12 from the list: no button stays checked
        {-1, 2, 2, "Communications Port (COM3)"},  // button 3: the list follows
        {0, 0, 0, "COM1"},                      // COM1 from the list: its button is checked
        {3, 0, 11, "USB Serial Port (COM12)"},
    };
    for (const auto& st : steps) {
        if (st.listItem >= 0) {
            SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(st.listItem), 0);
            SendMessageA(settings().hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(list));
        } else {
            SendMessageA(settings().radio(1, st.button), BM_CLICK, 0, 0);
        }
        EXPECT_EQ(settings().cp(), st.cp) << st.listShows;
        EXPECT_EQ(chosen(), st.listShows);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(SendMessageA(settings().radio(1, i), BM_GETCHECK, 0, 0) == BST_CHECKED, i == st.cp)
                << st.listShows << " button " << i + 1;
    }
    SendMessageA(settings().Button1(), BM_CLICK, 0, 0);
    EXPECT_EQ(cfgValue("CONFIG", "COM"), "11");

    // The next start offers COM12 as chosen, and hands it to the flasher.
    start();
    EXPECT_EQ(settings().cp(), 11);
    EXPECT_EQ(settings().options().comPort, 11);
    command(ui::kMenuSettings);
    list = settings().portList();  // the new window's
    EXPECT_EQ(chosen(), "USB Serial Port (COM12)");
    SendMessageA(settings().Button1(), BM_CLICK, 0, 0);
}

// "Record the serial traffic of the next flash": the flasher is asked to
// record that one run, and the setting clears itself afterwards.
TEST_F(GuiTest, RecordingTheTrafficIsForTheNextFlashOnly) {
    cfg("CONFIG", "warn", "1");
    cfg("CONFIG", "FW", "1");
    cfg("CONFIG", "TRACE", "1");
    const stock::FirmwareProfile& fw = *stock::profile(1);
    makeSectorImages(fw.index);
    start();
    EXPECT_TRUE(settings().tracecb());
    flasher_.accept = true;
    for (bool expected : {true, false}) {
        flasher_.inits.clear();
        SendMessageA(main().hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(main().flashbutton()), BN_CLICKED),
                     reinterpret_cast<LPARAM>(main().flashbutton()));
        ASSERT_EQ(flasher_.inits.size(), 1u);
        EXPECT_EQ(flasher_.inits[0].trace, expected);
        EXPECT_FALSE(settings().tracecb());
        EXPECT_EQ(cfgValue("CONFIG", "TRACE"), "0");
    }
}

TEST_F(GuiTest, NoSerialPortsLeaveAllButtonsDisabled) {
    cfg("CONFIG", "warn", "1");
    start();
    command(ui::kMenuSettings);
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(IsWindowEnabled(settings().radio(1, i))) << i + 1;
    EXPECT_TRUE(IsWindowVisible(settings().hwnd()));
    SendMessageA(settings().Button1(), BM_CLICK, 0, 0);
}

TEST_F(GuiTest, AboutDisablesTheMainWindowUntilOk) {
    cfg("CONFIG", "warn", "1");
    start();
    command(ui::kMenuAbout);
    EXPECT_TRUE(IsWindowVisible(app_->aboutbox().hwnd()));
    EXPECT_FALSE(IsWindowEnabled(main().hwnd()));
    SendMessageA(app_->aboutbox().OKButton(), BM_CLICK, 0, 0);
    EXPECT_FALSE(IsWindowVisible(app_->aboutbox().hwnd()));
    EXPECT_TRUE(IsWindowEnabled(main().hwnd()));
}

// ------------------------------------------------------------------ window size and close

TEST_F(GuiTest, CloseWhileMaximizedKeepsTheOldSize) {
    cfg("CONFIG", "warn", "1");
    cfg("FORM", "width", "640");
    cfg("FORM", "height", "480");
    cfg("FORM", "max", "1");
    start();
    pump(400);  // timermaximize fires once, 100 ms after start-up
    EXPECT_TRUE(IsZoomed(main().hwnd()));
    SendMessageA(main().hwnd(), WM_CLOSE, 0, 0);
    EXPECT_EQ(cfgValue("FORM", "width"), "640");
    EXPECT_EQ(cfgValue("FORM", "height"), "480");
    EXPECT_EQ(cfgValue("FORM", "max"), "1");
    EXPECT_EQ(cfgValue("CONFIG", "width"), "194");
    EXPECT_EQ(melIni_.read("MEL", "1"), "");  // the catalogue was saved
}

TEST_F(GuiTest, CloseWritesTheSizeWhenNotMaximized) {
    cfg("CONFIG", "warn", "1");
    cfg("FORM", "max", "0");
    cfg("CONFIG", "dir", dir_.c_str());
    start();
    SetWindowPos(main().hwnd(), nullptr, 0, 0, 750, 550, SWP_NOMOVE | SWP_NOZORDER);
    pump(20);
    EXPECT_FALSE(IsZoomed(main().hwnd()));
    SendMessageA(main().hwnd(), WM_CLOSE, 0, 0);
    EXPECT_EQ(cfgValue("FORM", "width"), "750");
    EXPECT_EQ(cfgValue("FORM", "height"), "550");
    EXPECT_EQ(cfgValue("FORM", "max"), "0");
    EXPECT_EQ(cfgValue("CONFIG", "dir"), dir_);
    EXPECT_TRUE(app_->closed());
}

// ------------------------------------------------------------------ texts, names, task bar

std::wstring wideText(HWND w) {
    std::wstring t(static_cast<std::size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
    t.resize(static_cast<std::size_t>(GetWindowTextW(w, t.data(), static_cast<int>(t.size()))));
    return t;
}

// The text's extent in the control's own font: widest line, all lines.
SIZE extentIn(HWND w, const std::wstring& text) {
    const ui::WindowDC dc(w);
    const ui::Selected font(dc.get(), reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0)));
    RECT r{0, 0, 0, 0};
    DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_NOPREFIX);
    return {r.right, r.bottom};
}

// EnumChildWindows's callback (a WINAPI function, which no lambda is in a
// 32-bit build): every window into the vector at list.
BOOL CALLBACK collectWindow(HWND w, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
    return TRUE;
}

// Every control of every window shows its text whole: measured in its own
// font against its own rectangle (with what the control draws beside the
// text), whatever fonts this system has.
TEST_F(GuiTest, EveryTextFitsItsControl) {
    start(false);  // the first-run warning is due: its text counts too
    std::vector<std::string> checked;
    for (HWND form : {main().hwnd(), settings().hwnd(), app_->aboutbox().hwnd(), app_->renameform().hwnd(),
                      app_->warnform().hwnd()}) {
        std::vector<HWND> controls;
        EnumChildWindows(form, collectWindow, reinterpret_cast<LPARAM>(&controls));
        for (HWND c : controls) {
            const std::wstring text = wideText(c);
            const LONG style = GetWindowLongW(c, GWL_STYLE);
            if (text.empty() || !(style & WS_VISIBLE)) continue;
            const std::string cls = className(c);
            const std::string what = textOf(form) + " / " + textOf(c);
            RECT client;
            GetClientRect(c, &client);
            const SIZE t = extentIn(c, text);
            if (lstrcmpiA(cls.c_str(), "Edit") == 0 && (style & ES_MULTILINE)) {
                // No line wraps, and the last line lies inside the text area.
                RECT format;
                SendMessageW(c, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
                const int lines = static_cast<int>(std::count(text.begin(), text.end(), L'\n')) + 1;
                EXPECT_EQ(SendMessageW(c, EM_GETLINECOUNT, 0, 0), lines) << what;
                const LRESULT pos = SendMessageW(c, EM_POSFROMCHAR, text.size() - 1, 0);
                const SIZE last = extentIn(c, text.substr(text.rfind(L'\n') + 1));
                EXPECT_LE(static_cast<short>(HIWORD(pos)) + last.cy, format.bottom) << what;
                EXPECT_LE(t.cx, format.right - format.left) << what;
            } else if (lstrcmpiA(cls.c_str(), "Button") == 0) {
                const LONG type = style & BS_TYPEMASK;
                const bool mark = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                                  type == BS_AUTORADIOBUTTON;
                const int beside = type == BS_GROUPBOX ? 16 : mark ? 13 + 4 : 6;
                EXPECT_LE(t.cx + beside, client.right) << what;
                if (type != BS_GROUPBOX) {
                    EXPECT_LE(t.cy, client.bottom) << what;
                }
            } else if (lstrcmpiA(cls.c_str(), "Static") == 0 || lstrcmpiA(cls.c_str(), "TSpeedButton") == 0) {
                EXPECT_LE(t.cx, client.right) << what;
                EXPECT_LE(t.cy, client.bottom) << what;
            } else if (lstrcmpiA(cls.c_str(), "Edit") == 0) {
                EXPECT_LE(t.cy, client.bottom) << what;
            } else {
                continue;
            }
            checked.push_back(what);
        }
    }
    // The windows' texts were all looked at, the first-run warning's
    // closing line (the code to dial) and the settings' labels among them.
    EXPECT_GE(checked.size(), 20u);
    // The tabs, the status bar's panels and the legend: their controls
    // size them from the text, so only their height can cut them.
    HWND tab = main().TabControl();
    for (int i = 0; i < 4; ++i) {
        RECT r;
        SendMessageA(tab, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
        EXPECT_GE(r.bottom - r.top, 11) << i;
    }
    HWND status = main().StatusBar();
    for (int i = 0; i < 2; ++i) {
        RECT r;
        SendMessageA(status, SB_GETRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
        char t[256] = "";
        SendMessageA(status, SB_GETTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t));
        std::wstring w(t, t + lstrlenA(t));
        EXPECT_LE(extentIn(status, w).cx, r.right - r.left) << t;
    }
}

// Names are taken as Unicode and kept in code page 1251, whatever the
// system's ANSI code page: typed Cyrillic reaches the catalogue (and so
// mel.ini and the phone) as the bytes a Russian system would write.
TEST_F(GuiTest, RenameTakesCyrillicWhateverTheCodePage) {
    cfg("CONFIG", "warn", "1");
    start();
    selectRow(1);
    command(kMenuRename);
    HWND edit = app_->renameform().renameedit();
    ASSERT_TRUE(IsWindowVisible(app_->renameform().hwnd()));
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    // Typed through the program's own message loop, as a keyboard would.
    for (wchar_t ch : std::wstring(L"Ёжик в тумане"))
        PostMessageW(edit, WM_CHAR, ch, 1);
    pump(50);
    EXPECT_EQ(wideText(edit), L"Ёжик в тумане");
    SendMessageA(app_->renameform().Button1(), BM_CLICK, 0, 0);
    EXPECT_EQ(slot(2).customName, "\xA8\xE6\xE8\xEA \xE2 \xF2\xF3\xEC\xE0\xED\xE5");
    EXPECT_EQ(rowTextW(1), L"Ёжик в тумане");
    // Back into the dialog the same way.
    command(kMenuRename);
    EXPECT_EQ(wideText(edit), L"Ёжик в тумане");
    SendMessageA(app_->renameform().Button2(), BM_CLICK, 0, 0);
    // Cyrillic needs no word; a character code page 1251 lacks becomes "?",
    // and the owner is shown what the phone will display first: "No" goes
    // back to the edit field, "Yes" takes the name.
    EXPECT_TRUE(shown_.empty());
    command(kMenuRename);
    SetWindowTextW(edit, L"Café 日本");
    answer_ = IDNO;
    SendMessageA(app_->renameform().Button1(), BM_CLICK, 0, 0);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].type & MB_YESNO, UINT(MB_YESNO));
    EXPECT_NE(shown_[0].text.find("It will show:\n\n    Caf? ??"), std::string::npos) << shown_[0].text;
    EXPECT_NE(shown_[0].text.find("\"Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\""), std::string::npos) << shown_[0].text;
    EXPECT_TRUE(IsWindowVisible(app_->renameform().hwnd()));
    EXPECT_EQ(slot(2).customName, "\xA8\xE6\xE8\xEA \xE2 \xF2\xF3\xEC\xE0\xED\xE5");
    answer_ = IDYES;
    SendMessageA(app_->renameform().Button1(), BM_CLICK, 0, 0);
    EXPECT_FALSE(IsWindowVisible(app_->renameform().hwnd()));
    EXPECT_EQ(slot(2).customName, "Caf? ??");
}

TEST_F(GuiTest, NamesOfAnyLengthDraw) {
    cfg("CONFIG", "warn", "1");
    start();
    for (std::size_t length : {10u, 1023u, 1024u, 5000u}) {
        slot(1).customName = std::string(length, 'W');
        selectTab(0);
        EXPECT_GT(drawnTextPixels(0), 20) << length;
    }
}

TEST_F(GuiTest, FileListSizesRoundUpAsTheHintDoes) {
    cfg("CONFIG", "warn", "1");
    makeFile("a.mmf", 1023);
    makeFile("b.mmf", 2047);
    makeFile("c.mmf", 120 * 1024 + 5);
    cfg("CONFIG", "dir", dir_.c_str());
    start();
    HWND lv = main().ShellLV();
    std::vector<std::string> sizes;
    for (int i = 0; i < 3; ++i) {
        char t[64] = "";
        LVITEMA it{};
        it.iSubItem = 1;
        it.pszText = t;
        it.cchTextMax = sizeof t;
        SendMessageA(lv, LVM_GETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
        sizes.push_back(t);
    }
    EXPECT_EQ(sizes, (std::vector<std::string>{"1 KB", "2 KB", "121 KB"}));
}

// A double click on a stock slot with no FWMEL: the extraction runs, and
// then the preview that was asked for plays.
TEST_F(GuiTest, ExtractionThenPlaysTheStockMelodyAskedFor) {
    cfg("CONFIG", "warn", "1");
    std::vector<std::string> played;
    player_ = std::make_unique<RecordingPlayer>(&played);
    chooseDump_ = [this](HWND) {
        CreateDirectoryA((dir_ + "FWMEL").c_str(), nullptr);
        makeFile("FWMEL\\Harp Concerto.mmf", 1000);
        return std::string{};
    };
    start();
    selectRow(1);
    SendMessageA(main().hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(main().Listmel()), LBN_DBLCLK),
                 reinterpret_cast<LPARAM>(main().Listmel()));
    EXPECT_EQ(played, (std::vector<std::string>{dir_ + "FWMEL\\Harp Concerto.mmf", dir_ + "FWMEL\\Harp Concerto.mmf"}));
}

// The task bar shows the application title: the title window is the one
// top-level window a task bar lists (shown, unowned, not a tool window),
// and the main window belongs to it.
TEST_F(GuiTest, TaskBarShowsTheApplicationTitle) {
    cfg("CONFIG", "warn", "1");
    start();
    HWND title = app_->application();
    EXPECT_EQ(textOf(title), "SGH-C100 TW [Qx]");
    EXPECT_TRUE(GetWindowLongA(title, GWL_STYLE) & WS_VISIBLE);
    EXPECT_FALSE(GetWindowLongA(title, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_EQ(GetWindow(title, GW_OWNER), nullptr);
    EXPECT_EQ(GetWindow(main().hwnd(), GW_OWNER), title);
    EXPECT_FALSE(GetWindowLongA(main().hwnd(), GWL_EXSTYLE) & WS_EX_APPWINDOW);
    // Minimizing goes through the title window; restoring brings the main
    // window back.
    SendMessageA(main().hwnd(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    pump(50);
    EXPECT_TRUE(IsIconic(title));
    EXPECT_FALSE(IsWindowVisible(main().hwnd()));
    SendMessageA(title, WM_SYSCOMMAND, SC_RESTORE, 0);
    pump(50);
    EXPECT_FALSE(IsIconic(title));
    EXPECT_TRUE(IsWindowVisible(main().hwnd()));
}

// ------------------------------------------------------------------ Unicode names

// A file whose name the ANSI code page cannot write is listed by its own
// name, dropped, flashed from, and remembered in mel.ini in a form other
// programs read (the name itself or its short name), which the next start
// turns back into the long name.
TEST_F(GuiTest, UnicodeFileNamesAreListedDroppedFlashedAndRemembered) {
    cfg("CONFIG", "warn", "1");
    cfg("CONFIG", "FW", "1");
    cfg("CONFIG", "dir", dir_.c_str());
    const stock::FirmwareProfile& fw = *stock::profile(1);
    makeSectorImages(fw.index);
    const std::string name = "\xD0\x9C\xD0\xB5\xD0\xBB\xD0\xBE\xD0\xB4\xD0\xB8\xD1\x8F.mmf";  // Мелодия.mmf
    const std::string path = dir_ + name;
    smafwriter::Melody tune;
    tune.notes = {{0, 200, 60, 100, 0}, {200, 200, 64, 100, 0}};
    const auto bytes = smafwriter::build(tune, 3000);
    {
        const HANDLE h = CreateFileW(ui::wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
        CloseHandle(h);
    }
    std::vector<std::string> played;
    player_ = std::make_unique<RecordingPlayer>(&played);
    start();
    // Listed by its own name, and a click previews it by that name.
    HWND lv = main().ShellLV();
    wchar_t text[64] = L"";
    LVITEMW it{};
    it.pszText = text;
    it.cchTextMax = 64;
    const std::wstring wname = ui::wide(name);
    LVFINDINFOW find{};
    find.flags = LVFI_STRING;
    find.psz = wname.c_str();
    const int item = static_cast<int>(SendMessageW(lv, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
    ASSERT_GE(item, 0);
    SendMessageW(lv, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
    EXPECT_EQ(std::wstring(text), L"Мелодия.mmf");
    LVITEMA st{};
    st.stateMask = st.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(lv, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&st));
    EXPECT_EQ(played, (std::vector<std::string>{path, path}));

    // Dropped: the slot takes the path and the name, the name in code page 1251.
    drop(name, 0);
    EXPECT_TRUE(shown_.empty()) << (shown_.empty() ? "" : shown_[0].text);
    EXPECT_EQ(slot(1).file, path);
    EXPECT_EQ(slot(1).size, 3000);
    EXPECT_EQ(slot(1).customName, "\xCC\xE5\xEB\xEE\xE4\xE8\xFF");
    EXPECT_EQ(rowTextW(0), L"Мелодия");

    // A file name the phone cannot show all of: the drop says what it will show.
    {
        const HANDLE h = CreateFileW(ui::wide(dir_ + "Caf\xC3\xA9.mmf").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                     nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
        CloseHandle(h);
    }
    main().rereadFolder();
    drop("Caf\xC3\xA9.mmf", 1);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_NE(shown_[0].text.find("It will show the name as \"Caf?\""), std::string::npos) << shown_[0].text;
    EXPECT_EQ(slot(2).customName, "Caf?");
    // Slot 2 back to stock, so the image below holds the one melody.
    shown_.clear();
    selectRow(1);
    SendMessageA(main().Listmel(), WM_KEYDOWN, VK_DELETE, 0);
    ASSERT_FALSE(slot(2).changed());
    EXPECT_EQ(slot(1).file, path);

    // Flashed: the image holds the name and the file's bytes.
    SendMessageA(main().hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(main().flashbutton()), BN_CLICKED),
                 reinterpret_cast<LPARAM>(main().flashbutton()));
    ASSERT_EQ(flasher_.files.size(), 3u);
    std::vector<char> image(10000);
    FILE* f = std::fopen((dir_ + "melodies.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    image.resize(std::fread(image.data(), 1, image.size(), f));
    std::fclose(f);
    ASSERT_EQ(image.size(), 8u + bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.begin() + 8,
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));

    // mel.ini keeps a path other programs read: the name where the code page
    // writes it, else the short name; either finds the file again.
    ws().close();
    const std::string kept = melIni_.read("MEL", "1").value_or("");
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.find('?'), std::string::npos) << kept;
    EXPECT_NE(GetFileAttributesA(kept.c_str()), INVALID_FILE_ATTRIBUTES) << kept;
    start();
    EXPECT_EQ(slot(1).file, path);
    EXPECT_EQ(rowTextW(0), L"Мелодия");
}

// ------------------------------------------------------------------ small things

TEST_F(GuiTest, PreviewWithoutASoundDeviceSaysSoOnce) {
    cfg("CONFIG", "warn", "1");
    cfg("CONFIG", "dir", dir_.c_str());
    const std::string a = makeFile("a.mmf", 1000);
    std::vector<std::string> played;
    player_ = std::make_unique<RecordingPlayer>(&played);
    soundDevices_ = 0;
    start();
    for (int i = 0; i < 2; ++i) {
        NMITEMACTIVATE n{};
        n.hdr = {main().ShellLV(), static_cast<UINT_PTR>(GetDlgCtrlID(main().ShellLV())), NM_DBLCLK};
        LVITEMA st{};
        st.stateMask = st.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(main().ShellLV(), LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&st));
        SendMessageA(main().hwnd(), WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
    }
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_NE(shown_[0].text.find("no sound device"), std::string::npos) << shown_[0].text;
    EXPECT_FALSE(played.empty());  // the engine still runs: its end still comes
}

TEST_F(GuiTest, FileListFollowsFilesDeletedOnDisk) {
    cfg("CONFIG", "warn", "1");
    cfg("CONFIG", "dir", dir_.c_str());
    makeFile("a.mmf", 100);
    const std::string b = makeFile("b.mmf", 100);
    start();
    HWND lv = main().ShellLV();
    ASSERT_EQ(SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0), 2);
    ASSERT_TRUE(DeleteFileA(b.c_str()));
    makeFile("c.mmf", 100);
    makeFile("d.mmf", 100);
    const DWORD start = GetTickCount();
    while (SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0) != 3 && GetTickCount() - start < 5000) pump(50);
    EXPECT_EQ(SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0), 3);
}

// ------------------------------------------------------------------ the flash's outcome

// After every run the main window says how it ended: a good one in the
// status bar's last panel; one that went wrong there too, and in a message
// box that says what reached the phone and what to do next.
TEST_F(GuiTest, FlashOutcomeIsToldInTheMainWindow) {
    startWithTuneOnFirstSlot();
    using melodies::FileState;
    using melodies::RunOutcome;
    auto report = [](RunOutcome o, std::vector<FileState> files, melodies::RunStep step, int file,
                     std::string phone) {
        melodies::RunReport r;
        r.outcome = o;
        r.files = std::move(files);
        r.step = step;
        r.file = file;
        r.phoneSaid = std::move(phone);
        return r;
    };
    constexpr FileState V = FileState::verified, W = FileState::written, U = FileState::untouched;
    struct Case {
        const char* name;
        melodies::RunReport report;
        const char* panel;
        UINT icon;  // 0: no message box
        std::vector<std::string> says;
    } cases[] = {
        {"verified", report(RunOutcome::verified, {V, V, V}, melodies::RunStep::none, 0, ""),
         "Last flash: written and checked. Switch the phone off and on.", 0, {}},
        {"check failed", report(RunOutcome::checkFailed, {V, W, U}, melodies::RunStep::verify, 2, ""),
         "Last flash FAILED part way: the phone needs another flash.", MB_ICONERROR,
         {"file 2 of 3, the name table", "empty blocks", "What to do next: Press Flash! again."}},
        {"refused", report(RunOutcome::refused, {U, U, U}, melodies::RunStep::loader, 0, "ERROR not the known flash loader"),
         "Last flash failed; nothing was written.", MB_ICONWARNING,
         {"\"ERROR not the known flash loader\"", "Nothing was written: the phone is as it was."}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        flasher_.outcomeAnswer = c.report;
        shown_.clear();
        SendMessageA(main().hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(main().flashbutton()), BN_CLICKED),
                     reinterpret_cast<LPARAM>(main().flashbutton()));
        EXPECT_EQ(panel(main().StatusBar(), 2), c.panel);
        ASSERT_EQ(shown_.size(), c.icon ? 1u : 0u);
        if (!c.icon) continue;
        EXPECT_EQ(shown_[0].type & MB_ICONMASK, c.icon);
        for (const std::string& s : c.says)
            EXPECT_NE(shown_[0].text.find(s), std::string::npos) << s << "\n" << shown_[0].text;
    }
    // The size panels stay as they were.
    EXPECT_EQ(panel(main().StatusBar(), 0), "Melodies size: 64 KB [2 KB]");
}

}  // namespace
}  // namespace guitest
