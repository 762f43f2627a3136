// The melody manager's windows. Each is created once at start-up and then
// only shown and hidden; while a secondary window is shown the main window
// is disabled.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/flasher.hpp"
#include "model/platform.hpp"
#include "part/choice.hpp"
#include "ui/drag_drop.hpp"
#include "ui/file_list.hpp"
#include "ui/folder_tree.hpp"
#include "uimodel/portlist.hpp"
#include "ui/gdi.hpp"
#include "ui/part_strip.hpp"
#include "uimodel/preview_player.hpp"
#include "ui/slot_list.hpp"
#include "ui/textfit.hpp"
#include "workspace/workspace.hpp"

namespace ui {

class App;

// Command identifiers of the main menu and the list's pop-up menu.
enum MenuCommand : int {
    kMenuExit = 200, kMenuSettings, kMenuPatch, kMenuAbout, kMenuBackup, kMenuLargeMelodies,
    kMenuRename = 210, kMenuDelete, kMenuDefaultName, kMenuLegendBoth, kMenuLegendChanged, kMenuLegendRenamed,
    kMenuChoosePart,
};

// Base of every form: one window class per form, messages to handle().
class Form {
public:
    virtual ~Form();
    HWND hwnd() const { return hwnd_; }
    App& app() const { return *app_; }

protected:
    explicit Form(App& app) : app_(&app) {}
    HWND createForm(const char* cls, const char* caption, DWORD style, DWORD exStyle, int clientW,
                    int clientH, HWND owner, HMENU menu = nullptr);
    virtual LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    // Shows the form centred on the desktop's work area.
    void centre();
    // Grows the form where a control's text needs more room (fonts differ
    // between systems), then centres it again.
    void fit();

    App* app_;
    HWND hwnd_ = nullptr;
    Scale scale_;  // how much fit() grew the design layout
    HWND lastFocus_ = nullptr;  // a secondary form's control that had the keyboard
};

class Tmainform : public Form {
public:
    explicit Tmainform(App& app);
    ~Tmainform() override;
    bool create();

    // Controls, for the other windows and for tests.
    HWND Listmel() const { return slots_.list(); }
    HWND TabControl() const { return slots_.tabs(); }
    HWND ShellTreeView1() const { return tree_.hwnd(); }
    HWND ShellLV() const { return files_.hwnd(); }
    HWND flashbutton() const { return flash_; }
    HWND StatusBar() const { return status_; }
    HWND ProgressBar() const { return progress_; }
    HWND GroupBox1() const { return group_; }
    HWND Splitter1() const { return splitter_; }
    HMENU PopupMenu() const { return slots_.popup(); }
    HWND hintWindow() const { return slots_.hint(); }
    const std::string& statusHint() const { return statusHint_; }
    bool firstTab() const { return slots_.firstTab(); }
    SlotList& slots() { return slots_; }

    // The slot of the selected row (0: none selected).
    int check() const { return slots_.selectedSlot(); }
    // Fills the list for the selected tab.
    void TabControlChange() { slots_.fill(); }
    void refreshStatusLine();
    void setStatusHint(const std::string& text);
    // Folder shown in the tree / selected file of the file list.
    std::string currentFolder() const { return tree_.folder(); }
    std::string selectedFile() const { return files_.selected(); }
    bool selectFolder(const std::string& path) { return tree_.select(path); }
    void rereadFolder() { files_.reread(); }
    // Whether the left mouse button is held now; tests put their own.
    std::function<bool()> buttonHeld = [] { return (GetKeyState(VK_LBUTTON) & 0x8000) != 0; };

private:
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override;
    static LRESULT CALLBACK childProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
    LRESULT child(HWND w, UINT msg, WPARAM wp, LPARAM lp);

    void FormCreate();
    void createControls();
    void startup();
    void FormShow();
    void FormClose();
    bool ownerDraw(UINT msg, LPARAM lp);
    // The one-shot maximize, and the file list's look at its folder.
    void timer(WPARAM id);
    void splitterMoved(int x);  // the splitter let go at x
    void activation(UINT msg, WPARAM wp);  // WM_ACTIVATE, WM_ENABLE
    void mouse(UINT msg, WPARAM wp, LPARAM lp);
    void layout();
    void layoutPanel();
    void onNotify(const NMHDR& n);
    void onCommand(int id, int code, HWND from);
    void flashbuttonClick();
    void patchClick();
    void dragEnded();
    void autoPlay();
    void playPending();

    FolderTree tree_;
    FileList files_;
    SlotList slots_;
    DragDrop drag_;
    HWND group_ = nullptr, splitter_ = nullptr;
    HWND flash_ = nullptr, status_ = nullptr, progress_ = nullptr, statusTip_ = nullptr;
    Font font_, boldFont_, impact_;
    SIZE designClient_{};
    int treeWidth_ = 194;
    std::string statusHint_;
    std::string pendingPlay_;  // the file an auto play waits to preview
};

class Tsetform : public Form {
public:
    explicit Tsetform(App& app);
    ~Tsetform() override;
    bool create();
    void show();
    void close();

    // The settings of the moment, read from the controls.
    melodies::Options options() const;
    int fw() const { return choice(0); }
    // The port: a button's index, else the port list's choice (number - 1).
    int cp() const;
    int cs() const { return choice(2); }
    bool nupmel() const;
    bool savemelcb() const;
    bool rflcb() const;
    bool downx() const;
    bool autoplay() const;
    bool tracecb() const;  // "Record the serial traffic of the next flash"
    // A flash was recorded: the setting is for the next flash only, so it
    // clears itself (in the window and in cfg.ini).
    void traceRecorded();

    HWND radio(int group, int item) const { return radios_[group][item]; }
    // nupmel, savemelcb, rflcb, downx, autoplay, tracecb
    HWND checkBox(int i) const { return checks_[i]; }
    HWND portList() const { return portList_; }
    HWND Button1() const { return close_; }

private:
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override;
    void createRadioGroups();
    void createHints();
    void FormCreate();
    void FormShow();
    void FormClose();
    void downxClick();
    void enumeratePorts();
    void fillPortList(const std::vector<PortChoice>& ports);
    void selectInPortList(int number);
    void portListChange();
    int choice(int group) const;
    void setChoice(int group, int index);
    void placeTabStop(int group);

    std::vector<HWND> radios_[3];
    HWND groups_[4]{};
    static constexpr int kCheckCount = 6;
    HWND checks_[kCheckCount]{};
    HWND portList_ = nullptr;
    HWND close_ = nullptr, tips_ = nullptr;
    Font font_;
};

class Trenameform : public Form {
public:
    explicit Trenameform(App& app);
    ~Trenameform() override;
    bool create();
    void show(const std::string& text);
    HWND renameedit() const { return edit_; }
    HWND Button1() const { return ok_; }
    HWND Button2() const { return cancel_; }
    void Button1Click();
    void Button2Click();

private:
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override;
    static LRESULT CALLBACK editProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
    void FormClose();
    HWND edit_ = nullptr, ok_ = nullptr, cancel_ = nullptr;
    Font font_;
};

class Twarnform : public Form {
public:
    explicit Twarnform(App& app);
    ~Twarnform() override;
    bool create();
    HWND noshowcb() const { return noshow_; }
    HWND closebut() const { return close_; }
    HWND text() const { return memo_; }
    void closebutClick();

private:
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override;
    HWND memo_ = nullptr, noshow_ = nullptr, close_ = nullptr;
    Font big_, small_;
};

// "Choose part": where a song starts and how long it is, before the drop
// converts it. Opens when a dropped song does not fit the slot whole, or
// from the slot's menu; OK drops the part onto the slot, Cancel leaves the
// slot as it was.
class Tpartform : public Form {
public:
    explicit Tpartform(App& app);
    ~Tpartform() override;
    bool create();
    // The window for `path` dropped on `slot` (named when `nameIt`). Without
    // `asked` (a drop) it opens only when the song does not fit whole;
    // false when it did not open (the drop goes on as usual).
    bool open(int slot, const std::string& path, bool nameIt, bool asked);
    part::Choice* choice() { return choice_.get(); }
    int slot() const { return slot_; }

    HWND strip() const { return strip_.hwnd(); }
    PartStrip& stripControl() { return strip_; }
    HWND startEdit() const { return start_; }
    HWND endEdit() const { return end_; }
    HWND fadecb() const { return fade_; }
    HWND playbut() const { return play_; }
    HWND stopbut() const { return stop_; }
    HWND okbut() const { return ok_; }
    HWND cancelbut() const { return cancel_; }
    HWND sizeText() const { return sizeText_; }
    HWND sizeBar() const { return sizeBar_; }
    HWND words() const { return words_; }
    HWND lengthText() const { return length_; }

    void okClick();
    void cancelClick();
    void playClick();
    void stopClick();
    // The typed times taken (as leaving the field does); false with a
    // message when one is no time.
    bool takeTyped();
    // Both marks at once (a part from `start`, `length` seconds long).
    void setPart(double start, double length);
    // The size and words for the marks as they are now (the window does it
    // a moment after the marks stop moving).
    void refreshFit();

private:
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override;
    void createControls();
    void showMarks();
    void marksChanged();
    void close();
    void tick();
    void drawSizeBar(const DRAWITEMSTRUCT& d);

    PartStrip strip_;
    std::unique_ptr<part::Choice> choice_;
    std::string path_;
    int slot_ = 0;
    bool nameIt_ = false;
    HWND title_ = nullptr, start_ = nullptr, end_ = nullptr, length_ = nullptr, fade_ = nullptr, snap_ = nullptr;
    HWND sizeBar_ = nullptr, sizeText_ = nullptr, words_ = nullptr, from_ = nullptr, to_ = nullptr;
    HWND play_ = nullptr, stop_ = nullptr, ok_ = nullptr, cancel_ = nullptr;
    Font font_;
    DWORD playStarted_ = 0;  // tick count at Play; 0: not playing
};

// A modal window with a text to read and copy, made when it is needed and
// gone when it closes: the question about Java's blocks (Yes, No, "Don't
// ask again for this phone") and the backup command (Copy, Close).
class Ttextform : public Form {
public:
    explicit Ttextform(App& app);
    ~Ttextform() override;
    // IDYES or IDNO (Escape, Close and Enter away from "Yes" answer No);
    // `dontAsk`: "Yes" with the box ticked.
    int ask(const std::string& question, bool& dontAsk);
    // The backup command: the advice above, the command selected in a
    // field of its own with the focus.
    void showCommand(const std::string& advice, const std::string& command);

    HWND text() const { return text_; }
    HWND commandEdit() const { return command_; }
    HWND dontAskcb() const { return dontAsk_; }
    HWND yesbut() const { return yes_; }
    HWND nobut() const { return no_; }
    HWND copybut() const { return copy_; }
    HWND closebut() const { return close_; }

private:
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override;
    bool open(const char* caption, const std::string& text, int textHeight);
    int run(HWND focus);  // the window's own message loop until it closes
    bool copy();          // the command onto the clipboard
    HWND owner_ = nullptr, text_ = nullptr, command_ = nullptr, dontAsk_ = nullptr;
    HWND yes_ = nullptr, no_ = nullptr, copy_ = nullptr, close_ = nullptr;
    int result_ = 0;
    bool ticked_ = false;  // "Don't ask again" as it was at "Yes"
    std::wstring pending_;  // the text, put into its field once the window is fitted
    Font font_, bold_;
};

class TAboutBox : public Form {
public:
    explicit TAboutBox(App& app);
    ~TAboutBox() override;
    bool create();
    void show();
    HWND OKButton() const { return ok_; }

private:
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override;
    void ok();
    HWND ok_ = nullptr, product_ = nullptr, maker_ = nullptr, memo_ = nullptr;
    Font font_, title_, memoFont_;
};

// The platform behind the melody workspace: the stores beside the program
// and the flasher. The program binds those of Windows; tests bind
// in-memory ones.
struct Platform {
    melodies::SettingsStore& melIni;
    melodies::SettingsStore& cfgIni;
    melodies::MachineValues& registry;
    melodies::FileSystem& fs;
    melodies::Flasher& flasher;
};

struct AppOptions {
    std::string dir;  // program folder with a trailing backslash; empty: the executable's
    std::unique_ptr<PreviewPlayer> player;
    // Where the settings window finds the registered serial ports.
    HKEY serialRoot = HKEY_LOCAL_MACHINE;
    std::string serialKey = "hardware\\devicemap\\serialcomm";
    // Friendly names of the ports (number -> name); empty: SetupAPI's.
    std::function<std::map<int, std::string>()> friendlyPortNames;
    // How a message is shown (default: MessageBoxA).
    std::function<int(HWND owner, const std::string& text, UINT type)> message;
    // How a firmware dump is chosen for the extraction; empty: none chosen
    // (default: the open-file dialog).
    std::function<std::string(HWND owner)> chooseDump;
    // How a question the owner may turn off is asked (IDYES or IDNO, and
    // whether "Don't ask again" was ticked); default: Ttextform.
    std::function<int(HWND owner, const std::string& text, bool& dontAsk)> askOrSkip;
    // How many sound devices there are (default: waveOutGetNumDevs).
    std::function<unsigned()> soundDevices;
};

// The program: its title window, its windows and the one melody workspace
// behind them, whose view the windows are.
class App : private melodies::WorkspaceView {
public:
    static constexpr const char* kTitle = "SGH-C100 TW [Qx]";
    static constexpr const char* kMainCaption = "SGH-C100 TW v1.8 by Orrindal";

    App(Platform platform, AppOptions options);
    ~App() override;
    // Program entry steps 1 and 2: the title, then the windows in order.
    bool create();
    // Shows the main window (its show handler decides on the warning).
    void showMain(int show);
    // Message loop until the main window closes; returns the exit code.
    int run();
    // Translates and dispatches one message, with dialog keys for the forms.
    void dispatch(MSG& msg);
    // Processes pending messages (for long operations and tests).
    void processMessages();

    const std::string& dir() const { return dir_; }
    melodies::Workspace& workspace() { return workspace_; }
    PreviewPlayer& player() { return *options_.player; }
    const AppOptions& options() const { return options_; }
    int message(HWND owner, const std::string& text, UINT type = MB_OK);
    void showError(HWND owner, DWORD code);

    // Plays a melody file (".mmf") from its beginning; a song (MIDI, WAV,
    // MP3) converted as a drop would convert it.
    void preview(const std::string& path);
    // Asks for a dump and cuts the stock melodies out of it into FWMEL;
    // a second request while one runs asks nothing.
    void extractStockMelodies();
    // "Tools > Backup command": the command for the settings of the moment
    // in a window the owner copies it from.
    void showBackupCommand();
    // After "Flash!" or the patch: what the flasher says of the run, in the
    // status bar's last panel, and in a message box when it went wrong (or
    // when a trace was recorded). Nothing when the flasher never ran.
    void showFlashOutcome(const melodies::FlashResult& result, const melodies::Options& options, bool patch);
    // The status bar's outcome panel.
    static constexpr int kOutcomePanel = 2;

    HWND application() const { return appWindow_; }
    HWND mainWindow() const;
    // The main window's minimize: it hides, and the title window (the task
    // bar's button) is minimized in its place.
    void minimize();
    // The main window, disabled while a window of its own is shown, was
    // activated: that window comes back on top.
    void activateWaited();
    Tmainform& mainform() { return *main_; }
    Tsetform& setform() { return *set_; }
    // "Auto play" of the settings window (false while it does not exist yet).
    bool autoplay() const;
    TAboutBox& aboutbox() { return *about_; }
    Trenameform& renameform() { return *rename_; }
    Twarnform& warnform() { return *warn_; }
    Tpartform& partform() { return *part_; }
    bool closed() const { return closed_; }
    void mainClosed() { closed_ = true; }
    // Creation order, as the class names of the windows.
    const std::vector<std::string>& creationOrder() const { return order_; }
    void noteCreated(const char* cls) { order_.push_back(cls); }

private:
    // The workspace's view: the main window's status bar, progress bar,
    // "Flash!" button and message boxes.
    void setStatusPanel(int panel, const std::string& text) override;
    void setStatusHint(const std::string& text) override;
    void pumpMessages() override { processMessages(); }
    void stopPreview() override;
    void setFlashEnabled(bool enabled) override;
    void showProgress(bool visible) override;
    void setProgress(int position) override;
    void showError(const std::string& text) override;
    void setBusy(bool busy) override;
    void showMessage(const std::string& text) override;
    bool ask(const std::string& question) override;
    bool askOrSkip(const std::string& question, bool& dontAsk) override;
    bool mainExists() const { return main_ && main_->hwnd(); }

    AppOptions options_;
    std::string dir_;
    melodies::Flasher& flasher_;
    bool toldNoSound_ = false;  // the missing sound device is said once a run
    melodies::Workspace workspace_;
    HWND appWindow_ = nullptr;
    std::unique_ptr<Tmainform> main_;
    std::unique_ptr<Tsetform> set_;
    std::unique_ptr<TAboutBox> about_;
    std::unique_ptr<Trenameform> rename_;
    std::unique_ptr<Twarnform> warn_;
    std::unique_ptr<Tpartform> part_;
    std::vector<std::string> order_;
    bool closed_ = false;
};

// Directory of the running executable, with a trailing backslash.
std::string programDir();

}  // namespace ui
