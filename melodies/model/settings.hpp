// cfg.ini: the settings window's eight options, the main window's layout and
// the first-run warning flag, with their defaults.
#pragma once

#include <string>

#include "model/platform.hpp"

namespace melodies {

// "CONFIG": FW, COM, COMSPD, SAVEMEL, RUSFL, NUPMEL, DX, autoplay, TRACE.
struct Options {
    int firmware = 0;   // 0 C100XEDA2, 1 C100XEDB2, 2 C100XEDD1
    int comPort = 0;    // 0..255: COM1..COM256 (the buttons: COM1..COM6)
    int comSpeed = 0;   // 0: 115200, 1: 460800
    bool saveMelodies = false;    // "Save melodies when click Flash!"
    bool russianFlasher = false;  // "Russian flasher"
    bool notUpdateNames = false;  // "Not update names (menu strings problem)"
    bool useDownloadTool = false; // "Flash using download.exe"
    bool autoplay = true;         // "Auto play"
    bool recordTrace = false;     // "TRACE": "Record the serial traffic of the next flash"
    friend bool operator==(const Options&, const Options&) = default;
};
// A stored choice outside its range (FW not 0..2, COM not 0..255, COMSPD
// not 0..1) reads as the default, 0.
Options readOptions(SettingsStore& cfg);
Status writeOptions(SettingsStore& cfg, const Options& options);

// "CONFIG" dir, width; "FORM" width, height, max.
struct Layout {
    std::string folder = "C:\\";
    int treeWidth = 194;
    int width = 500;
    int height = 700;
    bool maximized = true;
    friend bool operator==(const Layout&, const Layout&) = default;
};
Layout readLayout(SettingsStore& cfg);
// "FORM" width and height are written only when the window is not maximized.
Status writeLayout(SettingsStore& cfg, const Layout& layout);

// "CONFIG" "SIMPHONE": "1" when the program drives the simulated phone. Only
// then are stand-in firmware files (they carry stock::kStandInMark) flashed;
// the demo writes it, a real installation never has it.
bool readSimulatedPhone(SettingsStore& cfg);

// "CONFIG" "LARGEMEL": "1" when the phone has the large-melody patch (the
// program flashed it, or the owner says so): a song is then converted for
// up to kLargeMelodyBytes instead of 64 KB.
bool readLargeMelodies(SettingsStore& cfg);
Status writeLargeMelodies(SettingsStore& cfg, bool patched);

// "CONFIG" "FLASHBLOCKS": how many 64 KB blocks of the melody area (shared
// with Java, counted from the top) the image of the last flash from this
// folder that the phone confirmed took; 0 before the first. A "Flash!" that
// reaches further asks first.
int readFlashedBlocks(SettingsStore& cfg);
Status writeFlashedBlocks(SettingsStore& cfg, int blocks);
// "CONFIG" "JAVAASK": "0" once the owner said "Don't ask again" to the
// question about Java's blocks, for the phone of this folder.
bool readAskJavaBlocks(SettingsStore& cfg);
Status writeAskJavaBlocks(SettingsStore& cfg, bool ask);

// "CONFIG" "warn": true means the firmware warning is not shown at start.
bool readNoWarning(SettingsStore& cfg);
Status writeNoWarning(SettingsStore& cfg, bool noWarning);
// Whether the firmware warning is due: cfg.ini missing, or "warn" false.
bool warningDue(SettingsStore& cfg);

}  // namespace melodies
