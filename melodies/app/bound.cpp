/*
 * Connects the Windows interface to the melodies core. BoundWorkspace builds a melodies::Workspace
 * over the folder's mel.ini and cfg.ini, the registry key, fs_ and the flasher, passes itself as
 * the core's interface side, and forwards catalogue reads and writes, drops and status refreshes
 * to that core. The core calls back here for status panels, progress, messages and message
 * pumping. Each of these callbacks does nothing until attach has supplied the App, and status text
 * is dropped while quiet_ is set. The operation lambdas read the settings form into Options before
 * running a flash, a patch or an extraction. SmafEnginePlayer passes each call straight to the
 * Smaf functions.
 */
#include "app/bound.hpp"

#include <commctrl.h>
#include <commdlg.h>

#include "smaf/smaf.hpp"

namespace ui {

namespace {

// Trailing separators are stripped, but at least three characters stay, so "C:\" stays a drive
// root while "C:\mel\" becomes "C:\mel".
std::string withoutSlash(std::string dir) {
    while (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    return dir;
}

}  // namespace

// The ini paths are dir with the file names appended directly, so dir is expected to end in a
// separator.
BoundWorkspace::BoundWorkspace(const std::string& dir, HKEY registryRoot, const std::string& registryKey)
    : melIni_(dir + "mel.ini"),
      cfgIni_(dir + "cfg.ini"),
      registry_(registryRoot, registryKey),
      flasher_(nullptr, nullptr) {
    // The core is built in the body, after every member it is handed has been constructed.
    core_ = std::make_unique<melodies::Workspace>(
        melodies::Environment{melIni_, registry_, fs_, flasher_, *this, withoutSlash(dir), &cfgIni_});
}

void BoundWorkspace::attach(App& app) { app_ = &app; }

std::string BoundWorkspace::defaultName(int slot) const { return core_->catalogue().at(slot).defaultName; }
std::string BoundWorkspace::file(int slot) const { return core_->catalogue().at(slot).file; }
std::string BoundWorkspace::customName(int slot) const { return core_->catalogue().at(slot).customName; }
std::int32_t BoundWorkspace::size(int slot) const { return core_->catalogue().at(slot).size; }
void BoundWorkspace::setFile(int slot, const std::string& path) { core_->catalogue().at(slot).file = path; }
void BoundWorkspace::setCustomName(int slot, const std::string& name) {
    // Custom names are stored only for slots up to kNamedSlots; for higher slots the call is
    // ignored.
    if (slot <= melodies::kNamedSlots) core_->catalogue().at(slot).customName = name;
}
void BoundWorkspace::setSize(int slot, std::int32_t bytes) { core_->catalogue().at(slot).size = bytes; }

void BoundWorkspace::load() {
    // The main window is still being built: its panels are set afterwards.
    quiet_ = true;
    core_->startup();
    quiet_ = false;
}

// The flag is ignored: the core's close takes no argument.
void BoundWorkspace::close(bool) { core_->close(); }

Workspace::DropResult BoundWorkspace::drop(int slot, const std::string& path, bool nameIt) {
    const melodies::DropResult r = core_->drop(slot, path, nameIt);
    DropResult out;
    // Only Accepted maps to Accepted; every other outcome of the core becomes Refused.
    out.outcome = r.outcome == melodies::DropOutcome::Accepted ? Drop::Accepted : Drop::Refused;
    out.notice = r.notice();
    out.error = r.status.message();
    return out;
}

StatusLine BoundWorkspace::refreshStatus() {
    // While the core recomputes, quiet_ stops its panel updates from reaching the status bar; the
    // texts come back to the caller instead, and a missing hint becomes "".
    quiet_ = true;
    const melodies::StatusLine line = core_->refreshStatusLine();
    quiet_ = false;
    return StatusLine{line.panel0, line.panel1, line.hint.value_or("")};
}

// Needs attach first: app_ is used here without a check. Negative indexes from the form become 0.
melodies::Options BoundWorkspace::options() const {
    melodies::Options o;
    Tsetform& s = app_->setform();
    o.firmware = s.fw() < 0 ? 0 : s.fw();
    o.comPort = s.cp() < 0 ? 0 : s.cp();
    o.comSpeed = s.cs() < 0 ? 0 : s.cs();
    o.saveMelodies = s.savemelcb();
    o.russianFlasher = s.rflcb();
    o.notUpdateNames = s.nupmel();
    o.useDownloadTool = s.downx();
    o.autoplay = s.autoplay();
    return o;
}

Operations BoundWorkspace::operations() {
    Operations ops;
    ops.flash = [this] {
        // Owner and icon are set before each run, so the flasher's windows belong to the main form
        // as it is now.
        flasher_.setOwner(app_->mainform().hwnd());
        flasher_.setIcon(LoadIconA(GetModuleHandleA(nullptr), "MAINICON"));
        core_->flash(options());
        app_->mainform().refreshStatusLine();
    };
    ops.patch = [this] {
        // The patch rewrites the phone's own program: only when the user says so.
        const melodies::Options o = options();
        // MB_DEFBUTTON2 makes "No" the default, so pressing Enter does not start the patch.
        if (app_->message(app_->mainform().hwnd(), core_->patchQuestion(o),
                          MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
            return;
        flasher_.setOwner(app_->mainform().hwnd());
        flasher_.setIcon(LoadIconA(GetModuleHandleA(nullptr), "MAINICON"));
        core_->flashPatch(o);
    };
    ops.extract = [this] {
        // One extraction at a time: a second request asks for no dump.
        if (core_->extracting()) return;
        // The dump is chosen in the open-file dialog, "*.bin" only.
        char path[MAX_PATH * 2] = "";
        OPENFILENAMEA ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = app_->mainform().hwnd();
        // The literal's own terminating zero ends the filter list, which must finish with two
        // zeros.
        ofn.lpstrFilter = "Flash dumps (*.bin)\0*.bin\0";
        ofn.lpstrTitle = "Choose a dump of the phone's flash to extract the stock melodies from";
        ofn.lpstrFile = path;
        // nMaxFile is counted in characters, which equals the byte size of this char buffer.
        ofn.nMaxFile = sizeof path;
        ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
        if (!GetOpenFileNameA(&ofn)) return;
        core_->extract(path);
    };
    return ops;
}

void BoundWorkspace::setStatusPanel(int panel, const std::string& text) {
    // Dropped during load and status refreshes, and before attach.
    if (quiet_ || !app_) return;
    SendMessageA(app_->mainform().StatusBar(), SB_SETTEXTA, static_cast<WPARAM>(panel),
                 reinterpret_cast<LPARAM>(text.c_str()));
}

void BoundWorkspace::setStatusHint(const std::string&) {
    // The main window sets the hint from the figures it is handed.
}

// Lets the main window handle input during a long core operation; nothing happens before attach.
void BoundWorkspace::pumpMessages() {
    if (app_) app_->processMessages();
}

void BoundWorkspace::stopPreview() {
    if (app_) app_->player().stop();
}

void BoundWorkspace::setFlashEnabled(bool enabled) {
    if (app_) EnableWindow(app_->mainform().flashbutton(), enabled);
}

void BoundWorkspace::showProgress(bool visible) {
    if (app_) ShowWindow(app_->mainform().ProgressBar(), visible ? SW_SHOW : SW_HIDE);
}

void BoundWorkspace::setProgress(int position) {
    if (app_) SendMessageA(app_->mainform().ProgressBar(), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void BoundWorkspace::showError(const std::string& text) {
    if (app_) app_->message(app_->mainform().hwnd(), text, MB_OK | MB_ICONERROR);
}

void BoundWorkspace::showMessage(const std::string& text) {
    if (app_) app_->message(app_->mainform().hwnd(), text, MB_OK | MB_ICONINFORMATION);
}

}  // namespace ui

namespace ui {

void SmafEnginePlayer::loadEngine(const std::string& path) { SmafLoadEngine(path); }
void SmafEnginePlayer::unloadEngine() { SmafUnloadEngine(); }
// The stop notification does nothing: the list needs no word of the end.
bool SmafEnginePlayer::play(const std::string& path) { return SmafPlay(path, [] {}); }
void SmafEnginePlayer::stop() { SmafStop(); }
bool SmafEnginePlayer::playing() const { return SmafPlaying(); }
bool SmafEnginePlayer::engineReady() const { return SmafEngineReady(); }

}  // namespace ui
