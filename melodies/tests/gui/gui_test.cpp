// The melody manager's windows, created for real under Wine and driven with
// window messages; expected states come from tables.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "gui_fixture.hpp"
#include "ui/listmodel.hpp"
#include "ui/winutil.hpp"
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
        if (c.clientW) {
            EXPECT_EQ(clientSize(c.w).cx, c.clientW) << c.caption;
            EXPECT_EQ(clientSize(c.w).cy, c.clientH) << c.caption;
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

TEST_F(GuiTest, FolderTreeAndFileListShowFoldersAndMelodiesOnly) {
    cfg("CONFIG", "warn", "1");
    makeFile("one.mmf", 10);
    makeFile("TWO.MMF", 10);
    makeFile("three.mid", 10);
    CreateDirectoryA((dir_ + "sub.mmf").c_str(), nullptr);
    cfg("CONFIG", "dir", dir_.c_str());
    start();
    EXPECT_EQ(main().currentFolder(), dir_);
    HWND lv = main().ShellLV();
    ASSERT_EQ(SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0), 2);
    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i) {
        char t[64] = "";
        LVITEMA it{};
        it.pszText = t;
        it.cchTextMax = sizeof t;
        SendMessageA(lv, LVM_GETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
        names.push_back(t);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"one.mmf", "TWO.MMF"}));
    EXPECT_FALSE(GetWindowLongA(lv, GWL_STYLE) & LVS_EDITLABELS);
    // The tree is rooted at the computer and lists no "A:\".
    HWND tree = main().ShellTreeView1();
    HTREEITEM root = TreeView_GetRoot(tree);
    for (HTREEITEM d = TreeView_GetChild(tree, root); d; d = TreeView_GetNextSibling(tree, d)) {
        char t[64] = "";
        TVITEMA it{};
        it.mask = TVIF_TEXT;
        it.hItem = d;
        it.pszText = t;
        it.cchTextMax = sizeof t;
        TreeView_GetItem(tree, &it);
        EXPECT_EQ(std::string(t).find("A:"), std::string::npos) << t;
    }
}

// ------------------------------------------------------------------ tabs and rows

TEST_F(GuiTest, TabsFillTheListAndRowsMapToSlots) {
    cfg("CONFIG", "warn", "1");
    start();
    ws_->setCustomName(5, "Spring Song");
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
    ws_->setFile(2, f);                // changed
    ws_->setCustomName(3, "Named");    // renamed
    ws_->setFile(4, f);                // both
    ws_->setCustomName(4, "Both");
    ws_->setFile(57, f);               // Sms1 (SMS Sound row 1)
    ws_->setFile(100, f);              // a Keys slot only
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
}

// ------------------------------------------------------------------ drop

TEST_F(GuiTest, DropSetsFileSizeAndNameOnMelodiesOnly) {
    cfg("CONFIG", "warn", "1");
    start();
    const std::string tune = makeFile("My_Tune.mmf", 1000);
    drop("My_Tune.mmf", 2);
    EXPECT_EQ(ws_->file(3), tune);
    EXPECT_EQ(ws_->size(3), 1000);
    EXPECT_EQ(ws_->customName(3), "My Tune");
    EXPECT_EQ(rowText(2), "My Tune");
    EXPECT_EQ(selectedRow(), 2);
    selectRow(0);
    EXPECT_EQ(drawnColour(2), RGB(0, 255, 255));
    EXPECT_EQ(panel(main().StatusBar(), 0), "Melodies size: 64 KB [0 KB]");
    EXPECT_EQ(main().statusHint(), "Flashing from: 0x017F0000");
    EXPECT_TRUE(shown_.empty());

    selectTab(ui::kTabKeys);
    drop("My_Tune.mmf", 1);
    EXPECT_EQ(ws_->file(97), tune);
    EXPECT_EQ(ws_->customName(97), "");
    EXPECT_EQ(rowText(1), "Cool[456]");
    selectRow(0);
    EXPECT_EQ(drawnColour(1), RGB(0, 255, 0));
}

TEST_F(GuiTest, LongMelodiesAreAcceptedWithAMessage) {
    cfg("CONFIG", "warn", "1");
    start();
    makeFile("exact.mmf", 262144);
    makeFile("longer.mmf", 262145);
    struct Case {
        const char* file;
        int row;
        bool message;
    } cases[] = {{"exact.mmf", 0, false}, {"longer.mmf", 1, true}};
    for (const auto& c : cases) {
        shown_.clear();
        drop(c.file, c.row);
        EXPECT_EQ(ws_->file(c.row + 1), dir_ + c.file);
        ASSERT_EQ(shown_.size(), c.message ? 1u : 0u) << c.file;
        if (c.message) {
            EXPECT_EQ(shown_[0].text, "Will be played only first 84 seconds");
        }
    }
}

TEST_F(GuiTest, DropIsIgnoredOnceTheBudgetIsReached) {
    cfg("CONFIG", "warn", "1");
    start();
    // Slot 50 (on no tab) holds 1000000 bytes: rounded to 1024 KB.
    ws_->setFile(50, makeFile("big.bin", 16));
    ws_->setSize(50, 1000000);
    makeFile("tune.mmf", 10);
    struct Case {
        std::int32_t java;
        bool accepted;
    } cases[] = {{131071, true}, {131072, false}};
    for (const auto& c : cases) {
        ws_->setFile(1, "");
        ws_->setCustomName(1, "");
        ws_->setJavaSize(c.java);
        main().refreshStatusLine();
        ASSERT_EQ(ws_->roundedKb(), 1024);
        drop("tune.mmf", 0);
        EXPECT_EQ(!ws_->file(1).empty(), c.accepted) << c.java;
        EXPECT_TRUE(shown_.empty());
    }
}

TEST_F(GuiTest, UnreadableDropLeavesTheSlotAndShowsTheError) {
    cfg("CONFIG", "warn", "1");
    start();
    const std::string old = makeFile("old.mmf", 10);
    ws_->setFile(1, old);
    ws_->setSize(1, 10);
    ws_->setCustomName(1, "Old");
    const std::string locked = makeFile("locked.mmf", 5000);
    ASSERT_TRUE(main().selectFolder(dir_));
    HANDLE h = CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    drop("locked.mmf", 0);
    CloseHandle(h);
    EXPECT_EQ(ws_->file(1), old);
    EXPECT_EQ(ws_->size(1), 10);
    EXPECT_EQ(ws_->customName(1), "Old");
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
    ws_->setFile(2, dir_ + "gone.mmf");  // never created
    ws_->setSize(2, 4000);
    ws_->setCustomName(2, "Gone");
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
    EXPECT_EQ(ws_->file(2), "");
    EXPECT_EQ(ws_->customName(2), "");
    EXPECT_EQ(ws_->size(2), 0);
    EXPECT_EQ(rowText(1), "Harp Concerto");

    // With the file on disk the item is enabled and resets the slot.
    ws_->setFile(3, makeFile("here.mmf", 50));
    ws_->setSize(3, 50);
    rightClick(rowPoint(2));
    EXPECT_TRUE(popupItems_[1].second);
    command(kMenuDelete);
    EXPECT_EQ(ws_->file(3), "");
    EXPECT_EQ(panel(main().StatusBar(), 0), "Melodies size: 0 KB [-64 KB]");

    // "Delete" on a slot that is only renamed does nothing; "Default name" clears it.
    ws_->setCustomName(4, "Only named");
    main().TabControlChange();
    selectRow(3);
    command(kMenuDelete);
    EXPECT_EQ(ws_->customName(4), "Only named");
    command(kMenuDefaultName);
    EXPECT_EQ(ws_->customName(4), "");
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
        EXPECT_EQ(ws_->customName(4), c.custom);
        EXPECT_EQ(rowText(3), c.row);
    }
    // Cancel changes nothing.
    selectRow(3);
    command(kMenuRename);
    SetWindowTextA(edit, "Nope");
    SendMessageA(app_->renameform().Button2(), BM_CLICK, 0, 0);
    EXPECT_EQ(ws_->customName(4), "jungle");
    EXPECT_TRUE(IsWindowEnabled(main().hwnd()));
}

TEST_F(GuiTest, WithNoRowSelectedTheRowCommandsDoNothing) {
    cfg("CONFIG", "warn", "1");
    start();
    ws_->setFile(45, makeFile("on.mmf", 10));
    ws_->setSize(45, 10);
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
    EXPECT_FALSE(ws_->file(45).empty());
    selectTab(ui::kTabMelodies);
    ws_->setCustomName(1, "Kept");
    rightClick(POINT{20, 38 * 13 + 40});
    if (selectedRow() == -1) {
        command(kMenuRename);
        EXPECT_FALSE(IsWindowVisible(app_->renameform().hwnd()));
        command(kMenuDefaultName);
        EXPECT_EQ(ws_->customName(1), "Kept");
    }
    EXPECT_TRUE(IsWindowEnabled(main().hwnd()));
    EXPECT_TRUE(shown_.empty());
}

// ------------------------------------------------------------------ size hint

TEST_F(GuiTest, SizeHintShowsKilobytesAndThePathOverReplacedRows) {
    cfg("CONFIG", "warn", "1");
    start();
    const std::string f = makeFile("big.mmf", 120 * 1024 + 5);
    ws_->setFile(1, f);
    ws_->setSize(1, 120 * 1024 + 5);
    HWND list = main().Listmel();
    auto moveTo = [&](POINT p) { SendMessageA(list, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y)); };
    const POINT p = rowPoint(0);
    moveTo(p);
    HWND hint = main().hintWindow();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(textOf(hint), "120 KB " + f);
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
    const std::string a = makeFile("a.mmf", 10);
    std::vector<std::string> played;
    int extractions = 0;
    player_ = std::make_unique<RecordingPlayer>(&played);
    ops_.extract = [&] { ++extractions; };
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

    // A double click on a row: no FWMEL yet, so the extraction runs first;
    // a stock slot then has nothing to play, a replaced one plays its file.
    played.clear();
    auto dblclickRow = [&](int row) {
        selectRow(row);
        SendMessageA(main().hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(main().Listmel()), LBN_DBLCLK),
                     reinterpret_cast<LPARAM>(main().Listmel()));
    };
    dblclickRow(0);
    EXPECT_EQ(extractions, 1);
    EXPECT_TRUE(played.empty());
    ws_->setFile(2, a);
    dblclickRow(1);
    EXPECT_EQ(played, (std::vector<std::string>{a, a}));
    // With FWMEL present the stock melody of the slot plays.
    CreateDirectoryA((dir_ + "FWMEL").c_str(), nullptr);
    played.clear();
    dblclickRow(2);
    EXPECT_EQ(extractions, 2);
    EXPECT_EQ(played, (std::vector<std::string>{dir_ + "FWMEL\\Jesu Joy of Man's Desiring.mmf",
                                                dir_ + "FWMEL\\Jesu Joy of Man's Desiring.mmf"}));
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
    EXPECT_EQ(ws_->saves, 1);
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

}  // namespace
}  // namespace guitest
