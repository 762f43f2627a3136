// The melody manager's windows. Each is created once at start-up and then
// only shown and hidden; while a secondary window is shown the main window
// is disabled.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/preview.hpp"
#include "ui/textfit.hpp"
#include "ui/workspace.hpp"

namespace ui {

class App;

// Command identifiers of the main menu and the list's pop-up menu.
enum MenuCommand : int {
    kMenuExit = 200, kMenuSettings, kMenuPatch, kMenuAbout,
    kMenuRename = 210, kMenuDelete, kMenuDefaultName, kMenuLegendBoth, kMenuLegendChanged, kMenuLegendRenamed,
};

// Base of every form: one window class per form, messages to handle().
// Captions of the three legend items of the pop-up menu.
const char* legendCaption(int id);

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
};

// Operations of the workspace that the main window starts; each gets the
// main window and the settings of the moment.
struct Operations {
    std::function<void()> flash;    // "Flash!" (between disabling and enabling the button)
    std::function<void()> extract;  // cut the stock melodies out of a dump into FWMEL
    std::function<void()> patch;    // "Support > 64KB melodies (patch)"
};

class Tmainform : public Form {
public:
    explicit Tmainform(App& app);
    ~Tmainform() override;
    bool create();

    // Controls, for the other windows and for tests.
    HWND Listmel() const { return listmel_; }
    HWND TabControl() const { return tab_; }
    HWND ShellTreeView1() const { return tree_; }
    HWND ShellLV() const { return lv_; }
    HWND flashbutton() const { return flash_; }
    HWND StatusBar() const { return status_; }
    HWND ProgressBar() const { return progress_; }
    HWND GroupBox1() const { return group_; }
    HWND Splitter1() const { return splitter_; }
    HWND allmellist() const { return allmel_; }
    HMENU PopupMenu() const { return popup_; }
    HWND hintWindow() const { return hint_; }
    const std::string& statusHint() const { return statusHint_; }
    bool firstTab() const { return firstTab_; }

    // The slot of the selected row (0: none selected).
    int check() const;
    // Fills the list for the selected tab.
    void TabControlChange();
    void refreshStatusLine();
    void setPanel0(const std::string& text);
    // Folder shown in the tree / selected file of the file list.
    std::string currentFolder() const;
    std::string selectedFile() const;
    bool selectFolder(const std::string& path);
    void rereadFolder();
    void playmel(const std::string& path);
    // "OK" of the rename dialog for the selected row.
    void renameSelected(const std::string& typed);

    // Test hook: how the pop-up menu is shown (default: TrackPopupMenu).
    std::function<void(HMENU, POINT)> trackPopup;

private:
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override;
    static LRESULT CALLBACK childProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
    LRESULT child(HWND w, UINT msg, WPARAM wp, LPARAM lp);

    void FormCreate();
    void FormShow();
    void FormClose();
    void layout();
    void layoutPanel();
    void ListmelDrawItem(const DRAWITEMSTRUCT& d);
    void ListmelKeyDown(WPARAM key);
    void ListmelMouseMove(POINT p);
    void ListmelMouseDown(POINT p);
    void ListmelDblClick();
    bool ListmelDragOver(POINT p);
    void ListmelDragDrop(POINT p);
    void ShellLVEndDrag();
    void Rename1Click();
    void Delete1Click();
    void DefaultnameClick();
    void flashbuttonClick();
    void removeHint();
    void setRenameItemsVisible(bool visible);
    void drawLegend(const DRAWITEMSTRUCT& d);
    void onNotify(NMHDR* n);
    void onCommand(int id, int code, HWND from);
    void dragMove(POINT client);
    void dragEnd(POINT client, bool dropped);
    void fillFolder(HTREEITEM item);
    void fillNetwork(HTREEITEM item, const std::string& container);
    void fillFileList();
    int rowAt(POINT listPoint) const;
    int slotOfRow(int row) const;
    // A row's text as the list holds it (Unicode); rows are set from
    // names in code page 1251.
    std::wstring rowTextW(int row) const;
    void setRowText(int row, const std::string& text);

    HWND group_ = nullptr, panel_ = nullptr, tree_ = nullptr, splitter_ = nullptr, lv_ = nullptr;
    HWND tab_ = nullptr, listmel_ = nullptr, flash_ = nullptr, status_ = nullptr, progress_ = nullptr;
    HWND allmel_ = nullptr, statusTip_ = nullptr, hint_ = nullptr;
    HMENU menu_ = nullptr, popup_ = nullptr;
    HFONT font_ = nullptr, boldFont_ = nullptr, impact_ = nullptr;
    SIZE designClient_{};
    int treeWidth_ = 194;
    bool firstTab_ = false;
    std::string statusHint_;
    POINT lastMouse_{0, 0};
    int lastDragRow_ = 0;
    bool dragging_ = false, dragAccepted_ = false, filling_ = false;
    std::vector<std::string> treePaths_;
    HTREEITEM computer_ = nullptr;  // the tree's "My Computer" item
    std::vector<std::string> files_;
    std::string folder_;
};

class Tsetform : public Form {
public:
    explicit Tsetform(App& app);
    ~Tsetform() override;
    bool create();
    void show();
    void close();

    // The settings of the moment, read from the controls.
    int fw() const { return choice(0); }
    int cp() const { return choice(1); }
    int cs() const { return choice(2); }
    bool nupmel() const;
    bool savemelcb() const;
    bool rflcb() const;
    bool downx() const;
    bool autoplay() const;

    HWND radio(int group, int item) const { return radios_[group][item]; }
    HWND checkBox(int i) const { return checks_[i]; }  // nupmel, savemelcb, rflcb, downx, autoplay
    HWND Button1() const { return close_; }

private:
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override;
    void FormCreate();
    void FormShow();
    void FormClose();
    void downxClick();
    void enumeratePorts();
    int choice(int group) const;
    void setChoice(int group, int index);

    std::vector<HWND> radios_[3];
    HWND groups_[4]{};
    HWND checks_[5]{};
    HWND close_ = nullptr, tips_ = nullptr;
    HFONT font_ = nullptr;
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
    HFONT font_ = nullptr;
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
    HFONT big_ = nullptr, small_ = nullptr;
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
    HFONT font_ = nullptr, title_ = nullptr, memoFont_ = nullptr;
};

struct AppOptions {
    std::string dir;  // program folder with a trailing backslash; empty: the executable's
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<Player> player;
    Operations operations;
    // Where the settings window finds the registered serial ports.
    HKEY serialRoot = HKEY_LOCAL_MACHINE;
    std::string serialKey = "hardware\\devicemap\\serialcomm";
    // How a message is shown (default: MessageBoxA).
    std::function<int(HWND owner, const std::string& text, UINT type)> message;
};

class App {
public:
    static constexpr const char* kTitle = "SGH-C100 TW [Qx]";
    static constexpr const char* kMainCaption = "SGH-C100 TW v1.8 by Orrindal";

    explicit App(AppOptions options);
    ~App();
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
    std::string cfgPath() const { return dir_ + "cfg.ini"; }
    Workspace& workspace() { return *options_.workspace; }
    Player& player() { return *options_.player; }
    Operations& operations() { return options_.operations; }
    const AppOptions& options() const { return options_; }
    int message(HWND owner, const std::string& text, UINT type = MB_OK);
    void showError(HWND owner, DWORD code);

    HWND application() const { return appWindow_; }
    HWND mainWindow() const;
    // The main window's minimize: it hides, and the title window (the task
    // bar's button) is minimized in its place.
    void minimize();
    Tmainform& mainform() { return *main_; }
    Tsetform& setform() { return *set_; }
    // "Auto play" of the settings window (false while it does not exist yet).
    bool autoplay() const;
    TAboutBox& aboutbox() { return *about_; }
    Trenameform& renameform() { return *rename_; }
    Twarnform& warnform() { return *warn_; }
    bool closed() const { return closed_; }
    void mainClosed() { closed_ = true; }
    // Creation order, as the class names of the windows.
    const std::vector<std::string>& creationOrder() const { return order_; }
    void noteCreated(const char* cls) { order_.push_back(cls); }

private:
    AppOptions options_;
    std::string dir_;
    HWND appWindow_ = nullptr;
    std::unique_ptr<Tmainform> main_;
    std::unique_ptr<Tsetform> set_;
    std::unique_ptr<TAboutBox> about_;
    std::unique_ptr<Trenameform> rename_;
    std::unique_ptr<Twarnform> warn_;
    std::vector<std::string> order_;
    bool closed_ = false;
};

// Directory of the running executable, with a trailing backslash.
std::string programDir();

}  // namespace ui
