// The main window: its start-up, layout and browser, the tabs and their rows,
// the size hint, the sizes it keeps at close, the task bar.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "gui_fixture.hpp"
#include "uimodel/listmodel.hpp"
#include "ui/winutil.hpp"
#include "smafwriter/smafwriter.hpp"
#include "testing/songs.hpp"
#include "stock/stock.hpp"

namespace guitest {
namespace {

// Runs start() once and checks what it builds: the creation order, the application's title window,
// each window's caption and client size, and which windows start hidden or stay on top.
TEST_F(GuiTest, WindowsAreCreatedOnceInOrderWithTheirCaptions) {
    // Written before start() so the windows built there find it in the in-memory cfg.ini, as every
    // test here does.
    cfg("CONFIG", "warn", "1");
    start();
    // Six windows are created, but only five have a row in the caption table below; Tpartform is
    // checked for its place in the order alone.
    EXPECT_EQ(app_->creationOrder(),
              (std::vector<std::string>{"Tmainform", "Tsetform", "TAboutBox", "Trenameform", "Twarnform", "Tpartform"}));
    // The application's title window has a caption of its own, apart from the main window's
    // caption checked below.
    EXPECT_EQ(textOf(app_->application()), "SGH-C100 TW [Qx]");
    struct Case {
        HWND w;
        const char* caption;
        // A zero width or height means the row checks only the caption; the main window's size
        // comes from cfg.ini and is not fixed.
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
        // The width has both bounds and the height only a lower one; for Settings, 281 wide, any
        // width from 281 to 421 (281 * 3 / 2 in integer division) passes.
        if (c.clientW) {  // the design size, grown where a font needs it
            EXPECT_GE(clientSize(c.w).cx, c.clientW) << c.caption;
            EXPECT_GE(clientSize(c.w).cy, c.clientH) << c.caption;
            EXPECT_LE(clientSize(c.w).cx, c.clientW * 3 / 2) << c.caption;
        }
    }
    // Secondary windows start hidden; the main window is usable at once.
    EXPECT_TRUE(IsWindowVisible(main().hwnd()));
    // Each secondary window is checked by its caption, so a failure names the window that was left
    // visible.
    for (HWND w : {settings().hwnd(), app_->aboutbox().hwnd(), app_->renameform().hwnd(), app_->warnform().hwnd()})
        EXPECT_FALSE(IsWindowVisible(w)) << textOf(w);
    EXPECT_TRUE(IsWindowEnabled(main().hwnd()));
    // The title bars: settings and the warning have only the close button, rename none.
    EXPECT_TRUE(GetWindowLongA(settings().hwnd(), GWL_STYLE) & WS_SYSMENU);
    // Without WS_SYSMENU the rename window has no close button, so it can only be left through its
    // own controls.
    EXPECT_FALSE(GetWindowLongA(app_->renameform().hwnd(), GWL_STYLE) & WS_SYSMENU);
    EXPECT_TRUE(GetWindowLongA(app_->warnform().hwnd(), GWL_STYLE) & WS_SYSMENU);
    // Both the warning and the About box must carry WS_EX_TOPMOST, so they stay above the main
    // window.
    EXPECT_TRUE(GetWindowLongA(app_->warnform().hwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(GetWindowLongA(app_->aboutbox().hwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST);
}

// Checks the first view after start(): 38 melody rows with stock names, the first one selected,
// the status panels, the window size, the hidden progress bar and the menus.
TEST_F(GuiTest, StartsOnMelodiesWithDefaultNamesAndTheStatusLine) {
    cfg("CONFIG", "warn", "1");
    // max=0 keeps the window unmaximized, so its measured size is the size that start-up chose.
    cfg("FORM", "max", "0");
    start();
    ASSERT_EQ(rows(), 38);
    EXPECT_EQ(rowText(0), "Arabesque");
    EXPECT_EQ(rowText(37), "Cat");
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_TRUE(main().firstTab());
    // 13 pixels is the item height the list must report for each owner-drawn row.
    EXPECT_EQ(SendMessageA(main().Listmel(), LB_GETITEMHEIGHT, 0, 0), 13);
    EXPECT_EQ(panel(main().StatusBar(), 0), "Melodies size: 0 KB [-64 KB]");
    EXPECT_EQ(panel(main().StatusBar(), 1), "JAVA: 1152 KB");
    // The default FORM size 500 x 700 is raised to the minimum width.
    RECT r;
    GetWindowRect(main().hwnd(), &r);
    // 600 is the minimum width checked below through WM_GETMINMAXINFO; the height of 700 is kept,
    // being above the minimum of 400.
    EXPECT_EQ(r.right - r.left, 600);
    EXPECT_EQ(r.bottom - r.top, 700);
    // The progress bar lives hidden inside the status bar.
    EXPECT_EQ(GetParent(main().ProgressBar()), main().StatusBar());
    EXPECT_FALSE(IsWindowVisible(main().ProgressBar()));
    // With FALSE, PBM_GETRANGE returns the upper limit, so this checks that the range ends at 99.
    EXPECT_EQ(SendMessageA(main().ProgressBar(), PBM_GETRANGE, FALSE, 0), 99);
    // Menus.
    HMENU bar = GetMenu(main().hwnd());
    ASSERT_EQ(GetMenuItemCount(bar), 3);
    char t[64];
    // Positions count from zero: these are the second and third items of the second top-level
    // menu.
    GetMenuStringA(GetSubMenu(bar, 1), 1, t, sizeof t, MF_BYPOSITION);
    EXPECT_STREQ(t, "Support > 64KB melodies (patch)");
    GetMenuStringA(GetSubMenu(bar, 1), 2, t, sizeof t, MF_BYPOSITION);
    EXPECT_STREQ(t, "Backup command");
    // Six characters is the length of "Flash!".
    EXPECT_EQ(GetWindowTextLengthA(main().flashbutton()), 6);
}

// Starts at 700 x 500, where the controls must sit exactly at their designed places, then checks
// which edges follow a resize and the minimum size.
TEST_F(GuiTest, LayoutFollowsTheAnchorsAndTheMinimumSize) {
    cfg("CONFIG", "warn", "1");
    cfg("FORM", "max", "0");
    cfg("FORM", "width", "700");
    cfg("FORM", "height", "500");
    start();
    // Turns a control's rectangle into coordinates relative to GroupBox1's top-left corner, so
    // they compare with the design numbers whatever the window frame and menu take.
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
    // Lets the resize messages reach the main window before anything is measured.
    pump(20);
    EXPECT_EQ(inGroup(main().Listmel()).right - inGroup(main().Listmel()).left, 233);
    EXPECT_EQ(inGroup(main().Listmel()).bottom - inGroup(main().Listmel()).top, 512);
    EXPECT_EQ(inGroup(main().flashbutton()).left, 620);
    EXPECT_EQ(inGroup(main().ShellTreeView1()).right - inGroup(main().ShellTreeView1()).left, 194);
    // Never below 600 x 400.
    MINMAXINFO mm{};
    // Sent straight to the main window with a zeroed struct, so the values read back are the ones
    // its handler wrote.
    SendMessageA(main().hwnd(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mm));
    EXPECT_EQ(mm.ptMinTrackSize.x, 600);
    EXPECT_EQ(mm.ptMinTrackSize.y, 400);
}

// Of four files and two folders, only the .mmf and .mid files may appear in the file list,
// whatever the case of the extension; the folder named like a melody does not.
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
    // Three of the four files: notes.txt is left out, and so is the folder sub.mmf.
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
    // "TWO.MMF" comes last, so the sort ignores case: a byte-wise sort would place it before
    // "one.mmf".
    EXPECT_EQ(names, (std::vector<std::string>{"one.mmf", "three.mid", "TWO.MMF"}));
    // Without LVS_EDITLABELS the file names cannot be edited in place in the list.
    EXPECT_FALSE(GetWindowLongA(lv, GWL_STYLE) & LVS_EDITLABELS);
    // The tree offers the Desktop, the computer (whose drives list no "A:\")
    // and the network places.
    HWND tree = main().ShellTreeView1();
    // Reads one tree item's text into a 64-character buffer and returns it as a string.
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
    // Walks the top-level items in order and keeps "My Computer", whose drives are checked at the
    // end of the test.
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
    // NM_RCLICK carries no point, so the real cursor is placed over the middle of the Desktop item
    // for the handler to find the item under the pointer.
    ASSERT_TRUE(TreeView_GetItemRect(tree, desktop, &r, TRUE));
    POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(tree, &at);
    SetCursorPos(at.x, at.y);
    // Builds the tree's right-click notification by hand and sends it to the main window as
    // WM_NOTIFY, as a real click would arrive.
    NMHDR rclick{tree, static_cast<UINT_PTR>(GetDlgCtrlID(tree)), static_cast<UINT>(NM_RCLICK)};
    SendMessageA(main().hwnd(), WM_NOTIFY, rclick.idFrom, reinterpret_cast<LPARAM>(&rclick));
    EXPECT_NE(TreeView_GetSelection(tree), selected);
    EXPECT_EQ(TreeView_GetSelection(tree), desktop);
    for (HTREEITEM d = TreeView_GetChild(tree, root); d; d = TreeView_GetNextSibling(tree, d))
        EXPECT_EQ(itemText(d).find("A:"), std::string::npos) << itemText(d);
}

// For each tab, checks the row count, that the first row is selected, which slot each row stands
// for, and whether the rename items are in the pop-up menu.
TEST_F(GuiTest, TabsFillTheListAndRowsMapToSlots) {
    cfg("CONFIG", "warn", "1");
    start();
    // Slot 5 is row 4 of the melodies tab, so that row must show the custom name while every other
    // row shows its stock name.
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
        // The slots are not always contiguous: on the SMS tab rows 0 to 10 are slots 56 to 66 and
        // rows 11 to 20 are slots 86 to 95; on the other tab row 5 is slot 53 and row 6 is slot
        // 55.
        for (auto [row, slot] : c.rowToSlot) {
            selectRow(row);
            EXPECT_EQ(main().check(), slot) << row;
            EXPECT_EQ(rowText(row), slot == 5 ? "Spring Song" : stock::defaultName(slot));
        }
        // GetMenuState returns -1 for an item that is absent, so rename and default name must be
        // in the menu on the melodies tab only.
        const bool present = GetMenuState(main().PopupMenu(), kMenuRename, MF_BYCOMMAND) != static_cast<UINT>(-1);
        EXPECT_EQ(present, c.renameVisible);
        EXPECT_EQ(GetMenuState(main().PopupMenu(), kMenuDefaultName, MF_BYCOMMAND) != static_cast<UINT>(-1),
                  c.renameVisible);
    }
}

// Sets up a slot that is changed, one renamed, one both, one on the SMS tab and one on the keys
// tab, then checks the colour each row is painted with, selected or not.
TEST_F(GuiTest, RowsArePaintedFromTheirOwnSlotState) {
    cfg("CONFIG", "warn", "1");
    start();
    const std::string f = makeFile("x.mmf", 100);
    slot(2).file = f;                // changed
    slot(3).customName = "Named";    // renamed
    slot(4).file = f;                // both
    slot(4).customName = "Both";
    slot(57).file = f;               // Sms1 (SMS Sound row 1)
    // Slot 100 is row 4 on the keys tab (96 + 4), and slot 57 is row 1 on the SMS tab (56 + 1).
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
    // A selected row that was changed or renamed is filled white, while a selected untouched row
    // is filled silver; the colour of its state moves to the frame checked below.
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

// Checks the hint over a row with a replacement file: its text, its place beside the pointer and
// kept inside the main window, and each event that removes it.
TEST_F(GuiTest, SizeHintShowsKilobytesAndThePathOverReplacedRows) {
    cfg("CONFIG", "warn", "1");
    start();
    // 122885 bytes is 120.005 KB, which the hint shows as 121 KB, so sizes are rounded up.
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
    RECT mr;
    GetWindowRect(main().hwnd(), &mr);
    // Beside the pointer, moved left where it would reach past the window.
    EXPECT_EQ(r.left, std::min<LONG>(s.x + 16, mr.right - (r.right - r.left)));
    EXPECT_EQ(r.top, s.y);
    EXPECT_EQ(r.bottom, s.y + 16);
    // The same HWND must come back: a repeated move to the same point neither hides the hint nor
    // makes a new one.
    moveTo(p);  // the same position: the same hint stays
    EXPECT_EQ(main().hintWindow(), hint);
    moveTo(rowPoint(1));  // a stock row of size 0: no hint
    EXPECT_EQ(main().hintWindow(), nullptr);
    moveTo(rowPoint(0));
    ASSERT_NE(main().hintWindow(), nullptr);
    // The move is sent to the main window, not to the list, and it must remove the hint.
    SendMessageA(main().hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));  // the window's own pointer move
    EXPECT_EQ(main().hintWindow(), nullptr);

    // The hint goes when the pointer leaves the list, when the rename
    // dialog opens over it, and stays inside the main window at its edge.
    auto hintAt = [&](POINT at) {
        moveTo(POINT{at.x, at.y + 1});
        moveTo(at);
        return main().hintWindow();
    };
    ASSERT_NE(hintAt(p), nullptr);
    SendMessageA(list, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(main().hintWindow(), nullptr);
    ASSERT_NE(hintAt(p), nullptr);
    selectRow(0);
    command(kMenuRename);
    ASSERT_TRUE(IsWindowVisible(app_->renameform().hwnd()));
    EXPECT_EQ(main().hintWindow(), nullptr);
    SendMessageA(app_->renameform().hwnd(), WM_CLOSE, 0, 0);
    RECT lr;
    GetClientRect(list, &lr);
    // Three pixels inside the list's right edge, where a hint placed at the pointer would pass the
    // window's edge and must be pulled back inside.
    ASSERT_NE(hintAt(POINT{lr.right - 3, p.y}), nullptr);
    GetWindowRect(main().hintWindow(), &r);
    EXPECT_LE(r.right, mr.right);
    EXPECT_GE(r.left, mr.left);
}

// A maximized window must keep the 640 x 480 size from cfg.ini at close, instead of the size it
// has while maximized, and must save max=1.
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
    // 194 is the same width the folder tree keeps in the layout test above.
    EXPECT_EQ(cfgValue("CONFIG", "width"), "194");
    EXPECT_EQ(melIni_.read("MEL", "1"), "");  // the catalogue was saved
}

// Resizes an unmaximized window to 750 x 550 and expects that size, max=0 and the open folder to
// be saved when it closes.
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
    // closed() tells that the WM_CLOSE above went all the way through.
    EXPECT_TRUE(app_->closed());
}

// Names from 10 to 5000 characters, including lengths on both sides of 1024, must each paint more
// than 20 black pixels in row 0.
TEST_F(GuiTest, NamesOfAnyLengthDraw) {
    cfg("CONFIG", "warn", "1");
    start();
    for (std::size_t length : {10u, 1023u, 1024u, 5000u}) {
        slot(1).customName = std::string(length, 'W');
        selectTab(0);
        EXPECT_GT(drawnTextPixels(0), 20) << length;
    }
}

// 1023 bytes shows 1 KB, 2047 shows 2 KB and 122885 shows 121 KB, the same rounding up as the
// hint.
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
        // Sub-item 1 is the second column of the file list, the one that shows the sizes.
        it.iSubItem = 1;
        it.pszText = t;
        it.cchTextMax = sizeof t;
        SendMessageA(lv, LVM_GETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
        sizes.push_back(t);
    }
    EXPECT_EQ(sizes, (std::vector<std::string>{"1 KB", "2 KB", "121 KB"}));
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
    // An unowned, visible title window that is not a tool window is the one the task bar lists;
    // the main window, owned by it and without WS_EX_APPWINDOW, gets no button of its own.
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

TEST_F(GuiTest, FileListFollowsFilesDeletedOnDisk) {
    cfg("CONFIG", "warn", "1");
    cfg("CONFIG", "dir", dir_.c_str());
    makeFile("a.mmf", 100);
    const std::string b = makeFile("b.mmf", 100);
    start();
    HWND lv = main().ShellLV();
    ASSERT_EQ(SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0), 2);
    // After one deletion and two new files, the list must hold a.mmf, c.mmf and d.mmf, three
    // entries.
    ASSERT_TRUE(DeleteFileA(b.c_str()));
    makeFile("c.mmf", 100);
    makeFile("d.mmf", 100);
    const DWORD start = GetTickCount();
    while (SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0) != 3 && GetTickCount() - start < 5000) pump(50);
    EXPECT_EQ(SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0), 3);
}

}  // namespace
}  // namespace guitest
