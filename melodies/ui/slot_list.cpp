/*
 * Shows the phone's melody slots as tabs over one owner-drawn Unicode list box, and turns the
 * list's mouse, keyboard, menu and drag-and-drop events into calls on the application's workspace.
 * fill() rebuilds the rows for the selected tab and caches whether it is the first tab; most
 * commands then read the selected row, map it to a slot (0 meaning none) and, after the workspace
 * accepts a change, rewrite only that row's text with setSelectedRowText. Each row's colour is
 * worked out at draw time from the slot's changed and renamed state. The size hint is a separate
 * window that is destroyed and rebuilt as the pointer moves.
 */
#include "ui/slot_list.hpp"

#include <algorithm>

#include "model/catalogue.hpp"
#include "model/cp1251.hpp"
#include "model/utf8.hpp"
#include "ui/controls.hpp"
#include "ui/forms.hpp"
#include "uimodel/listmodel.hpp"
#include "uimodel/messages.hpp"
#include "ui/winutil.hpp"

namespace ui {

namespace {

// The Window colour follows the system's window colour; every other colour is packed one byte per
// channel with red highest, so 0x123456 becomes RGB(0x12, 0x34, 0x56).
COLORREF colorOf(RowColour c) {
    if (c == RowColour::Window) return GetSysColor(COLOR_WINDOW);
    const auto rgb = rgbOf(c);
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

HFONT menuFont() {
    // Created on the first call and kept for the rest of the run, so measuring and drawing the
    // legend never create a font per item.
    static const Font font = [] {
        NONCLIENTMETRICSA m{};
        m.cbSize = sizeof m;
        SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0);
        return Font(CreateFontIndirectA(&m.lfMenuFont));
    }();
    return font.get();
}

std::wstring wideFromCp1251(const std::string& bytes) {
    const std::u16string u = melodies::fromCp1251(bytes);
    // Copies each UTF-16 unit one for one; on Windows wchar_t is 16 bits, so the text is
    // unchanged.
    return std::wstring(u.begin(), u.end());
}

// The casts to short keep points left of or above the client area negative: a low word of 0xFFFF
// gives x = -1, not 65535.
POINT pointOf(LPARAM lp) { return POINT{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))}; }

constexpr int kSelectedFrame = 2;  // pixels of the state's colour around a selected row

}  // namespace

const char* legendCaption(int id) {
    switch (id) {
    case kMenuLegendBoth: return "Changed and Renamed";
    case kMenuLegendChanged: return "Changed";
    case kMenuLegendRenamed: return "Renamed";
    }
    // An empty caption marks an id that is not a legend item; measureLegend relies on this to
    // refuse other owner-drawn items.
    return "";
}

SlotList::~SlotList() { removeHint(); }

void SlotList::create(HWND parent, int tabId, int listId, HFONT font, const RECT& tr, const RECT& lr) {
    font_ = font;
    HINSTANCE inst = GetModuleHandleA(nullptr);
    // A Unicode list: its rows hold the names converted from code page
    // 1251, whatever the system's ANSI code page is.
    list_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"LISTBOX", L"",
                            WS_CHILD | WS_CLIPSIBLINGS | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | LBS_OWNERDRAWFIXED |
                                LBS_HASSTRINGS | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                            lr.left, lr.top, lr.right - lr.left, lr.bottom - lr.top, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(listId)), inst, nullptr);
    // LBS_HASSTRINGS keeps the text in the list even though it is owner-drawn, so draw() and
    // rowText() can read each row back.
    SendMessageW(list_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    tab_ = CreateWindowExA(0, WC_TABCONTROLA, "", WS_CHILD | WS_CLIPSIBLINGS | WS_VISIBLE | WS_TABSTOP | TCS_MULTILINE,
                           tr.left, tr.top, tr.right - tr.left, tr.bottom - tr.top, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(tabId)), inst, nullptr);
    SendMessageA(tab_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    for (int i = 0; i < kTabCount; ++i) {
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<char*>(kTabCaptions[i]);
        SendMessageA(tab_, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
    }

    // Menu order is Rename, Delete, Default name, Choose part..., then the legend;
    // setRenameItemsVisible relies on Rename being at position 0 and Default name at position 2.
    popup_.reset(CreatePopupMenu());
    AppendMenuA(popup_.get(), MF_STRING, kMenuRename, "Rename");
    AppendMenuA(popup_.get(), MF_STRING, kMenuDelete, "Delete");
    AppendMenuA(popup_.get(), MF_STRING, kMenuDefaultName, "Default name");
    AppendMenuA(popup_.get(), MF_STRING, kMenuChoosePart, "Choose part...");
    // The legend items draw themselves.
    for (int id = kMenuLegendBoth; id <= kMenuLegendRenamed; ++id)
        AppendMenuA(popup_.get(), MF_OWNERDRAW | MF_GRAYED, static_cast<UINT_PTR>(id), legendCaption(id));
}

int SlotList::tab() const { return static_cast<int>(SendMessageA(tab_, TCM_GETCURSEL, 0, 0)); }

void SlotList::setRenameItemsVisible(bool visible) {
    HMENU m = popup_.get();
    // GetMenuState returns -1 for an id the menu does not hold, so this tells whether Rename is in
    // the menu now.
    const bool present = GetMenuState(m, kMenuRename, MF_BYCOMMAND) != static_cast<UINT>(-1);
    if (visible && !present) {
        // Inserting Rename at 0 pushes Delete to 1, so Default name at 2 lands back in its place
        // from create().
        InsertMenuA(m, 0, MF_BYPOSITION | MF_STRING, kMenuRename, "Rename");
        InsertMenuA(m, 2, MF_BYPOSITION | MF_STRING, kMenuDefaultName, "Default name");
    } else if (!visible && present) {
        DeleteMenu(m, kMenuRename, MF_BYCOMMAND);
        DeleteMenu(m, kMenuDefaultName, MF_BYCOMMAND);
    }
}

void SlotList::fill() {
    const int t = tab();
    const melodies::Catalogue& c = app_.workspace().catalogue();
    SendMessageA(list_, LB_RESETCONTENT, 0, 0);
    // Cached so later commands need not query the tab control; rename and default-name commands do
    // nothing when it is false.
    firstTab_ = t == kTabMelodies;
    // Custom names show on the first tab only.
    for (int slot : tabSlots(t)) {
        const std::wstring text = wideFromCp1251(firstTab_ ? c.displayName(slot) : c.at(slot).defaultName);
        // Rows are added in the order tabSlots gives, which is how row indices relate to slots
        // through rowSlot.
        SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    // Renaming only makes sense where custom names are shown, so the two items leave the menu on
    // the other tabs.
    setRenameItemsVisible(firstTab_);
    SendMessageA(list_, LB_SETCURSEL, 0, 0);
}

int SlotList::slotOfRow(int row) const {
    const int count = static_cast<int>(SendMessageA(list_, LB_GETCOUNT, 0, 0));
    // A row outside the list, including the -1 that LB_GETCURSEL returns when nothing is selected,
    // maps to slot 0, which callers treat as none.
    return row >= 0 && row < count ? rowSlot(tab(), row) : 0;
}

int SlotList::selectedRow() const { return static_cast<int>(SendMessageA(list_, LB_GETCURSEL, 0, 0)); }

int SlotList::selectedSlot() const { return slotOfRow(selectedRow()); }

std::wstring SlotList::rowText(int row) const {
    const LRESULT n = SendMessageW(list_, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
    if (n <= 0) return {};
    // One extra unit for the terminator LB_GETTEXT writes; the string is then cut to the count
    // actually copied, or to empty on an error.
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    const LRESULT got = SendMessageW(list_, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

int SlotList::rowAt(POINT p) const {
    RECT c;
    GetClientRect(list_, &c);
    // LB_ITEMFROMPOINT reports the nearest row even for points outside the list, so those are
    // rejected first.
    if (!PtInRect(&c, p)) return -1;
    const LRESULT r = SendMessageA(list_, LB_ITEMFROMPOINT, 0, MAKELPARAM(p.x, p.y));
    // A non-zero high word means the point is below the last row, in the empty part of the list.
    return HIWORD(r) ? -1 : LOWORD(r);
}

void SlotList::setSelectedRowText(const std::string& text) {
    const LRESULT row = SendMessageA(list_, LB_GETCURSEL, 0, 0);
    const LRESULT top = SendMessageA(list_, LB_GETTOPINDEX, 0, 0);
    // A list box cannot replace a row's text in place, so the row is deleted and reinserted at the
    // same index.
    SendMessageA(list_, LB_DELETESTRING, static_cast<WPARAM>(row), 0);
    SendMessageW(list_, LB_INSERTSTRING, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(wideFromCp1251(text).c_str()));
    // Deleting the row dropped the selection and may have scrolled the list; selection and top row
    // are put back so the view does not jump.
    SendMessageA(list_, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    SendMessageA(list_, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
    InvalidateRect(list_, nullptr, TRUE);
}

void SlotList::draw(const DRAWITEMSTRUCT& d) {
    // An item id of -1 comes with an empty list (for the focus only); there is no row to draw.
    if (d.itemID == static_cast<UINT>(-1)) return;
    const int row = static_cast<int>(d.itemID);
    const int slot = rowSlot(tab(), row);
    bool changed = false, renamed = false;
    // Slot 0 has no state, so such a row is drawn in the plain colour.
    if (slot) {
        const melodies::Slot& s = app_.workspace().catalogue().at(slot);
        changed = s.changed();
        renamed = s.renamed();
    }
    const RowColour c = rowColour(tab(), changed, renamed, (d.itemState & ODS_SELECTED) != 0);
    // Names of any length: only what fits the row is drawn.
    const std::wstring text = rowText(row);
    Selected font(d.hDC, font_);
    SetBkColor(d.hDC, colorOf(c));
    SetTextColor(d.hDC, RGB(0, 0, 0));
    ExtTextOutW(d.hDC, d.rcItem.left, d.rcItem.top, ETO_OPAQUE | ETO_CLIPPED, &d.rcItem, text.c_str(),
                static_cast<UINT>(std::min<std::size_t>(text.size(), 8192)), nullptr);
    // A selected row is white whatever its state; a frame in the state's
    // colour keeps the state in sight, so a slot shows what a drop made of
    // it at once.
    if (c == RowColour::White) {
        // The colour the row would have unselected, so a selected row still shows its state.
        const Brush frame(CreateSolidBrush(colorOf(rowColour(tab(), changed, renamed, false))));
        RECT r = d.rcItem;
        // FrameRect draws one pixel; shrinking the rectangle by one each pass builds a frame
        // kSelectedFrame pixels thick inside the row.
        for (int i = 0; i < kSelectedFrame; ++i) {
            FrameRect(d.hDC, &r, frame.get());
            InflateRect(&r, -1, -1);
        }
    }
    // The focus rectangle is drawn only when the list has the focus and the redraw is for a focus
    // change or the whole item.
    if ((d.itemState & ODS_FOCUS) && (d.itemAction & (ODA_FOCUS | ODA_DRAWENTIRE))) DrawFocusRect(d.hDC, &d.rcItem);
}

bool SlotList::measureLegend(MEASUREITEMSTRUCT& m) const {
    const char* text = legendCaption(static_cast<int>(m.itemID));
    // Not one of the legend's ids: the caller goes on to handle the item itself.
    if (!*text) return false;
    WindowDC dc(list_);
    Selected font(dc.get(), menuFont());
    SIZE s;
    GetTextExtentPoint32A(dc.get(), text, lstrlenA(text), &s);
    // drawLegend puts the text 6 pixels in from the left, so 12 leaves the same margin on the
    // right; a caption 80 pixels wide gives an item 92 wide.
    m.itemWidth = static_cast<UINT>(s.cx + 12);
    // Never lower than a standard menu row; a 13-pixel caption gives 17 only if SM_CYMENU is
    // smaller.
    m.itemHeight = static_cast<UINT>(std::max<LONG>(s.cy + 4, GetSystemMetrics(SM_CYMENU)));
    return true;
}

// The pop-up menu's colour legend says what it is in the status bar.
void SlotList::menuSelect(WPARAM wp, HWND status) const {
    const int id = LOWORD(wp);
    // MF_POPUP in the flags marks a submenu entry, never a legend item; any other item, or the
    // menu closing, turns the simple status mode off and the normal panels return.
    const bool legend = id >= kMenuLegendBoth && id <= kMenuLegendRenamed && !(HIWORD(wp) & MF_POPUP);
    SendMessageA(status, SB_SIMPLE, legend, 0);
    if (legend) SendMessageA(status, SB_SETTEXTA, SB_SIMPLEID, reinterpret_cast<LPARAM>("It is only help"));
}

void SlotList::drawLegend(const DRAWITEMSTRUCT& d) const {
    // The default colour belongs to kMenuLegendBoth; any id other than the three legend items is
    // left undrawn.
    RowColour c = RowColour::Aqua;
    if (d.itemID == kMenuLegendChanged) c = RowColour::Lime;
    else if (d.itemID == kMenuLegendRenamed) c = RowColour::Yellow;
    else if (d.itemID != kMenuLegendBoth) return;
    const char* text = legendCaption(static_cast<int>(d.itemID));
    const Brush brush(CreateSolidBrush(colorOf(c)));
    FillRect(d.hDC, &d.rcItem, brush.get());
    SetBkMode(d.hDC, TRANSPARENT);
    SetTextColor(d.hDC, RGB(0, 0, 0));
    Selected font(d.hDC, menuFont());
    TextOutA(d.hDC, d.rcItem.left + 6, d.rcItem.top + 2, text, lstrlenA(text));
}

bool SlotList::message(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    // Returning false lets the list box still process the message itself.
    case WM_MOUSEMOVE: mouseMove(pointOf(lp)); return false;
    case WM_MOUSELEAVE:  // the pointer left the list: its hint goes with it
        removeHint();
        lastMouse_ = POINT{-1, -1};
        return false;
    case WM_RBUTTONDOWN:
        removeHint();
        rightClick(pointOf(lp));
        // Handled, so the list box's own right-button handling does not run after the pop-up menu.
        return true;
    case WM_KEYDOWN:
        // Only the Delete key is taken; every other key keeps the list box's normal keyboard
        // handling.
        if (wp != VK_DELETE) return false;
        deleteMelody();
        return true;
    }
    return false;
}

void SlotList::removeHint() {
    if (hint_) {
        DestroyWindow(hint_);
        hint_ = nullptr;
    }
}

void SlotList::mouseMove(POINT p) {
    // A repeated WM_MOUSEMOVE at the same point would destroy and rebuild the same hint;
    // WM_MOUSELEAVE sets lastMouse_ to (-1, -1) so the next real move always counts.
    if (p.x == lastMouse_.x && p.y == lastMouse_.y) return;
    lastMouse_ = p;
    const int row = rowAt(p);
    // Over no row the hint from the last row is left as it is.
    if (row < 0) return;
    const int slot = slotOfRow(row);
    const std::string text = slot ? app_.workspace().sizeHint(slot) : std::string{};
    removeHint();
    if (text.empty()) return;
    POINT s = p;
    ClientToScreen(list_, &s);
    SIZE ext;
    {
        WindowDC dc(list_);
        Selected font(dc.get(), hintFont());
        const std::wstring w = wide(text);
        GetTextExtentPoint32W(dc.get(), w.c_str(), static_cast<int>(w.size()), &ext);
    }
    // Inside the main window, however near its edge the pointer is.
    RECT r{s.x + 16, s.y, s.x + ext.cx + 22, s.y + 16};
    RECT main;
    GetWindowRect(app_.mainWindow(), &main);
    // Moved left so its right edge meets the main window's, but never past its left edge: with the
    // window from 0 to 800 and the hint from 766 to 872, it moves to 694..800.
    if (r.right > main.right) OffsetRect(&r, std::max(main.left, main.right - r.right + r.left) - r.left, 0);
    if (r.bottom > main.bottom) OffsetRect(&r, 0, main.bottom - r.bottom);
    hint_ = createHintWindow(list_, text, r);
    TRACKMOUSEEVENT leave{sizeof leave, TME_LEAVE, list_, 0};
    // TME_LEAVE lasts until one WM_MOUSELEAVE is sent, so it is asked for again each time a hint
    // appears.
    TrackMouseEvent(&leave);
}

void SlotList::rightClick(POINT p) {
    const int row = rowAt(p);
    // The row under the pointer becomes the selection, so the menu's commands act on the row that
    // was clicked.
    SendMessageA(list_, LB_SETCURSEL, static_cast<WPARAM>(row), 0);  // -1: none selected
    SetFocus(list_);
    const int slot = slotOfRow(row);
    const bool present = slot && app_.workspace().replacementPresent(slot);
    // Delete is offered only for a slot that holds a replacement in the workspace.
    EnableMenuItem(popup_.get(), kMenuDelete, MF_BYCOMMAND | (present ? MF_ENABLED : MF_GRAYED));
    POINT s = p;
    ClientToScreen(list_, &s);
    // Without the hook the menu's commands go to the list's parent as WM_COMMAND.
    if (trackPopup) trackPopup(popup_.get(), s);
    else TrackPopupMenu(popup_.get(), TPM_LEFTALIGN | TPM_RIGHTBUTTON, s.x, s.y, 0, GetParent(list_), nullptr);
}

// The last flash's outcome described the slots as they were; once they
// change it no longer does.
void SlotList::slotsChanged() {
    // The outcome panel is emptied, not rewritten.
    SendMessageW(app_.mainform().StatusBar(), SB_SETTEXTW, App::kOutcomePanel, reinterpret_cast<LPARAM>(L""));
}

void SlotList::deleteMelody() {
    const int slot = selectedSlot();
    // A refused clear leaves both the slot and the row untouched.
    if (!slot || !app_.workspace().clearSlot(slot)) return;
    slotsChanged();
    // The cleared slot shows its default name again.
    setSelectedRowText(app_.workspace().catalogue().at(slot).defaultName);
}

void SlotList::restoreDefaultName() {
    const int slot = selectedSlot();
    if (!slot || !firstTab_) return;
    // The workspace returns the name the row now shows.
    setSelectedRowText(app_.workspace().restoreDefaultName(slot));
}

void SlotList::askRename() {
    if (!selectedSlot()) return;
    // The name is taken from the row as shown and handed to the dialog in code page 1251, which
    // the dialog converts back to Unicode.
    const std::wstring w = rowText(selectedRow());
    removeHint();
    // The hint would otherwise stay over the rename dialog.
    app_.renameform().show(melodies::toCp1251(std::u16string(w.begin(), w.end())));
}

void SlotList::rename(const std::string& typed) {
    const int slot = selectedSlot();
    if (!slot || !firstTab_) return;
    if (const melodies::Status st = app_.workspace().rename(slot, typed); !st)
        app_.message(GetAncestor(list_, GA_ROOT), st.message(), MB_OK | MB_ICONERROR);
    else slotsChanged();
    // Reached on failure too, so the row always shows the name the catalogue holds afterwards.
    setSelectedRowText(app_.workspace().catalogue().displayName(slot));
}

void SlotList::doubleClick() {
    const int slot = selectedSlot();
    if (!slot) return;
    melodies::Workspace& ws = app_.workspace();
    // The stock melodies are cut out of a dump first; then the preview that
    // was asked for plays.
    if (!ws.catalogue().at(slot).changed() && !ws.stockMelodiesPresent()) app_.extractStockMelodies();
    app_.preview(ws.previewPath(slot));
}

bool SlotList::dragOver(POINT p) {
    const int row = rowAt(p);
    if (row < 0) return false;
    const int top = static_cast<int>(SendMessageA(list_, LB_GETTOPINDEX, 0, 0));
    // When the top visible row is the row the drag was last over and the list is not already at
    // its start, the list scrolls up one row, so a drag held at the top row keeps scrolling.
    if (top == lastDragRow_ && top > 0) SendMessageA(list_, LB_SETTOPINDEX, static_cast<WPARAM>(top - 1), 0);
    lastDragRow_ = row;
    SendMessageA(list_, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    return true;
}

void SlotList::drop(const std::string& path) {
    const int slot = selectedSlot();
    if (!slot || path.empty()) return;
    // A true result means the part dialog took over and finishes the drop itself; otherwise the
    // file goes in whole here.
    if (app_.partform().open(slot, path, firstTab_, false)) return;
    dropOn(slot, path, firstTab_, nullptr);
}

void SlotList::choosePart() {
    const int slot = selectedSlot();
    if (!slot) return;
    const melodies::PartMarks& kept = app_.workspace().catalogue().at(slot).part;
    // A song the slot took before is offered again only while its file still exists.
    std::string song = kept.chosen() && fileExists(kept.song) ? kept.song : std::string{};
    if (song.empty()) {
        const std::string picked = app_.mainform().selectedFile();
        // The file list's selection is used only if its name is a song's.
        if (!picked.empty() && melodies::isSongName(picked)) song = picked;
    }
    if (song.empty()) {
        app_.message(GetAncestor(list_, GA_ROOT),
                     "Pick a song (MIDI, WAV or MP3) in the file list first, then choose \"Choose part...\" on "
                     "the slot again. A slot that took a song keeps it for the next time.",
                     MB_OK | MB_ICONINFORMATION);
        return;
    }
    // The dialog opens without dropping anything; the choice made in it completes the drop.
    app_.partform().open(slot, song, firstTab_, true);
}

void SlotList::dropOn(int slot, const std::string& path, bool nameIt, const melodies::SongPart* part) {
    // The workspace checks the file and the room left, converts a song,
    // measures the melody and names the slot; a refusal leaves the slot as
    // it was.
    HWND owner = GetAncestor(list_, GA_ROOT);
    const melodies::DropResult r =
        part ? app_.workspace().drop(slot, path, nameIt, *part) : app_.workspace().drop(slot, path, nameIt);
    if (r.outcome != melodies::DropOutcome::Accepted) {
        app_.message(owner, r.status.message(), MB_OK | MB_ICONERROR);
        return;
    }
    slotsChanged();
    std::string notice = r.notice();
    if (nameIt) {
        // The name comes from the file's name: one the phone cannot show all
        // of is said, as at a rename.
        const std::u16string fromFile = melodies::utf16FromUtf8(melodies::dropName(path));
        if (const auto shown = phoneShows(fromFile))
            notice += std::string(notice.empty() ? "" : "\n\n") + "The phone cannot show every character of \"" +
                      melodies::utf8FromUtf16(fromFile) + "\". It will show the name as \"" +
                      melodies::utf8FromUtf16(*shown) + "\"; choose Rename to change it.";
    }
    // The row shows its new name while the notice is read.
    if (nameIt) setSelectedRowText(app_.workspace().catalogue().displayName(slot));
    // The information icon appears only when the file was converted; otherwise the notice has no
    // icon.
    if (!notice.empty()) app_.message(owner, notice, MB_OK | (r.convertedPath.empty() ? 0u : UINT(MB_ICONINFORMATION)));
    // The message box took the focus; it goes back to the list so the keyboard acts on the slots
    // again.
    SetFocus(list_);
}

}  // namespace ui
