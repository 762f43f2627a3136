// The program folder the command works on: cfg.ini and mel.ini in it, the
// files, the registry values melodies.exe keeps under Wine, and the one
// melodies::Workspace over them, as the melody manager has it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/ini_store.hpp"
#include "cli/posix_files.hpp"
#include "cli/terminal.hpp"
#include "workspace/workspace.hpp"

namespace melodies::cli {

// The program's registry values as melodies.exe under Wine keeps them
// (HKLM\Software\QxSoft\C100 in the prefix's system.reg: JavaSize), read
// only: this program writes no registry.
class WineRegistryValues : public MachineValues {
public:
    explicit WineRegistryValues(std::string systemReg);
    std::optional<std::int32_t> readInt32(std::string_view name) override;
    bool writeInt32(std::string_view, std::int32_t) override { return false; }

private:
    std::string systemReg_;
};
// system.reg of $WINEPREFIX, else of ~/.wine.
std::string defaultSystemReg();

// cfg.ini "CONFIG" "DEVICE": the serial device this program flashes through
// (melodies.exe reads COM and never this key). Empty: COM's device.
inline constexpr const char* kDeviceKey = "DEVICE";

struct Folder {
    std::string dir;  // absolute
    IniStore melIni;
    IniStore cfgIni;
    PosixFileSystem fs;
    WineRegistryValues registry;
    Answers answers;
    Progress progress;
    TerminalView view;

    Folder(std::string folder, std::optional<bool> answer);
    // Reads both INI files; false (the reason shown) when one cannot be read.
    bool load();
    // The workspace with `flasher` behind it, started (JavaSize, mel.ini).
    // A slot whose file mel.ini names but which is not there keeps that
    // file (the window's catalogue drops it at its start): every command
    // starts the workspace afresh, so "Flash!" asks about the files gone
    // since they were put on their slots, status shows them, and mel.ini
    // keeps them (a path of a drive this system cannot reach, too).
    Workspace& open(Flasher& flasher);
    Workspace& workspace() { return *workspace_; }
    // Writes back what changed in the INI files; false (shown) on a failure.
    bool save();
    // The serial device: --port, else cfg.ini DEVICE, else COM's device.
    std::string device(const std::string& given);

private:
    void keepMissingFiles();
    std::unique_ptr<Workspace> workspace_;
};

// A flasher for commands that flash nothing.
class NoFlasher : public Flasher {
public:
    bool initFlash(const FlashRun&) override { return false; }
    bool flashCheck(const std::string&, const std::string&) override { return false; }
    void flashFile(const std::string&, const std::string&) override {}
    RunReport outcome() override { return {}; }
};

// A slot's name as the terminal shows it (names are kept in code page 1251).
std::string shownName(const Catalogue& catalogue, int slot);

}  // namespace melodies::cli
