// The rows' pop-up menu and the rename window: delete, rename, the default
// name, Cyrillic names whatever the code page.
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
    ASSERT_EQ(popupItems_.size(), 7u);
    EXPECT_EQ(popupItems_[1], (std::pair<std::string, bool>{"Delete", false}));
    EXPECT_EQ(popupItems_[0], (std::pair<std::string, bool>{"Rename", true}));
    EXPECT_EQ(popupItems_[3], (std::pair<std::string, bool>{"Choose part...", true}));
    EXPECT_FALSE(popupItems_[4].second);
    EXPECT_EQ(GetMenuItemID(main().PopupMenu(), 4), static_cast<UINT>(ui::kMenuLegendBoth));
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

}  // namespace
}  // namespace guitest
