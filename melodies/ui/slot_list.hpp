// The main window's slot list: four tabs over one owner-drawn list of the
// phone's melody slots, coloured by what the user changed, with the size
// hint over a row, the pop-up menu (Rename, Delete, Default name and the
// colour legend) and the double click that previews a slot's sound. Every
// edit goes through the melody workspace; the list only shows it.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>

#include "ui/gdi.hpp"
#include "workspace/workspace.hpp"

namespace ui {

class App;

class SlotList {
public:
    explicit SlotList(App& app) : app_(app) {}
    ~SlotList();
    SlotList(const SlotList&) = delete;
    SlotList& operator=(const SlotList&) = delete;

    // The tab control at `tab` and the list over its page at `list`.
    void create(HWND parent, int tabId, int listId, HFONT font, const RECT& tab, const RECT& list);
    HWND tabs() const { return tab_; }
    HWND list() const { return list_; }
    HMENU popup() const { return popup_.get(); }
    HWND hint() const { return hint_; }
    bool firstTab() const { return firstTab_; }

    // Fills the list for the selected tab, row 0 selected.
    void fill();
    // The slot of the selected row (0: none selected).
    int selectedSlot() const;
    // The row under a point of the list's client area; -1 when none.
    int rowAt(POINT listPoint) const;

    // Window messages of the main window that concern the list.
    void draw(const DRAWITEMSTRUCT& d);
    bool measureLegend(MEASUREITEMSTRUCT& m) const;
    void drawLegend(const DRAWITEMSTRUCT& d) const;
    // WM_MENUSELECT: over the legend, the status bar says what it is.
    void menuSelect(WPARAM wp, HWND status) const;
    // Messages to the list itself; true when handled.
    bool message(UINT msg, WPARAM wp, LPARAM lp);
    void removeHint();

    // The pop-up menu's commands on the selected row.
    void askRename();
    void rename(const std::string& typed);
    void deleteMelody();
    void restoreDefaultName();
    void doubleClick();

    // A drag over a row selects it; false when the point is over no row.
    bool dragOver(POINT listPoint);
    // `path` dropped on the selected row: a song that does not fit the slot
    // whole opens "Choose part" first.
    void drop(const std::string& path);
    // The drop itself onto `slot` (a part of a song when `part` is given),
    // with its report or refusal.
    void dropOn(int slot, const std::string& path, bool nameIt, const melodies::SongPart* part);
    // "Choose part...": the slot's song again, else the song selected in
    // the file list.
    void choosePart();

    // Test hook: how the pop-up menu is shown (default: TrackPopupMenu).
    std::function<void(HMENU, POINT)> trackPopup;

private:
    int tab() const;
    int slotOfRow(int row) const;
    int selectedRow() const;
    // A row's text as the list holds it (Unicode); rows are set from names
    // in code page 1251.
    std::wstring rowText(int row) const;
    void setSelectedRowText(const std::string& text);
    void setRenameItemsVisible(bool visible);
    void slotsChanged();
    void mouseMove(POINT p);
    void rightClick(POINT p);

    App& app_;
    HWND tab_ = nullptr, list_ = nullptr, hint_ = nullptr;
    Menu popup_;
    HFONT font_ = nullptr;
    bool firstTab_ = false;
    POINT lastMouse_{0, 0};
    int lastDragRow_ = 0;
};

// Captions of the three legend items of the pop-up menu.
const char* legendCaption(int id);

}  // namespace ui
