// The main window: the browser (folder tree and file list) on the left, the
// four tabs with the slot list on the right, "Flash!" and the status bar.
// The panes are objects of their own; this window lays them out, routes
// their messages and runs start-up and close.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>

#include "ui/controls.hpp"
#include "ui/forms.hpp"
#include "uimodel/listmodel.hpp"
#include "ui/winutil.hpp"

namespace ui {

namespace {

enum : int { kIdGroup = 100, kIdTree, kIdSplitter, kIdLv, kIdTab, kIdListmel, kIdFlash, kIdStatus, kIdProgress };
constexpr UINT_PTR kTimerMaximize = 1;
constexpr UINT_PTR kTimerFolder = 2;     // the file list looks for changes in its folder
constexpr UINT_PTR kTimerPlay = 3;       // an auto play waits for the button to be let go
constexpr UINT kFolderPollMs = 500, kPlayPollMs = 50;
constexpr UINT_PTR kSubclassId = 1;
constexpr UINT kShown = WM_APP + 10, kActivateWaited = WM_APP + 11;
constexpr int kStatusHeight = 19;
constexpr int kSplitterWidth = 2;
constexpr int kMinPane = 100;
constexpr int kMinWidth = 600, kMinHeight = 400;

// Design geometry of the window (outside 700 x 500), client coordinates.
constexpr RECT kGroup{8, 0, 8 + 677, 0 + 427};
constexpr SIZE kGroupSize{677, 427};
constexpr RECT kPanel{8, 16, 8 + 406, 16 + 403};
constexpr RECT kTab{428, 16, 428 + 249, 16 + 348};
constexpr RECT kList{436, 44, 436 + 233, 44 + 312};
constexpr RECT kFlash{420, 371, 420 + 249, 371 + 47};

// The engine libraries a preview can use, the first one found beside the
// program wins.
constexpr const char* kEngines[] = {"ma3.dll", "ma3smwemu_gsm.dll", "ma3syn.dll"};

RECT offset(RECT r, POINT by) {
    OffsetRect(&r, by.x, by.y);
    return r;
}

void place(HWND w, const RECT& r) {
    SetWindowPos(w, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

POINT pointOf(LPARAM lp) { return POINT{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))}; }

}  // namespace

Tmainform::Tmainform(App& app) : Form(app), slots_(app), drag_(files_, slots_) {}

Tmainform::~Tmainform() { slots_.removeHint(); }

bool Tmainform::create() {
    // The window's menu is handed to the window, which destroys it.
    Menu menu(CreateMenu());
    HMENU file = CreatePopupMenu();
    AppendMenuA(file, MF_STRING, kMenuExit, "Exit");
    HMENU tools = CreatePopupMenu();
    AppendMenuA(tools, MF_STRING, kMenuSettings, "Settings");
    AppendMenuA(tools, MF_STRING, kMenuPatch, "Support > 64KB melodies (patch)");
    AppendMenuA(tools, MF_STRING, kMenuBackup, "Backup command");
    AppendMenuA(tools, MF_STRING, kMenuLargeMelodies, "The phone has the large-melody patch");
    AppendMenuA(menu.get(), MF_POPUP, reinterpret_cast<UINT_PTR>(file), "File");
    AppendMenuA(menu.get(), MF_POPUP, reinterpret_cast<UINT_PTR>(tools), "Tools");
    AppendMenuA(menu.get(), MF_STRING, kMenuAbout, "About");

    font_ = makeFont("Tahoma", 11);
    boldFont_ = makeFont("Tahoma", 11, true);
    // "Flash!" in Impact where the system has it, else in a bold face it has.
    const std::string flashFace = existingFace({"Impact", "Arial Black", "Tahoma"});
    impact_ = makeFont(flashFace.c_str(), 27, flashFace != "Impact" && flashFace != "Arial Black", DEFAULT_CHARSET);

    const DWORD style = WS_OVERLAPPEDWINDOW;
    // Design size 700 x 500 outside; the client size it gives is the one the
    // anchors keep their distances in.
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, style, TRUE, 0);
    designClient_ = {700 - (frame.right - frame.left), 500 - (frame.bottom - frame.top)};
    // Owned by the title window, whose button the task bar shows.
    if (!createForm("Tmainform", App::kMainCaption, style, 0, designClient_.cx, designClient_.cy, app().application(),
                    menu.get()))
        return false;
    menu.release();
    return true;
}

// Child controls and start-up; runs inside CreateWindow (WM_CREATE), before
// any other window exists.
void Tmainform::FormCreate() {
    createControls();
    startup();
}

void Tmainform::createControls() {
    HINSTANCE inst = GetModuleHandleA(nullptr);
    auto make = [&](const char* cls, const char* text, DWORD style, const RECT& r, int id, HFONT font) {
        HWND w = CreateWindowExA(0, cls, text, WS_CHILD | WS_CLIPSIBLINGS | style, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), inst,
                                 nullptr);
        SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return w;
    };
    const POINT g{kGroup.left, kGroup.top};
    const RECT panel = offset(kPanel, g);
    slots_.create(hwnd_, kIdTab, kIdListmel, font_.get(), offset(kTab, g), offset(kList, g));
    flash_ = createSpeedButton(hwnd_, kIdFlash, "Flash!", offset(kFlash, g), impact_.get());
    tree_.create(hwnd_, kIdTree, font_.get(), RECT{panel.left, panel.top, panel.left + treeWidth_, panel.bottom});
    splitter_ = createSplitter(hwnd_, kIdSplitter, RECT{panel.left + treeWidth_, panel.top,
                                                        panel.left + treeWidth_ + kSplitterWidth, panel.bottom});
    files_.create(hwnd_, kIdLv, font_.get(), RECT{panel.left + treeWidth_ + kSplitterWidth, panel.top, panel.right,
                                                  panel.bottom});
    group_ = make("BUTTON", "Change sound", WS_VISIBLE | BS_GROUPBOX, kGroup, kIdGroup, boldFont_.get());
    // The list lies over the tab control's page; the group box behind all.
    SetWindowPos(slots_.list(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(group_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    status_ = make(STATUSCLASSNAMEA, "", WS_VISIBLE | CCS_BOTTOM, RECT{0, 0, 0, kStatusHeight}, kIdStatus, font_.get());
    SendMessageA(status_, SB_SETMINHEIGHT, kStatusHeight - 2, 0);
    // The size, the room left for Java, and how the last flash ended,
    // which reaches to the right edge.
    int parts[3] = {300, 400, -1};
    SendMessageA(status_, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(parts));
    statusTip_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                 0, 0, 0, 0, hwnd_, nullptr, inst, nullptr);
    progress_ = make(PROGRESS_CLASSA, "", PBS_SMOOTH, RECT{0, 0, 300, 16}, kIdProgress, font_.get());
    SendMessageA(progress_, PBM_SETRANGE32, 0, 99);

    for (HWND w : {slots_.list(), tree_.hwnd(), files_.hwnd()})
        SetWindowSubclass(w, childProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
    drag_.attach(hwnd_, [this] { dragEnded(); });
}

void Tmainform::startup() {
    melodies::Workspace& ws = app().workspace();
    // Start-up step 1: the layout kept in cfg.ini.
    const melodies::Layout l = ws.layout();
    treeWidth_ = l.treeWidth;
    SetWindowPos(hwnd_, nullptr, 0, 0, std::max(l.width, kMinWidth), std::max(l.height, kMinHeight),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (l.maximized) SetTimer(hwnd_, kTimerMaximize, 100, nullptr);
    SetTimer(hwnd_, kTimerFolder, kFolderPollMs, nullptr);
    layout();
    if (!tree_.select(l.folder)) tree_.selectComputer();

    // Steps 2 and 5: the catalogue (mel.ini) and JavaSize.
    ws.startup();
    // Step 3: the SMAF engine library, the first one beside the program.
    for (const char* name : kEngines) {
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

    // Step 6: the Melodies rows, row 0 selected (the workspace's start-up
    // has set the status line, step 7).
    slots_.fill();
}

LRESULT Tmainform::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CREATE: FormCreate(); return 0;
    case WM_SHOWWINDOW:
        if (wp && !lp) PostMessageA(hwnd_, kShown, 0, 0);
        break;
    case kShown: FormShow(); return 0;
    case WM_ACTIVATE:
    case WM_ENABLE: activation(msg, wp); break;
    case kActivateWaited: app().activateWaited(); return 0;
    case WM_INITMENUPOPUP:
        // Whether songs are converted for the patched phone: flashing the
        // patch from here ticks it too.
        CheckMenuItem(GetMenu(hwnd_), kMenuLargeMelodies,
                      MF_BYCOMMAND | (app().workspace().largeMelodies() ? MF_CHECKED : MF_UNCHECKED));
        break;
    case WM_SYSCOMMAND:
        if ((wp & 0xFFF0) == SC_MINIMIZE) {
            app().minimize();
            return 0;
        }
        break;
    case WM_GETMINMAXINFO:
        reinterpret_cast<MINMAXINFO*>(lp)->ptMinTrackSize = {kMinWidth, kMinHeight};
        return 0;
    case WM_SIZE:
        if (wp != SIZE_MINIMIZED) layout();
        SendMessageA(status_, WM_SIZE, 0, 0);
        return 0;
    case WM_TIMER: timer(wp); return 0;
    case WM_MEASUREITEM:
    case WM_DRAWITEM:
        if (ownerDraw(msg, lp)) return TRUE;
        break;
    case WM_NOTIFY: onNotify(*reinterpret_cast<NMHDR*>(lp)); return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_COMMAND: onCommand(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp)); return 0;
    case WM_MENUSELECT: slots_.menuSelect(wp, status_); return 0;
    case WM_EXITMENULOOP: SendMessageA(status_, SB_SIMPLE, FALSE, 0); return 0;
    case kSplitterMoved: splitterMoved(static_cast<int>(static_cast<LONG>(wp))); return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
    case WM_KEYDOWN: mouse(msg, wp, lp); return 0;
    case WM_CLOSE:
        FormClose();
        app().mainClosed();
        ShowWindow(hwnd_, SW_HIDE);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd_, msg, wp, lp);
}

// The slot hint goes, over no other window. Activated while it waits for a
// secondary window (maximized, or clicked), that one comes back on top.
void Tmainform::activation(UINT msg, WPARAM wp) {
    if (msg == WM_ACTIVATE ? LOWORD(wp) == WA_INACTIVE : !wp) slots_.removeHint();
    else if (msg == WM_ACTIVATE && !IsWindowEnabled(hwnd_)) PostMessageA(hwnd_, kActivateWaited, 0, 0);
}

void Tmainform::splitterMoved(int x) {
    const RECT tree = rectInParent(tree_.hwnd());
    const RECT lv = rectInParent(files_.hwnd());
    treeWidth_ = std::clamp(x - int(tree.left), kMinPane,
                            std::max<int>(kMinPane, lv.right - tree.left - kSplitterWidth - kMinPane));
    layoutPanel();
}

void Tmainform::timer(WPARAM id) {
    if (id == kTimerMaximize) {
        KillTimer(hwnd_, kTimerMaximize);
        ShowWindow(hwnd_, SW_MAXIMIZE);
    } else if (id == kTimerFolder) {
        files_.poll();
    } else if (id == kTimerPlay && !buttonHeld() && !drag_.active()) {
        playPending();
    }
}

// The slot list's rows and the legend of its pop-up menu draw themselves.
bool Tmainform::ownerDraw(UINT msg, LPARAM lp) {
    if (msg == WM_MEASUREITEM) {
        auto& m = *reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
        if (m.CtlType == ODT_LISTBOX) {
            m.itemHeight = kRowHeight;
            return true;
        }
        return m.CtlType == ODT_MENU && slots_.measureLegend(m);
    }
    const auto& d = *reinterpret_cast<DRAWITEMSTRUCT*>(lp);
    if (d.CtlType == ODT_LISTBOX && d.hwndItem == slots_.list()) slots_.draw(d);
    else if (d.CtlType == ODT_MENU) slots_.drawLegend(d);
    return true;
}

// The pointer over the form and the group box, and a drag from the file
// list while the form holds the capture.
void Tmainform::mouse(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_MOUSEMOVE:
        if (drag_.active()) drag_.move(pointOf(lp));
        else slots_.removeHint();
        break;
    case WM_LBUTTONUP:
        if (drag_.active()) drag_.release(pointOf(lp));
        break;
    case WM_CAPTURECHANGED: drag_.captureLost(reinterpret_cast<HWND>(lp)); break;
    case WM_KEYDOWN:
        if (wp == VK_ESCAPE) drag_.cancel();
        break;
    }
}

LRESULT CALLBACK Tmainform::childProc(HWND w, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR self) {
    return reinterpret_cast<Tmainform*>(self)->child(w, msg, wp, lp);
}

LRESULT Tmainform::child(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    // The keyboard focus stays where the drag began: Escape there cancels it.
    if (msg == WM_KEYDOWN && wp == VK_ESCAPE && drag_.active()) {
        drag_.cancel();
        return 0;
    }
    if (w == slots_.list()) {
        if (slots_.message(msg, wp, lp)) return 0;
    } else if (msg == WM_MOUSEMOVE) {
        slots_.removeHint();  // over the tree or the file list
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
    place(slots_.tabs(), offset(anchored(kTab, kGroupSize, gs, kTop | kRight | kBottom), g));
    place(slots_.list(), offset(anchored(kList, kGroupSize, gs, kTop | kRight | kBottom), g));
    place(flash_, offset(anchored(kFlash, kGroupSize, gs, kRight | kBottom), g));
    layoutPanel();
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void Tmainform::layoutPanel() {
    const RECT group = rectInParent(group_);
    const SIZE gs{group.right - group.left, group.bottom - group.top};
    const RECT panel = offset(anchored(kPanel, kGroupSize, gs, kAll), POINT{group.left, group.top});
    const int panelW = panel.right - panel.left;
    int tw = std::min(treeWidth_, panelW - kSplitterWidth - kMinPane);
    tw = std::max(tw, std::min(kMinPane, panelW));
    place(tree_.hwnd(), RECT{panel.left, panel.top, panel.left + tw, panel.bottom});
    place(splitter_, RECT{panel.left + tw, panel.top, panel.left + tw + kSplitterWidth, panel.bottom});
    place(files_.hwnd(), RECT{panel.left + tw + kSplitterWidth, panel.top,
                              std::max(panel.right, panel.left + tw + kSplitterWidth), panel.bottom});
}

// ------------------------------------------------------------------ notifications, commands

void Tmainform::onNotify(const NMHDR& n) {
    if (n.hwndFrom == slots_.tabs()) {
        if (n.code == TCN_SELCHANGE) slots_.fill();
    } else if (n.hwndFrom == tree_.hwnd()) {
        if (tree_.notify(n)) files_.show(tree_.folder());
    } else if (n.hwndFrom == files_.hwnd()) {
        switch (files_.notify(n)) {
        case FileList::Event::Chosen:
            if (app().autoplay()) autoPlay();
            break;
        case FileList::Event::Opened:
            pendingPlay_.clear();
            app().preview(files_.selected());
            break;
        case FileList::Event::DragStart:
            pendingPlay_.clear();  // the drop has the last word, not the preview
            drag_.begin();
            break;
        case FileList::Event::None: break;
        }
    }
}

void Tmainform::onCommand(int id, int code, HWND from) {
    if (from == slots_.list()) {
        if (code == LBN_DBLCLK) slots_.doubleClick();
        return;
    }
    if (from == flash_) {
        if (code == BN_CLICKED) flashbuttonClick();
        return;
    }
    switch (id) {
    case kMenuExit: SendMessageA(hwnd_, WM_CLOSE, 0, 0); break;
    case kMenuSettings: app().setform().show(); break;
    case kMenuPatch: patchClick(); break;
    case kMenuBackup: app().showBackupCommand(); break;
    case kMenuAbout: app().aboutbox().show(); break;
    case kMenuRename: slots_.askRename(); break;
    case kMenuDelete: slots_.deleteMelody(); break;
    case kMenuDefaultName: slots_.restoreDefaultName(); break;
    case kMenuChoosePart: slots_.choosePart(); break;
    case kMenuLargeMelodies:
        if (const melodies::Status st = app().workspace().setLargeMelodies(!app().workspace().largeMelodies()); !st)
            app().message(hwnd_, st.message(), MB_OK | MB_ICONERROR);
        break;
    }
}

void Tmainform::flashbuttonClick() {
    // The settings window's options at the moment of the click. The
    // workspace disables the button while it runs and tells what stopped it
    // before the flasher ran; how the flasher's run ended is said here.
    const melodies::Options o = app().setform().options();
    const melodies::FlashResult r = app().workspace().flash(o);
    if (r.run.trace && r.outcome != melodies::FlashOutcome::Failed && r.outcome != melodies::FlashOutcome::Busy)
        app().setform().traceRecorded();
    refreshStatusLine();
    app().showFlashOutcome(r, o, false);
}

void Tmainform::patchClick() {
    // The patch rewrites the phone's own program: only when the user says so.
    melodies::Workspace& ws = app().workspace();
    const melodies::Options o = app().setform().options();
    // A patch file that is not there or cannot be this firmware's is said
    // before any question or connection.
    if (const melodies::Status st = ws.checkPatchFile(o); !st) {
        app().message(hwnd_, st.message(), MB_OK | MB_ICONWARNING);
        return;
    }
    if (app().message(hwnd_, ws.patchQuestion(o), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) return;
    const melodies::FlashResult r = ws.flashPatch(o);
    if (r.run.trace && r.outcome != melodies::FlashOutcome::Failed && r.outcome != melodies::FlashOutcome::Busy)
        app().setform().traceRecorded();
    app().showFlashOutcome(r, o, true);
}

// A press on a file may begin a drag: while the button is held its preview
// (a song's conversion, a message that it cannot be played) waits, and a
// drag drops it, so that nothing a preview does cuts the drag short.
void Tmainform::autoPlay() {
    pendingPlay_ = files_.selected();
    if (buttonHeld() || drag_.active()) SetTimer(hwnd_, kTimerPlay, kPlayPollMs, nullptr);
    else playPending();
}

void Tmainform::playPending() {
    KillTimer(hwnd_, kTimerPlay);
    std::string path;
    path.swap(pendingPlay_);
    if (!path.empty()) app().preview(path);
}

void Tmainform::dragEnded() {
    files_.reread();
    InvalidateRect(group_, nullptr, TRUE);
    InvalidateRect(slots_.tabs(), nullptr, TRUE);
    InvalidateRect(slots_.list(), nullptr, TRUE);
}

void Tmainform::refreshStatusLine() { app().workspace().refreshStatusLine(); }

void Tmainform::setStatusHint(const std::string& text) {
    if (text.empty() || text == statusHint_) return;
    statusHint_ = text;
    TOOLINFOA ti{};
    ti.cbSize = TTTOOLINFOA_V1_SIZE;
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = hwnd_;
    ti.uId = reinterpret_cast<UINT_PTR>(status_);
    ti.lpszText = const_cast<char*>(statusHint_.c_str());
    SendMessageA(statusTip_, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
    SendMessageA(statusTip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
}

// ------------------------------------------------------------------ show and close

void Tmainform::FormShow() {
    // The firmware warning, until the user ticks "Don't show".
    if (!app().workspace().warningDue()) return;
    EnableWindow(hwnd_, FALSE);
    ShowWindow(app().warnform().hwnd(), SW_SHOW);
    SetForegroundWindow(app().warnform().hwnd());
    SetFocus(app().warnform().closebut());
}

void Tmainform::FormClose() {
    melodies::Workspace& ws = app().workspace();
    melodies::Layout l = ws.layout();
    const RECT tr = rectInParent(tree_.hwnd());
    l.folder = tree_.folder();
    l.treeWidth = tr.right - tr.left;
    l.maximized = IsZoomed(hwnd_) != 0;
    if (!l.maximized) {
        RECT r;
        GetWindowRect(hwnd_, &r);
        l.width = r.right - r.left;
        l.height = r.bottom - r.top;
    }
    // The layout is a convenience: a cfg.ini that cannot be written loses
    // only it, and the melodies are saved all the same.
    ws.saveLayout(l);
    KillTimer(hwnd_, kTimerMaximize);
    KillTimer(hwnd_, kTimerFolder);
    KillTimer(hwnd_, kTimerPlay);
    slots_.removeHint();
    PreviewPlayer& p = app().player();
    if (p.playing()) p.stop();
    p.unloadEngine();
    // "Saving...", mel.ini and MelSize, unless "Flash!" is running.
    ws.close();
}

}  // namespace ui
