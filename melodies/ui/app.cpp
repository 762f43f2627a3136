// Program entry: the application title, the windows in their order, the
// message loop.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <mmsystem.h>

#include "stock/stock.hpp"
#include "uimodel/file_filters.hpp"
#include "ui/forms.hpp"
#include "uimodel/messages.hpp"
#include "ui/winutil.hpp"

namespace ui {

namespace {

// The workspace's program folder: without its trailing backslash.
std::string withoutSlash(std::string dir) {
    while (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    return dir;
}

std::string programFolder(const std::string& given) {
    std::string dir = given.empty() ? programDir() : given;
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    return dir;
}

// The open-file dialog, "*.bin" only, titled with what to choose.
std::string openDumpDialog(HWND owner) {
    wchar_t path[MAX_PATH * 2] = L"";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = L"Flash dumps (*.bin)\0*.bin\0";
    ofn.lpstrTitle = L"Choose the dump of the phone's flash";
    ofn.lpstrFile = path;
    ofn.nMaxFile = MAX_PATH * 2;
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    return GetOpenFileNameW(&ofn) ? utf8(path) : std::string{};
}

}  // namespace

std::string programDir() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    const std::string p = utf8(std::wstring(path, n));
    const auto slash = p.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".\\") : p.substr(0, slash + 1);
}

// ------------------------------------------------------------------ Form

Form::~Form() {
    if (hwnd_ && IsWindow(hwnd_)) {
        SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
}

LRESULT CALLBACK Form::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Form* self = reinterpret_cast<Form*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (msg == WM_NCCREATE) {
        self = static_cast<Form*>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->hwnd_ = hwnd;
    }
    if (!self) return DefWindowProcA(hwnd, msg, wp, lp);
    if (msg == WM_PRINTCLIENT) {
        // Themed group boxes and check boxes paint the form's background
        // behind them through this.
        RECT c;
        GetClientRect(hwnd, &c);
        FillRect(reinterpret_cast<HDC>(wp), &c, GetSysColorBrush(COLOR_BTNFACE));
        return 0;
    }
    if (msg != WM_ACTIVATE || hwnd == self->app_->mainWindow()) return self->handle(msg, wp, lp);
    // A secondary form activated again (after another window took the
    // activation) gives the keyboard back to the control that had it, or
    // to its first control, not to the form itself.
    if (LOWORD(wp) == WA_INACTIVE) {
        HWND f = GetFocus();
        if (f && IsChild(hwnd, f)) self->lastFocus_ = f;
    }
    const LRESULT r = self->handle(msg, wp, lp);
    if (LOWORD(wp) != WA_INACTIVE && GetFocus() == hwnd) {
        HWND to = self->lastFocus_;
        if (!to || !IsChild(hwnd, to) || !IsWindowVisible(to) || !IsWindowEnabled(to))
            to = GetNextDlgTabItem(hwnd, nullptr, FALSE);
        if (to) SetFocus(to);
    }
    return r;
}

LRESULT Form::handle(UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcA(hwnd_, msg, wp, lp); }

HWND Form::createForm(const char* cls, const char* caption, DWORD style, DWORD exStyle, int clientW, int clientH,
                      HWND owner, HMENU menu) {
    registerClass(cls, proc, GetSysColorBrush(COLOR_BTNFACE), CS_DBLCLKS);
    RECT r{0, 0, clientW, clientH};
    AdjustWindowRectEx(&r, style, menu != nullptr, exStyle);
    CreateWindowExA(exStyle, cls, caption, style, CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left, r.bottom - r.top,
                    owner, menu, GetModuleHandleA(nullptr), this);
    if (hwnd_) {
        app_->noteCreated(cls);
        centre();
    }
    return hwnd_;
}

void Form::fit() {
    scale_ = fitTexts(hwnd_);
    centre();
}

void Form::centre() {
    RECT wa, r;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &wa, 0);
    GetWindowRect(hwnd_, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    SetWindowPos(hwnd_, nullptr, wa.left + (wa.right - wa.left - w) / 2, wa.top + (wa.bottom - wa.top - h) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ------------------------------------------------------------------ App

namespace {

constexpr UINT kActivateMain = WM_APP + 20;

// The title window: the program's one task-bar button, labelled with the
// application title. The main window belongs to it, so minimizing the main
// window minimizes this one, and restoring or activating this one brings
// the main window (or the secondary window it waits for) back.
LRESULT CALLBACK applicationProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    App* app = reinterpret_cast<App*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    HWND main = app && !app->closed() ? app->mainWindow() : nullptr;
    switch (msg) {
    case WM_SYSCOMMAND:
        if (main && (wp & 0xFFF0) == SC_RESTORE) {
            const LRESULT r = DefWindowProcA(hwnd, msg, wp, lp);
            ShowWindow(main, SW_SHOW);
            ShowOwnedPopups(main, TRUE);
            PostMessageA(hwnd, kActivateMain, 0, 0);
            return r;
        }
        if (main && (wp & 0xFFF0) == SC_CLOSE) {
            PostMessageA(main, WM_CLOSE, 0, 0);
            return 0;
        }
        break;
    case WM_ACTIVATE:
        if (main && LOWORD(wp) != WA_INACTIVE && !IsIconic(hwnd)) PostMessageA(hwnd, kActivateMain, 0, 0);
        return 0;
    case kActivateMain:
        if (main && IsWindowVisible(main)) SetForegroundWindow(GetLastActivePopup(main));
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

App::App(Platform p, AppOptions options)
    : options_(std::move(options)),
      dir_(programFolder(options_.dir)),
      flasher_(p.flasher),
      workspace_(melodies::Environment{p.melIni, p.cfgIni, p.registry, p.fs, p.flasher, *this, withoutSlash(dir_)}) {
    if (!options_.chooseDump) options_.chooseDump = openDumpDialog;
    if (!options_.player) options_.player = std::make_unique<SilentPreviewPlayer>();
    if (!options_.soundDevices) options_.soundDevices = [] { return static_cast<unsigned>(waveOutGetNumDevs()); };
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_TAB_CLASSES | ICC_BAR_CLASSES |
                                             ICC_PROGRESS_CLASS | ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
}

App::~App() {
    if (appWindow_) SetWindowLongPtrA(appWindow_, GWLP_USERDATA, 0);
    part_.reset();
    warn_.reset();
    rename_.reset();
    about_.reset();
    set_.reset();
    main_.reset();
    if (appWindow_) DestroyWindow(appWindow_);
}

bool App::create() {
    // 1. The application title: a hidden window that carries it.
    //    A shown window without size, with a button in the task bar.
    registerClass("TApplication", applicationProc, nullptr);
    appWindow_ = CreateWindowExA(WS_EX_APPWINDOW, "TApplication", kTitle,
                                 WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 0, 0, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    SetWindowLongPtrA(appWindow_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ShowWindow(appWindow_, SW_SHOWNA);
    // 2. The windows, each once: main (with its start-up), settings, about,
    //    rename, warning.
    main_ = std::make_unique<Tmainform>(*this);
    if (!main_->create()) return false;
    set_ = std::make_unique<Tsetform>(*this);
    about_ = std::make_unique<TAboutBox>(*this);
    rename_ = std::make_unique<Trenameform>(*this);
    warn_ = std::make_unique<Twarnform>(*this);
    part_ = std::make_unique<Tpartform>(*this);
    return set_->create() && about_->create() && rename_->create() && warn_->create() && part_->create();
}

HWND App::mainWindow() const { return main_ ? main_->hwnd() : nullptr; }

void App::minimize() {
    HWND main = mainWindow();
    ShowOwnedPopups(main, FALSE);
    ShowWindow(main, SW_HIDE);
    ShowWindow(appWindow_, SW_MINIMIZE);
}

void App::activateWaited() {
    HWND main = mainWindow();
    if (!main || IsWindowEnabled(main) || GetActiveWindow() != main) return;
    // The topmost shown window the main window owns that takes input: a
    // secondary window, or the flasher's progress window.
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (GetWindow(w, GW_OWNER) == main && IsWindowVisible(w) && IsWindowEnabled(w)) {
            SetForegroundWindow(w);
            return;
        }
    }
}

void App::showMain(int show) {
    ShowWindow(main_->hwnd(), show);
    UpdateWindow(main_->hwnd());
}

void App::dispatch(MSG& msg) {
    // Dialog keys (Tab, Escape, Enter) in the program's own secondary
    // windows only; other windows of the process (the flasher's) keep theirs.
    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (root && ((set_ && root == set_->hwnd()) || (rename_ && root == rename_->hwnd()) ||
                 (about_ && root == about_->hwnd()) || (warn_ && root == warn_->hwnd()) ||
                 (part_ && root == part_->hwnd())) &&
        IsDialogMessageW(root, &msg))
        return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

void App::processMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        dispatch(msg);
    }
}

int App::run() {
    MSG msg;
    while (!closed_ && GetMessageW(&msg, nullptr, 0, 0) > 0) dispatch(msg);
    return 0;
}

void App::preview(const std::string& path) {
    const bool song = melodies::isSongName(path);
    if (!song && !isMelodyName(path)) return;
    PreviewPlayer& p = player();
    if (p.playing()) p.stop();
    if (p.engineReady()) {
        // A song plays as the phone would: converted as a drop converts it.
        std::string melody = path;
        if (song) {
            std::string why;
            melody = workspace_.previewSong(path, why);
            if (melody.empty()) {
                showError(why);
                return;
            }
        }
        // The one SMAF check: a file the engine's parser refuses is not
        // played, and the owner is told why.
        if (const std::string why = workspace_.previewProblem(melody); !why.empty()) {
            showError(why);
            return;
        }
        // The engine keeps the melody's time without a sound device, so a
        // preview would pass in silence: say why, once a run.
        if (!toldNoSound_ && options_.soundDevices() == 0) {
            toldNoSound_ = true;
            message(mainWindow(),
                    "This computer has no sound device, so previews play in silence. Connect or switch on "
                    "speakers or headphones (and their driver) to hear the melodies. Dropping and flashing work as "
                    "usual.",
                    MB_OK | MB_ICONINFORMATION);
        }
        // The second call stops what the first started and starts the same
        // file again from its beginning.
        p.play(melody);
        p.play(melody);
    }
}

void App::showFlashOutcome(const melodies::FlashResult& result, const melodies::Options& options, bool patch) {
    using melodies::FlashOutcome;
    // Refused before the flasher ran (the workspace said why), not run, or
    // stopped by the owner's own answer.
    if (result.outcome == FlashOutcome::Failed || result.outcome == FlashOutcome::Busy ||
        result.outcome == FlashOutcome::Cancelled)
        return;
    // The phone check found another phone: the workspace has said what
    // differs; the panel keeps the verdict.
    if (result.outcome == FlashOutcome::NotThisPhone) {
        setStatusPanel(kOutcomePanel, "Last flash: not this phone's files; nothing was written.");
        return;
    }
    FlashContext context;
    context.port = result.run.port;
    context.fastSpeed = result.run.fastSpeed;
    context.useDownloadTool = result.run.useDownloadTool;
    context.started = result.outcome != FlashOutcome::NotStarted;
    if (patch) {
        if (const stock::FirmwareProfile* fw = stock::profile(options.firmware))
            context.files.push_back({FlashedRole::Patch, dir_ + fw->patchFile, stock::kPatchAddress});
    } else {
        context.files.push_back({FlashedRole::SlotTable, result.build.slotTablePath, stock::kSlotTableSector});
        if (result.namesFlashed)
            context.files.push_back({FlashedRole::NameTable, result.build.nameTablePath, stock::kNameTableSector});
        if (result.build.imageNeeded)
            context.files.push_back({FlashedRole::Image, result.build.imagePath,
                                     static_cast<std::uint32_t>(stock::kFlashBase + result.build.placement.base)});
    }
    const melodies::RunReport report = flasher_.outcome();
    const OutcomeText text = describeOutcome(report, context);
    setStatusPanel(kOutcomePanel, text.summary);
    UINT icon = 0;
    switch (text.kind) {
    case OutcomeText::Kind::Good:
    case OutcomeText::Kind::Unknown:
        // "Done!" was on the screen; the panel keeps it. A trace is worth a word.
        if (!report.tracePath.empty()) icon = MB_ICONINFORMATION;
        break;
    case OutcomeText::Kind::NothingWritten:
        // A cancel is the owner's own choice: the panel says it.
        if (report.outcome != melodies::RunOutcome::Cancelled || !report.tracePath.empty()) icon = MB_ICONWARNING;
        break;
    case OutcomeText::Kind::Harmed: icon = MB_ICONERROR; break;
    }
    if (icon) message(mainWindow(), text.details, MB_OK | icon);
}

void App::extractStockMelodies() {
    // One extraction at a time: a second request asks for no dump.
    if (workspace_.extracting()) return;
    const std::string dump = options_.chooseDump(mainWindow());
    if (dump.empty()) return;
    // The firmware as the settings window holds it now, as "Flash!" reads it.
    workspace_.extract(dump, set_ && set_->hwnd() ? set_->options().firmware : -1);
}

// ------------------------------------------------------------------ the workspace's view

void App::setStatusPanel(int panel, const std::string& text) {
    if (mainExists())
        SendMessageW(main_->StatusBar(), SB_SETTEXTW, static_cast<WPARAM>(panel),
                     reinterpret_cast<LPARAM>(wide(text).c_str()));
}

void App::setStatusHint(const std::string& text) {
    if (mainExists()) main_->setStatusHint(text);
}

void App::stopPreview() { player().stop(); }

void App::setFlashEnabled(bool enabled) {
    if (mainExists()) EnableWindow(main_->flashbutton(), enabled);
}

void App::showProgress(bool visible) {
    if (mainExists()) ShowWindow(main_->ProgressBar(), visible ? SW_SHOW : SW_HIDE);
}

void App::setProgress(int position) {
    if (mainExists()) SendMessageA(main_->ProgressBar(), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void App::showError(const std::string& text) { message(mainWindow(), text, MB_OK | MB_ICONERROR); }

void App::setBusy(bool busy) {
    // A conversion pumps no messages: the wait cursor stays until it ends,
    // and the disabled window takes no drop, click or close meanwhile.
    if (mainExists()) EnableWindow(main_->hwnd(), !busy);
    SetCursor(LoadCursor(nullptr, busy ? IDC_WAIT : IDC_ARROW));
}

void App::showMessage(const std::string& text) { message(mainWindow(), text, MB_OK | MB_ICONINFORMATION); }

bool App::ask(const std::string& question) {
    return message(mainWindow(), question, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

void App::showBackupCommand() {
    const melodies::Options o = set_->options();
    Ttextform form(*this);
    form.showCommand(workspace_.backupAdvice(o), workspace_.backupCommand(o));
}

bool App::askOrSkip(const std::string& question, bool& dontAsk) {
    dontAsk = false;
    if (options_.askOrSkip) return options_.askOrSkip(mainWindow(), question, dontAsk) == IDYES;
    Ttextform form(*this);
    return form.ask(question, dontAsk) == IDYES;
}

bool App::autoplay() const { return set_ && set_->hwnd() && set_->autoplay(); }

int App::message(HWND owner, const std::string& text, UINT type) {
    if (options_.message) return options_.message(owner, text, type);
    return MessageBoxW(owner, wide(text).c_str(), wide(kTitle).c_str(), type);
}

void App::showError(HWND owner, DWORD code) { message(owner, errorText(code), MB_OK | MB_ICONERROR); }

}  // namespace ui
