// The windows bound to the melody workspace: its catalogue, mel.ini and
// registry, the flasher library, and the main window as the workspace's
// view (status panels, progress bar, error boxes, message pumping).
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "win32/ini_file.hpp"
#include "win32/registry_values.hpp"
#include "win32/file_system.hpp"
#include "win32/flasher_dll.hpp"
#include "win32/system.hpp"
#include "workspace/workspace.hpp"
#include "ui/forms.hpp"
#include "ui/workspace.hpp"

namespace ui {

class BoundWorkspace : public Workspace, private melodies::WorkspaceView {
public:
    // dir: the program folder with a trailing backslash.
    BoundWorkspace(const std::string& dir, HKEY registryRoot = HKEY_LOCAL_MACHINE,
                   const std::string& registryKey = "SOFTWARE\\QxSoft\\C100");
    // Connects the main window (owner of the flashing run, the view).
    void attach(App& app);

    std::string defaultName(int slot) const override;
    std::string file(int slot) const override;
    std::string customName(int slot) const override;
    std::int32_t size(int slot) const override;
    void setFile(int slot, const std::string& path) override;
    void setCustomName(int slot, const std::string& name) override;
    void setSize(int slot, std::int32_t bytes) override;
    void load() override;
    void close(bool flashRunning) override;
    DropResult drop(int slot, const std::string& path, bool nameIt) override;
    StatusLine refreshStatus() override;
    int roundedKb() const override { return core_->roundedKb(); }
    std::int32_t javaSize() const override { return core_->javaSize(); }

    melodies::Workspace& core() { return *core_; }
    // The operations of the main window: "Flash!", the patch, extraction.
    Operations operations();

private:
    void setStatusPanel(int panel, const std::string& text) override;
    void setStatusHint(const std::string& text) override;
    void pumpMessages() override;
    void stopPreview() override;
    void setFlashEnabled(bool enabled) override;
    void showProgress(bool visible) override;
    void setProgress(int position) override;
    void showError(const std::string& text) override;
    void showMessage(const std::string& text) override;
    melodies::Options options() const;

    App* app_ = nullptr;
    melodies::win32::IniFile melIni_;
    melodies::win32::IniFile cfgIni_;
    melodies::win32::RegistryValues registry_;
    melodies::win32::Win32FileSystem fs_;
    melodies::win32::FlasherDll flasher_;
    std::unique_ptr<melodies::Workspace> core_;
    bool quiet_ = false;  // no view calls while the main window does not exist
};

}  // namespace ui

namespace ui {

// Previews through the SMAF player module and the engine library it loads.
class SmafEnginePlayer : public Player {
public:
    void loadEngine(const std::string& path) override;
    void unloadEngine() override;
    bool play(const std::string& path) override;
    void stop() override;
    bool playing() const override;
    bool engineReady() const override;
};

}  // namespace ui
