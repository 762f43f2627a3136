// settings: the settings window's options in cfg.ini, and the serial device.
#include <iostream>

#include "cli/commands.hpp"

namespace melodies::cli {

namespace {

// Lowers ASCII letters only; the keys and values compared here are ASCII.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

const char* onOff(bool on) { return on ? "on" : "off"; }

// The options that are on or off: key, what the settings window says, the field.
struct Switch {
    const char* key;
    const char* caption;
    // A pointer to the Options member that the switch sets, read and written as o.*field.
    bool Options::*field;
};
// Entries are printed by show in this order.
constexpr Switch kSwitches[] = {
    {"not-update-names", "Not update names (menu strings problem)", &Options::notUpdateNames},
    {"save-melodies", "Save melodies when click Flash!", &Options::saveMelodies},
    {"russian-flasher", "Russian flasher", &Options::russianFlasher},
    {"download-tool", "Flash using download.exe (melodies.exe only; this program always uses the built-in protocol)",
     &Options::useDownloadTool},
    {"autoplay", "Auto play", &Options::autoplay},
    {"trace", "Record the serial traffic of the next flash", &Options::recordTrace},
};

void show(Folder& folder, const Options& o) {
    // speed shows 460800 when comSpeed is nonzero, else 115200.
    std::cout << "firmware  " << stock::profile(o.firmware)->version << "\n"
              << "port      " << folder.device("") << "\n"
              << "speed     " << (o.comSpeed ? "460800" : "115200") << "\n";
    for (const Switch& s : kSwitches) std::cout << s.key << "  " << onOff(o.*s.field) << "   (" << s.caption << ")\n";
}

// Accepts the full version, the profile index 0 to 2, or a single letter equal to the version's
// eighth character, e.g. "a" for a version "C100XEDA2"; case does not matter.
bool setFirmware(Options& o, const std::string& value) {
    const std::string v = lower(value);
    for (int f = 0; f < 3; ++f) {
        const std::string version = lower(stock::profile(f)->version);
        if (v == version || v == std::to_string(f) || (v.size() == 1 && v[0] == version[7])) {
            o.firmware = f;
            return true;
        }
    }
    return false;
}

// "COM3" keeps its meaning (cfg.ini COM, the device found as download finds
// it); a device path is kept under its own key.
bool setPort(Folder& folder, Options& o, const std::string& value) {
    const std::string v = lower(value);
    // COM must be followed by digits only; at most four digits are read, so "com0003" is COM3, and
    // a number above 256 is refused.
    if (v.rfind("com", 0) == 0 && v.size() > 3 && v.find_first_not_of("0123456789", 3) == std::string::npos) {
        const int n = std::stoi(v.substr(3, 4));
        if (n < 1 || n > 256) return false;
        // COMn is kept as n - 1, e.g. COM3 as 2, and the device key is emptied so the number
        // decides the device.
        o.comPort = n - 1;
        return static_cast<bool>(folder.cfgIni.write("CONFIG", kDeviceKey, ""));
    }
    // Any other value must be an absolute path, which is stored under the device key.
    if (value.empty() || value.front() != '/') return false;
    return static_cast<bool>(folder.cfgIni.write("CONFIG", kDeviceKey, value));
}

// Sets known only when key names a switch. The values on, 1 and yes turn it on; off, 0 and no turn
// it off; any other value returns false.
bool setSwitch(Options& o, const std::string& key, const std::string& value, bool& known) {
    for (const Switch& s : kSwitches) {
        if (key != s.key) continue;
        known = true;
        const std::string v = lower(value);
        if (v == "on" || v == "1" || v == "yes") o.*s.field = true;
        else if (v == "off" || v == "0" || v == "no") o.*s.field = false;
        else return false;
        return true;
    }
    return false;
}

}  // namespace

int runSettings(Folder& folder, const Invocation& call) {
    NoFlasher none;
    Workspace& ws = folder.open(none);
    Options o = ws.options();
    // With no arguments the settings are only shown; otherwise there must be exactly one key and
    // one value.
    if (call.args.empty()) {
        show(folder, o);
        return kExitOk;
    }
    if (call.args.size() != 2) {
        std::cerr << "Usage: melodies settings [KEY VALUE]   (melodies settings lists the keys)\n";
        return kExitUsage;
    }
    const std::string key = lower(call.args[0]);
    const std::string& value = call.args[1];
    // known starts true for the keys handled here, and only the switch branch can clear it; that
    // is how an unknown key is told apart from a bad value.
    bool ok = false, known = true;
    if (key == "firmware") ok = setFirmware(o, value);
    else if (key == "port") ok = setPort(folder, o, value);
    else if (key == "speed") {
        // Only these two speeds are taken; 460800 is kept as comSpeed 1.
        ok = value == "115200" || value == "460800";
        if (ok) o.comSpeed = value == "460800" ? 1 : 0;
    } else {
        known = false;
        ok = setSwitch(o, key, value, known);
    }
    // An unknown key is reported before any value check, with every key listed.
    if (!known) {
        std::cerr << "There is no setting \"" << call.args[0] << "\": the settings are firmware, port, speed, "
                  << "not-update-names, save-melodies, russian-flasher, download-tool, autoplay and trace.\n";
        return kExitUsage;
    }
    if (!ok) {
        std::cerr << "\"" << value << "\" is no value for " << key
                  << ": firmware C100XEDA2, C100XEDB2 or C100XEDD1; port a device (/dev/ttyUSB0) or COM1..COM256; "
                     "speed 115200 or 460800; the others on or off. Nothing was changed.\n";
        return kExitUsage;
    }
    // The options are saved through the workspace first, then the folder's files; either failing
    // exits with the usage code.
    if (Status st = ws.saveOptions(o); !st) {
        std::cerr << st.message() << "\n";
        return kExitUsage;
    }
    if (!folder.save()) return kExitUsage;
    show(folder, o);
    return kExitOk;
}

}  // namespace melodies::cli
