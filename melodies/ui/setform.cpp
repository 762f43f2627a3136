// The settings window: firmware, COM port and speed, five options. The
// settings live in its controls; they reach cfg.ini whenever it closes.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>

#include "ui/forms.hpp"
#include "uimodel/portlist.hpp"
#include "ui/ports_win32.hpp"
#include "ui/winutil.hpp"

namespace ui {

namespace {

// Builds the settings window from tables: three radio groups (firmware, COM port 1 to 6, COM
// speed), a drop-down of the machine's serial ports, six check boxes and Close, with tooltips laid
// over the fitted controls. FormCreate() loads the stored options into the controls and options()
// reads them back, so while the window lives the controls are the settings. A port is chosen
// either by a radio button or in the list, whose item data is the port's number, one more than the
// stored comPort index; setChoice() keeps the two in step. Showing the window disables the main
// form and reads the registered serial ports to enable buttons and fill the list; closing it saves
// the options and enables the main form again.
enum : int { kIdRadio = 300, kIdCheck = 400, kIdGroupBox = 500, kIdPortList = 600, kIdPortLabel = 601 };
// Rows of kItems are padded to six entries; kRadioCounts says how many of each row are buttons and
// kRadioColumns how many columns they fill.
constexpr int kRadioCounts[3] = {3, 6, 2};
constexpr int kRadioColumns[3] = {1, 2, 1};
constexpr const char* kGroupCaptions[3] = {"Firmware", "COM Port", "COM Speed"};
constexpr const char* kGroupHints[3] = {"Choose your Firmware", "Com port", "COM Speed"};
constexpr const char* kItems[3][6] = {
    {"C100XEDA2", "C100XEDB2", "C100XEDD1"},
    {"1", "2", "3", "4", "5", "6"},
    {"115200", "460800"},
};
// Group boxes as left, top, right and bottom in client coordinates, with right and bottom written
// as left or top plus the size.
constexpr RECT kGroups[3] = {{8, 8, 8 + 97, 8 + 89}, {112, 8, 112 + 81, 8 + 89}, {200, 8, 200 + 73, 8 + 89}};
// Beside the six buttons: every port of the machine, COM7 and above too.
constexpr RECT kPortLabel{8, 105, 8 + 60, 105 + 17};
constexpr RECT kPortList{72, 101, 72 + 201, 101 + 160};  // with its drop-down
constexpr const char* kPortListHint = "Every serial port of this computer";
constexpr RECT kOther{8, 128, 8 + 265, 128 + 121};
// The check boxes, in GroupBox2's coordinates.
struct Check {
    const char* text;
    RECT r;
};
constexpr Check kChecks[] = {
    {"Not update names (menu strings problem)", {8, 16, 8 + 249, 16 + 17}},
    {"Save melodies when click Flash!", {8, 36, 8 + 201, 36 + 17}},
    {"Russian flasher", {8, 56, 8 + 97, 56 + 17}},
    {"Flash using download.exe", {112, 56, 112 + 145, 56 + 17}},
    {"Auto play", {8, 76, 8 + 97, 76 + 17}},
    {"Record the serial traffic of the next flash", {8, 96, 8 + 249, 96 + 17}},
};
// Their indexes, named after the setting each box holds (melodies::Options).
enum { kNotUpdateNames, kSaveMelodies, kRussianFlasher, kUseDownloadTool, kAutoplay, kRecordTrace };

bool checked(HWND w) { return SendMessageA(w, BM_GETCHECK, 0, 0) == BST_CHECKED; }
void setChecked(HWND w, bool on) { SendMessageA(w, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0); }

}  // namespace

Tsetform::Tsetform(App& app) : Form(app) {}

// Destroys the tooltip window that createHints() made, when there is one.
Tsetform::~Tsetform() {
    if (tips_) DestroyWindow(tips_);
}

// The order matters: fit() places the controls, createHints() reads their places, and FormCreate()
// needs every control to exist before it loads the options.
bool Tsetform::create() {
    font_ = makeFont("Tahoma", 11);
    if (!createForm("Tsetform", "Settings", WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW,
                    281, 291, app().mainform().hwnd()))
        return false;
    createRadioGroups();
    groups_[3] = makeChild(hwnd_, 0, "BUTTON", "Other", BS_GROUPBOX | WS_GROUP, kOther, kIdGroupBox + 3, font_.get());
    makeChild(hwnd_, 0, "STATIC", "Other port:", SS_LEFT | SS_NOPREFIX, kPortLabel, kIdPortLabel, font_.get());
    portList_ = makeChild(hwnd_, 0, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_GROUP, kPortList,
                          kIdPortList, font_.get());
    for (int i = 0; i < kCheckCount; ++i) {
        RECT r = kChecks[i].r;
        OffsetRect(&r, kOther.left, kOther.top);
        checks_[i] = makeChild(hwnd_, 0, "BUTTON", kChecks[i].text,
                               BS_AUTOCHECKBOX | WS_TABSTOP | (i == 0 ? WS_GROUP : 0), r, kIdCheck + i, font_.get());
    }
    close_ = makeChild(hwnd_, 0, "BUTTON", "Close", BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP,
                       RECT{200, 256, 200 + 73, 256 + 27}, IDCANCEL, font_.get());
    fit();
    createHints();
    FormCreate();
    return true;
}

// Radio groups: items spread evenly over the group's rows and columns.
void Tsetform::createRadioGroups() {
    for (int g = 0; g < 3; ++g) {
        const RECT& gr = kGroups[g];
        groups_[g] = makeChild(hwnd_, 0, "BUTTON", kGroupCaptions[g], BS_GROUPBOX, gr, kIdGroupBox + g, font_.get());
        const int cols = kRadioColumns[g];
        // Rows are the count over the columns, rounded up, and buttons fill a column before the
        // next. COM Port: 6 buttons in 2 columns give 3 rows of (89-20)/3 = 23 pixels and columns
        // of (81-12)/2 = 34, so 1 to 3 stand left and 4 to 6 right, each 17 high and (23-17)/2 = 3
        // below its row's top.
        const int rows = (kRadioCounts[g] + cols - 1) / cols;
        const int w = gr.right - gr.left, h = gr.bottom - gr.top;
        const int rowH = (h - 20) / rows;
        const int colW = (w - 12) / cols;
        for (int i = 0; i < kRadioCounts[g]; ++i) {
            const int col = i / rows, row = i % rows;
            const RECT r{gr.left + 8 + col * colW, gr.top + 16 + row * rowH + (rowH - 17) / 2,
                         gr.left + 8 + (col + 1) * colW - 2, gr.top + 16 + row * rowH + (rowH - 17) / 2 + 17};
            // BS_RADIOBUTTON does not check itself on a click; handle() calls setChoice(), which
            // checks one button and clears the rest. The id kIdRadio + g*10 + i is decoded there:
            // 315 is group 1, button 5, COM6.
            HWND radio = makeChild(hwnd_, 0, "BUTTON", kItems[g][i],
                                   BS_RADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0), r, kIdRadio + g * 10 + i,
                                   font_.get());
            radios_[g].push_back(radio);
        }
    }
}

// Hints, over the places the controls have after fitting: each control's
// own, and each radio group's over its whole box.
void Tsetform::createHints() {
    tips_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0,
                            0, 0, hwnd_, nullptr, GetModuleHandleA(nullptr), nullptr);
    auto addTip = [this](UINT flags, UINT_PTR id, const RECT& r, const char* text) {
        TOOLINFOA ti{};
        ti.cbSize = TTTOOLINFOA_V1_SIZE;
        ti.uFlags = flags;
        ti.hwnd = hwnd_;
        ti.uId = id;
        ti.rect = r;
        ti.lpszText = const_cast<char*>(text);
        SendMessageA(tips_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
    };
    auto addControlTip = [&addTip](HWND w, const char* text) {
        addTip(TTF_IDISHWND | TTF_SUBCLASS, reinterpret_cast<UINT_PTR>(w), RECT{}, text);
    };
    for (int g = 0; g < 3; ++g) {
        for (HWND radio : radios_[g]) addControlTip(radio, kGroupHints[g]);
        // Controls' tools use their HWND as id with TTF_IDISHWND; each group box gets a rectangle
        // tool with id 1 to 3 over its place in the window.
        addTip(TTF_SUBCLASS, static_cast<UINT_PTR>(g + 1), rectInParent(groups_[g]), kGroupHints[g]);
    }
    addControlTip(portList_, kPortListHint);
    addControlTip(close_, "Close");
}

void Tsetform::FormCreate() {
    const melodies::Options o = app().workspace().options();
    setChoice(0, o.firmware);
    // Until the window is first shown the list holds only the stored port.
    fillPortList(portChoices({}, {}, o.comPort + 1));
    setChoice(1, o.comPort);
    setChoice(2, o.comSpeed);
    setChecked(checks_[kNotUpdateNames], o.notUpdateNames);
    setChecked(checks_[kSaveMelodies], o.saveMelodies);
    setChecked(checks_[kRussianFlasher], o.russianFlasher);
    setChecked(checks_[kUseDownloadTool], o.useDownloadTool);
    setChecked(checks_[kAutoplay], o.autoplay);
    setChecked(checks_[kRecordTrace], o.recordTrace);
    // The same rule as downxClick(): using the download tool disables the Russian flasher box.
    if (o.useDownloadTool) EnableWindow(checks_[kRussianFlasher], FALSE);
}

melodies::Options Tsetform::options() const {
    melodies::Options o;
    // A group with nothing chosen, and for the port no list selection either, gives -1, which is
    // stored as 0.
    o.firmware = std::max(fw(), 0);
    o.comPort = std::max(cp(), 0);
    o.comSpeed = std::max(cs(), 0);
    o.notUpdateNames = nupmel();
    o.saveMelodies = savemelcb();
    o.russianFlasher = rflcb();
    o.useDownloadTool = downx();
    o.autoplay = autoplay();
    o.recordTrace = tracecb();
    return o;
}

// A checked button gives its index; otherwise the selected list item's data minus one, so COM12
// picked in the list gives 11; -1 when neither is chosen.
int Tsetform::cp() const {
    if (const int button = choice(1); button >= 0) return button;
    const LRESULT item = SendMessageA(portList_, CB_GETCURSEL, 0, 0);
    if (item == CB_ERR) return -1;
    return static_cast<int>(SendMessageA(portList_, CB_GETITEMDATA, static_cast<WPARAM>(item), 0)) - 1;
}

// Each item carries its port number as item data; an empty list is disabled.
void Tsetform::fillPortList(const std::vector<PortChoice>& ports) {
    SendMessageA(portList_, CB_RESETCONTENT, 0, 0);
    for (const PortChoice& p : ports) {
        const LRESULT item = SendMessageA(portList_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p.label.c_str()));
        SendMessageA(portList_, CB_SETITEMDATA, static_cast<WPARAM>(item), static_cast<LPARAM>(p.number));
    }
    EnableWindow(portList_, !ports.empty());
}

// Selects the item whose data is the number, the last one if several match; when none does, -1 is
// passed, which clears the selection.
void Tsetform::selectInPortList(int number) {
    const LRESULT count = SendMessageA(portList_, CB_GETCOUNT, 0, 0);
    WPARAM found = static_cast<WPARAM>(-1);
    for (LRESULT i = 0; i < count; ++i)
        if (SendMessageA(portList_, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == number)
            found = static_cast<WPARAM>(i);
    SendMessageA(portList_, CB_SETCURSEL, found, 0);
}

void Tsetform::portListChange() {
    const LRESULT item = SendMessageA(portList_, CB_GETCURSEL, 0, 0);
    if (item == CB_ERR) return;
    // The list's number minus one goes to setChoice(): COM4 checks the fourth button, while COM12
    // gives index 11, which matches no button, so all six are cleared and the list keeps COM12
    // selected.
    setChoice(1, static_cast<int>(SendMessageA(portList_, CB_GETITEMDATA, static_cast<WPARAM>(item), 0)) - 1);
}

void Tsetform::traceRecorded() {
    // Clears the trace box after a flash has been recorded and saves the options at once,
    // reporting a failure over the main window; nothing happens when the box was already clear.
    if (!tracecb()) return;
    setChecked(checks_[kRecordTrace], false);
    if (const melodies::Status st = app().workspace().saveOptions(options()); !st)
        app().message(app().mainform().hwnd(), st.message(), MB_OK | MB_ICONERROR);
}

int Tsetform::choice(int g) const {
    for (std::size_t i = 0; i < radios_[g].size(); ++i)
        if (checked(radios_[g][i])) return static_cast<int>(i);
    return -1;
}

void Tsetform::setChoice(int g, int index) {
    for (std::size_t i = 0; i < radios_[g].size(); ++i) setChecked(radios_[g][i], static_cast<int>(i) == index);
    // The port list shows the chosen port too, when it holds it.
    if (g == 1) selectInPortList(index + 1);
    placeTabStop(g);
}

// Tab enters a radio group at its chosen button; with none chosen (a port
// chosen in the list) or that one disabled, at its first enabled button.
void Tsetform::placeTabStop(int g) {
    HWND stop = nullptr;
    for (HWND r : radios_[g])
        if (IsWindowEnabled(r) && (checked(r) || !stop)) stop = r;
    if (!stop) stop = radios_[g].front();
    for (HWND r : radios_[g]) {
        const LONG_PTR style = GetWindowLongPtrA(r, GWL_STYLE);
        SetWindowLongPtrA(r, GWL_STYLE, r == stop ? style | WS_TABSTOP : style & ~LONG_PTR(WS_TABSTOP));
    }
}

bool Tsetform::nupmel() const { return checked(checks_[kNotUpdateNames]); }
bool Tsetform::savemelcb() const { return checked(checks_[kSaveMelodies]); }
bool Tsetform::rflcb() const { return checked(checks_[kRussianFlasher]); }
bool Tsetform::downx() const { return checked(checks_[kUseDownloadTool]); }
bool Tsetform::autoplay() const { return checked(checks_[kAutoplay]); }
bool Tsetform::tracecb() const { return checked(checks_[kRecordTrace]); }

void Tsetform::show() {
    // FormShow() runs before the window appears, so the port buttons and list are current when it
    // does.
    FormShow();
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
}

void Tsetform::FormShow() {
    EnableWindow(app().mainform().hwnd(), FALSE);
    enumeratePorts();
}

void Tsetform::enumeratePorts() {
    // The current port is read before fillPortList() empties the list, which would lose a port
    // chosen only there.
    const int chosen = cp() + 1;
    for (HWND r : radios_[1]) EnableWindow(r, FALSE);
    std::vector<std::string> registered;
    HKEY key;
    if (RegOpenKeyExA(app().options().serialRoot, app().options().serialKey.c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        // No serial ports: the buttons stay disabled, the choice stays.
        fillPortList(portChoices({}, {}, chosen));
        selectInPortList(chosen);
        placeTabStop(1);
        return;
    }
    // Every registered port: the buttons take COM1 to COM6, the list all.
    for (DWORD i = 0; i < 4096; ++i) {
        char name[256];
        DWORD nameLen = sizeof name;
        BYTE data[256];
        // One byte is held back so the data can be terminated below even when it fills the buffer.
        DWORD dataLen = sizeof data - 1;
        DWORD type = 0;
        const LONG rc = RegEnumValueA(key, i, name, &nameLen, nullptr, &type, data, &dataLen);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
        data[dataLen] = 0;
        std::string text(reinterpret_cast<char*>(data));
        while (!text.empty() && text.back() == '\0') text.pop_back();
        // Only COM1 to COM6 have buttons; the button for port n sits at index n-1, and ports that
        // are not registered keep theirs disabled.
        if (const auto port = portFromName(text); port && *port <= 6)
            EnableWindow(radios_[1][static_cast<std::size_t>(*port - 1)], TRUE);
        registered.push_back(text);
    }
    RegCloseKey(key);
    const auto& names = app().options().friendlyPortNames;
    // A friendlyPortNames function in the app's options takes the place of the SetupAPI lookup
    // when one is set.
    fillPortList(portChoices(registered, names ? names() : friendlyPortNames(), chosen));
    selectInPortList(chosen);
    placeTabStop(1);
}

void Tsetform::downxClick() { EnableWindow(checks_[kRussianFlasher], !checked(checks_[kUseDownloadTool])); }

void Tsetform::close() {
    // Both Close and the title-bar button come here; the visibility check means the options are
    // saved only once each time the window is shown.
    if (!IsWindowVisible(hwnd_)) return;
    FormClose();
    ShowWindow(hwnd_, SW_HIDE);
}

void Tsetform::FormClose() {
    // The options are saved while the window is still shown, so an error is reported over it.
    if (const melodies::Status st = app().workspace().saveOptions(options()); !st)
        app().message(hwnd_, st.message(), MB_OK | MB_ICONERROR);
    EnableWindow(app().mainform().hwnd(), TRUE);
    SetForegroundWindow(app().mainform().hwnd());
}

LRESULT Tsetform::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_PAINT: paintEdge(hwnd_, BDR_RAISEDINNER | BDR_SUNKENOUTER); return 0;
    case WM_COMMAND: {
        const int id = LOWORD(wp);
        if (id == IDCANCEL) {  // "Close", Escape
            close();
            return 0;
        }
        if (HIWORD(wp) == BN_CLICKED) {
            // Radio ids run from 300 to 329, ten per group.
            if (id >= kIdRadio && id < kIdRadio + 30) {
                setChoice((id - kIdRadio) / 10, (id - kIdRadio) % 10);
            } else if (id == kIdCheck + static_cast<int>(kUseDownloadTool)) {
                downxClick();
            }
        }
        // Only a changed selection in the list picks a port.
        if (id == kIdPortList && HIWORD(wp) == CBN_SELCHANGE) portListChange();
        return 0;
    }
    case WM_CLOSE: close(); return 0;  // the title-bar button
    }
    return DefWindowProcA(hwnd_, msg, wp, lp);
}

}  // namespace ui
