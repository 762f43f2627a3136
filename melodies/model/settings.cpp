/*
 * Maps Options, Layout and single flags onto keys of the cfg.ini sections "CONFIG" and "FORM".
 * Reads never fail: a missing key takes the struct's or the function's default. Writes go key by
 * key through writeInt and writeBool and return the first failing Status. Keys before that failure
 * stay written, and those after it are never attempted.
 */
#include "model/settings.hpp"

namespace melodies {

namespace {

constexpr std::string_view kConfig = "CONFIG";
constexpr std::string_view kForm = "FORM";

// A missing key reads as 0, and a non-number also reads as 0 through readInt. A value outside
// 0..count-1 falls back to 0, so FW=3 or COM=-1 both read as 0.
int choice(SettingsStore& cfg, std::string_view key, int count) {
    const int value = readInt(cfg, kConfig, key, 0);
    return value >= 0 && value < count ? value : 0;
}

}  // namespace

Options readOptions(SettingsStore& cfg) {
    Options o;
    o.firmware = choice(cfg, "FW", 3);
    o.comPort = choice(cfg, "COM", 256);
    o.comSpeed = choice(cfg, "COMSPD", 2);
    o.saveMelodies = readBool(cfg, kConfig, "SAVEMEL", false);
    o.russianFlasher = readBool(cfg, kConfig, "RUSFL", false);
    o.notUpdateNames = readBool(cfg, kConfig, "NUPMEL", false);
    o.useDownloadTool = readBool(cfg, kConfig, "DX", false);
    // Unlike the other options, autoplay defaults to on when the key is absent.
    o.autoplay = readBool(cfg, kConfig, "autoplay", true);
    o.recordTrace = readBool(cfg, kConfig, "TRACE", false);
    return o;
}

Status writeOptions(SettingsStore& cfg, const Options& o) {
    // Each assignment yields the Status, whose explicit bool drives the && chain. The first
    // failure stops the chain, and st keeps that failure's message.
    Status st;
    (st = writeInt(cfg, kConfig, "FW", o.firmware)) && (st = writeInt(cfg, kConfig, "COM", o.comPort)) &&
        (st = writeInt(cfg, kConfig, "COMSPD", o.comSpeed)) &&
        (st = writeBool(cfg, kConfig, "SAVEMEL", o.saveMelodies)) &&
        (st = writeBool(cfg, kConfig, "RUSFL", o.russianFlasher)) &&
        (st = writeBool(cfg, kConfig, "NUPMEL", o.notUpdateNames)) &&
        (st = writeBool(cfg, kConfig, "DX", o.useDownloadTool)) &&
        (st = writeBool(cfg, kConfig, "autoplay", o.autoplay)) &&
        (st = writeBool(cfg, kConfig, "TRACE", o.recordTrace));
    return st;
}

Layout readLayout(SettingsStore& cfg) {
    Layout l;
    // The fields' own initial values serve as fallbacks, so a missing key keeps the Layout default
    // (folder "C:\\", tree width 194, 500 by 700, maximized).
    l.folder = readText(cfg, kConfig, "dir", l.folder);
    l.treeWidth = readInt(cfg, kConfig, "width", l.treeWidth);
    l.width = readInt(cfg, kForm, "width", l.width);
    l.height = readInt(cfg, kForm, "height", l.height);
    l.maximized = readBool(cfg, kForm, "max", l.maximized);
    return l;
}

Status writeLayout(SettingsStore& cfg, const Layout& l) {
    Status st;
    (st = cfg.write(kConfig, "dir", l.folder)) && (st = writeInt(cfg, kConfig, "width", l.treeWidth));
    // A maximized window leaves the stored "FORM" width and height as they were. The sizes are
    // written only when the earlier writes succeeded.
    if (st && !l.maximized)
        (st = writeInt(cfg, kForm, "width", l.width)) && (st = writeInt(cfg, kForm, "height", l.height));
    // "max" is written whether or not the sizes were, but only if every earlier write succeeded.
    if (st) st = writeBool(cfg, kForm, "max", l.maximized);
    return st;
}

bool readSimulatedPhone(SettingsStore& cfg) { return readBool(cfg, kConfig, "SIMPHONE", false); }

bool readLargeMelodies(SettingsStore& cfg) { return readBool(cfg, kConfig, "LARGEMEL", false); }

Status writeLargeMelodies(SettingsStore& cfg, bool patched) { return writeBool(cfg, kConfig, "LARGEMEL", patched); }

int readFlashedBlocks(SettingsStore& cfg) { return readInt(cfg, kConfig, "FLASHBLOCKS", 0); }

Status writeFlashedBlocks(SettingsStore& cfg, int blocks) { return writeInt(cfg, kConfig, "FLASHBLOCKS", blocks); }

// Defaults to true, so the Java-blocks question is asked until "JAVAASK" is stored as 0.
bool readAskJavaBlocks(SettingsStore& cfg) { return readBool(cfg, kConfig, "JAVAASK", true); }

Status writeAskJavaBlocks(SettingsStore& cfg, bool ask) { return writeBool(cfg, kConfig, "JAVAASK", ask); }

bool readNoWarning(SettingsStore& cfg) { return readBool(cfg, kConfig, "warn", false); }

Status writeNoWarning(SettingsStore& cfg, bool noWarning) { return writeBool(cfg, kConfig, "warn", noWarning); }

// A missing cfg.ini makes the warning due whatever "warn" would read. Otherwise it is due unless
// "warn" reads non-zero.
bool warningDue(SettingsStore& cfg) { return !cfg.exists() || !readNoWarning(cfg); }

}  // namespace melodies
