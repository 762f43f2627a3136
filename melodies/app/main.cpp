// The melody manager: the Windows stores beside the program and the flasher
// library behind the one workspace, the application title, its windows in
// order (the main window with the workspace's start-up first), the message
// loop.
#include <windows.h>

#include "app/engine_preview_player.hpp"
#include "ui/forms.hpp"
#include "win32/file_system.hpp"
#include "win32/flasher_dll.hpp"
#include "win32/ini_file.hpp"
#include "win32/registry_values.hpp"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    const std::string dir = ui::programDir();
    melodies::win32::IniFile melIni(dir + "mel.ini");
    melodies::win32::IniFile cfgIni(dir + "cfg.ini");
    melodies::win32::RegistryValues registry;
    melodies::win32::Win32FileSystem fs;
    // The flasher's windows belong to the main window, once it exists.
    melodies::win32::FlasherDll flasher(nullptr, LoadIconA(instance, "MAINICON"));

    ui::AppOptions options;
    options.dir = dir;
    options.player = std::make_unique<EnginePreviewPlayer>();
    ui::App app(ui::Platform{melIni, cfgIni, registry, fs, flasher}, std::move(options));
    if (!app.create()) return 1;
    flasher.setOwner(app.mainWindow());
    app.showMain(show);
    return app.run();
}
