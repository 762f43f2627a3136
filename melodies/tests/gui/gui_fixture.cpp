/*
 * Fixture for the GUI tests: each test gets its own temporary folder and per-process registry key,
 * writes its config and files there, then start() builds the application with hooks that record
 * message boxes, Java questions and popup menus instead of showing them. The helpers drive the
 * windows by sending the messages a user's actions would: LVN_BEGINDRAG, a mouse move and a button
 * release make a drop, and WM_DRAWITEM into a memory bitmap lets a test read a row's pixels. A
 * test calls cfg and makeFile before start, since the application reads them when it is created;
 * TearDown destroys the application before deleting the folder.
 */
#include "gui_fixture.hpp"

#include <algorithm>
#include <cstdio>

#include "model/cp1251.hpp"
#include "stock/stock.hpp"
#include "smafwriter/smafwriter.hpp"
#include "ui/winutil.hpp"

namespace guitest {

namespace {

// Numbers the folders within one process, so tests run one after another get distinct folders even
// with the same process id.
int counter = 0;

// `dir` must end in a backslash, since names are appended to it directly; failures to delete are
// ignored.
void removeTree(const std::string& dir) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = fd.cFileName;
            if (name == "." || name == "..") continue;
            // The trailing backslash is added so the recursive call keeps the same precondition.
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) removeTree(dir + name + "\\");
            else DeleteFileA((dir + name).c_str());
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    // Removed last, because RemoveDirectoryA succeeds only on an empty folder.
    RemoveDirectoryA(dir.c_str());
}

}  // namespace

// For example, the third test in process 1234 gets "<temp>guitest-1234-3\"; the serial key lies
// under a per-process branch so TearDown can delete it whole.
void GuiTest::SetUp() {
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    dir_ = std::string(tmp) + "guitest-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter) +
           "\\";
    CreateDirectoryA(dir_.c_str(), nullptr);
    serialKey_ = "Software\\C100GuiTest\\" + std::to_string(GetCurrentProcessId()) + "\\serialcomm";
}

// The application goes first so its windows let go of files in the folder; the short pump lets
// messages left by the destroyed windows drain.
void GuiTest::TearDown() {
    app_.reset();
    pump(10);
    RegDeleteTreeA(HKEY_CURRENT_USER, ("Software\\C100GuiTest\\" + std::to_string(GetCurrentProcessId())).c_str());
    removeTree(dir_);
}

// The size passed includes the terminating null, as REG_SZ expects.
void GuiTest::registerPorts(const std::vector<std::pair<std::string, std::string>>& ports) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, serialKey_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    for (const auto& [name, text] : ports)
        RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

void GuiTest::cfg(const char* section, const char* key, const char* value) { cfgIni_.write(section, key, value); }

std::string GuiTest::cfgValue(const char* section, const char* key) {
    return cfgIni_.read(section, key).value_or("<none>");
}

bool GuiTest::cfgHas(const char* section, const char* key) { return cfgValue(section, key) != "<none>"; }

// The old application is destroyed first, so a test can call start again to simulate a restart.
// player_ is moved out, so a second start gets no recording player unless the test sets one again.
// friendlyPorts_ is copied now, while soundDevices_ is read through `this` on every call.
void GuiTest::start(bool show) {
    app_.reset();
    ui::AppOptions o;
    o.dir = dir_;
    o.player = std::move(player_);
    o.chooseDump = chooseDump_ ? chooseDump_ : [](HWND) { return std::string{}; };
    o.soundDevices = [this] { return soundDevices_; };
    o.serialRoot = serialRoot_;
    o.serialKey = serialKey_;
    o.friendlyPortNames = [names = friendlyPorts_] { return names; };
    // Every box is recorded in shown_; yes/no boxes return answer_, all others IDOK.
    o.message = [this](HWND, const std::string& text, UINT type) {
        shown_.push_back({text, type});
        return (type & MB_TYPEMASK) == MB_YESNO ? answer_ : IDOK;
    };
    // With questionWindow_ set, the application keeps its own question window, and javaQuestions_
    // stays empty.
    if (!questionWindow_)
        o.askOrSkip = [this](HWND, const std::string& text, bool& dontAsk) {
            javaQuestions_.push_back(text);
            dontAsk = false;
            return javaAnswer_;
        };
    app_ = std::make_unique<ui::App>(ui::Platform{melIni_, cfgIni_, registry_, fs_, flasher_}, std::move(o));
    ASSERT_TRUE(app_->create());
    // No menu is shown and nothing is chosen: each popup is only counted, with its item texts and
    // whether each is enabled (neither grayed nor disabled).
    main().slots().trackPopup = [this](HMENU menu, POINT) {
        ++popups_;
        popupItems_.clear();
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            char text[64] = "";
            GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
            const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
            popupItems_.push_back({text, !(state & (MF_GRAYED | MF_DISABLED))});
        }
    };
    // The 100 ms pump lets the window finish its first paint and layout before the test sends
    // input.
    if (show) {
        app_->showMain(SW_SHOWNORMAL);
        pump(100);
    }
}

// Runs at least one pass even for 0 ms; the unsigned subtraction still measures correctly when
// GetTickCount wraps.
void GuiTest::pump(DWORD ms) {
    const DWORD start = GetTickCount();
    do {
        if (app_) app_->processMessages();
        else {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        }
        Sleep(5);
    } while (GetTickCount() - start < ms);
}

// Three cases: a .mmf (case-insensitive) large enough becomes a real SMAF file built from a
// two-note tune; a smaller .mmf of at least 8 bytes gets an "MMMD" header with a big-endian length
// of bytes − 8 (16 bytes gives length 8) followed by 'M'; anything else is all 'M'. Zero bytes
// leaves an empty file.
std::string GuiTest::makeFile(const std::string& name, std::size_t bytes) {
    const std::string path = dir_ + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::vector<char> data(bytes, 'M');
    // A melody is a complete SMAF file when the size has room for one (the
    // drop runs the engine's parser); a smaller one only an "MMMD" chunk.
    const bool melody = name.size() > 4 && lstrcmpiA(name.c_str() + name.size() - 4, ".mmf") == 0;
    smafwriter::Melody tune;
    tune.notes = {{0, 200, 60, 100, 0}, {200, 200, 64, 100, 0}};
    if (melody && bytes >= smafwriter::minimumSize(tune)) {
        const auto built = smafwriter::build(tune, bytes);
        data.assign(built.begin(), built.end());
    } else if (melody && bytes >= 8) {
        const std::size_t length = bytes - 8;
        const char head[8] = {'M', 'M', 'M', 'D', char(length >> 24), char(length >> 16), char(length >> 8),
                              char(length)};
        std::copy(head, head + 8, data.begin());
    }
    if (bytes) std::fwrite(data.data(), 1, bytes, f);
    std::fclose(f);
    return path;
}

// The tune is 3000 bytes and lands on row 0, that is, slot 1.
void GuiTest::startWithTuneOnFirstSlot() {
    cfg("CONFIG", "warn", "1");
    cfg("CONFIG", "FW", "1");
    cfg("CONFIG", "COM", "2");
    makeSectorImages(1);
    start();
    makeFile("Tune.mmf", 3000);
    drop("Tune.mmf", 0);
}

// Each image is kSectorImageSize bytes of 0xFF, the erased-flash value, with the stock slot table
// at its offset and the name table written twice, at both name-table offsets.
void GuiTest::makeSectorImages(int firmware) {
    const stock::FirmwareProfile& fw = *stock::profile(firmware);
    std::vector<std::uint8_t> slots(stock::kSectorImageSize, 0xFF), names(stock::kSectorImageSize, 0xFF);
    const auto slotTable = stock::slotTableBytes(fw), nameTable = stock::nameTableBytes(fw);
    std::copy(slotTable.begin(), slotTable.end(), slots.begin() + fw.slotTableOffset);
    std::copy(nameTable.begin(), nameTable.end(), names.begin() + fw.nameTableOffset);
    std::copy(nameTable.begin(), nameTable.end(), names.begin() + fw.secondNameTableOffset);
    for (const auto& [file, bytes] : {std::pair{fw.slotTableFile, &slots}, std::pair{fw.nameTableFile, &names}}) {
        FILE* f = std::fopen((dir_ + file).c_str(), "wb");
        std::fwrite(bytes->data(), 1, bytes->size(), f);
        std::fclose(f);
    }
}

// TCM_SETCURSEL sends no TCN_SELCHANGE, so the notification the tab control would send on a click
// is sent by hand.
void GuiTest::selectTab(int tab) {
    SendMessageA(main().TabControl(), TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
    NMHDR n{main().TabControl(), static_cast<UINT_PTR>(GetDlgCtrlID(main().TabControl())), TCN_SELCHANGE};
    SendMessageA(main().hwnd(), WM_NOTIFY, n.idFrom, reinterpret_cast<LPARAM>(&n));
}

int GuiTest::rows() { return static_cast<int>(SendMessageA(main().Listmel(), LB_GETCOUNT, 0, 0)); }

// Each wchar_t is widened to char16_t as it stands and converted to code page 1251, so tests
// compare against 1251 strings.
std::string GuiTest::rowText(int row) {
    const std::wstring w = rowTextW(row);
    return melodies::toCp1251(std::u16string(w.begin(), w.end()));
}

std::wstring GuiTest::rowTextW(int row) {
    // One more than LB_GETTEXTLEN leaves room for the null; the resize to LB_GETTEXT's count drops
    // it.
    std::wstring text(static_cast<std::size_t>(SendMessageW(main().Listmel(), LB_GETTEXTLEN, row, 0)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        SendMessageW(main().Listmel(), LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

void GuiTest::selectRow(int row) { SendMessageA(main().Listmel(), LB_SETCURSEL, static_cast<WPARAM>(row), 0); }

int GuiTest::selectedRow() { return static_cast<int>(SendMessageA(main().Listmel(), LB_GETCURSEL, 0, 0)); }

// The list is scrolled to the top first so the row's rectangle is where a drop will hit it; this
// changes the top index as a side effect. The point is 20 px in from the left, at mid-height, in
// list client coordinates.
POINT GuiTest::rowPoint(int row) {
    SendMessageA(main().Listmel(), LB_SETTOPINDEX, 0, 0);
    RECT r{};
    SendMessageA(main().Listmel(), LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    return POINT{r.left + 20, (r.top + r.bottom) / 2};
}

GuiTest::Painted GuiTest::paintRow(int row) {
    HWND list = main().Listmel();
    RECT item{};
    SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    Painted out;
    out.width = item.right - item.left;
    out.height = item.bottom - item.top;
    const ui::WindowDC screen(nullptr);
    const ui::MemoryDC dc(screen.get());
    const ui::Bitmap bitmap(CreateCompatibleBitmap(screen.get(), out.width, out.height));
    const ui::Selected selected(dc.get(), bitmap.get());
    DRAWITEMSTRUCT d{};
    d.CtlType = ODT_LISTBOX;
    d.CtlID = static_cast<UINT>(GetDlgCtrlID(list));
    d.itemID = static_cast<UINT>(row);
    d.itemAction = ODA_DRAWENTIRE;
    // Selected only when LB_GETSEL reports a positive value; otherwise the row is drawn
    // unselected.
    d.itemState = SendMessageA(list, LB_GETSEL, static_cast<WPARAM>(row), 0) > 0 ? ODS_SELECTED : 0;
    d.hwndItem = list;
    d.hDC = dc.get();
    d.rcItem = RECT{0, 0, out.width, out.height};
    // rcItem starts at the origin because the bitmap holds just this row; pixels are stored
    // row-major.
    SendMessageA(main().hwnd(), WM_DRAWITEM, d.CtlID, reinterpret_cast<LPARAM>(&d));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) out.pixels.push_back(GetPixel(dc.get(), x, y));
    return out;
}

int GuiTest::drawnTextPixels(int row) {
    const Painted p = paintRow(row);
    // Counts pure black pixels only, as a measure of how much text was drawn.
    return static_cast<int>(std::count(p.pixels.begin(), p.pixels.end(), RGB(0, 0, 0)));
}

COLORREF GuiTest::drawnColour(int row) {
    const Painted p = paintRow(row);
    // Middle pixel row, 4 px from the right edge; with width 200 and height 16 the index is 8·200
    // + 196 = 1796. edgeColour reads the last column of the same row, where the frame is drawn.
    return p.pixels[static_cast<std::size_t>((p.height / 2) * p.width + p.width - 4)];
}

COLORREF GuiTest::edgeColour(int row) {
    const Painted p = paintRow(row);
    return p.pixels[static_cast<std::size_t>((p.height / 2) * p.width + p.width - 1)];
}

void GuiTest::drop(const std::string& file, int row) {
    ASSERT_TRUE(main().selectFolder(dir_));
    HWND lv = main().ShellLV();
    const std::wstring name = ui::wide(file);
    LVFINDINFOW find{};
    find.flags = LVFI_STRING;
    find.psz = name.c_str();
    const int item = static_cast<int>(SendMessageW(lv, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
    ASSERT_GE(item, 0) << file << " not in the file list";
    LVITEMA st{};
    st.stateMask = st.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(lv, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&st));
    NMLISTVIEW n{};
    n.hdr = {lv, static_cast<UINT_PTR>(GetDlgCtrlID(lv)), LVN_BEGINDRAG};
    // iItem tells the main window which file the drag carries.
    n.iItem = item;
    SendMessageA(main().hwnd(), WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
    POINT p = rowPoint(row);
    // Mouse messages go to the main window, which holds the capture during a drag, so the row
    // point is mapped into its coordinates.
    MapWindowPoints(main().Listmel(), main().hwnd(), &p, 1);
    SendMessageA(main().hwnd(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    SendMessageA(main().hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
}

// Clears the selection from every item (index −1), then selects the one file, so the selection
// change fires as a user's click would; returns the index found, which callers check is not
// negative.
int GuiTest::pickFile(const std::string& file) {
    HWND lv = main().ShellLV();
    const std::wstring name = ui::wide(file);
    LVFINDINFOW find{};
    find.flags = LVFI_STRING;
    find.psz = name.c_str();
    const int item = static_cast<int>(SendMessageW(lv, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
    LVITEMA none{};
    none.stateMask = LVIS_SELECTED;
    SendMessageA(lv, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    LVITEMA st{};
    st.stateMask = st.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(lv, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&st));
    return item;
}

void GuiTest::rightClick(POINT p) {
    SendMessageA(main().Listmel(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(p.x, p.y));
}

// Notification code 0 and a null lParam, as a menu command arrives.
void GuiTest::command(int id) { SendMessageA(main().hwnd(), WM_COMMAND, MAKEWPARAM(id, 0), 0); }

}  // namespace guitest
