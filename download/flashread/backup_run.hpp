// flashread backup: the phone's flash that Flash! and the large-melody patch
// can change, read into a folder of its own with its manifest. A backup
// resumed in its folder reads what is missing and checks the files it keeps
// against the phone (the flash loader's checksum and CRC) before it calls
// itself complete.
#pragma once

#include <string>
#include <vector>

#include "core/console.hpp"
#include "flashread/backup_folder.hpp"
#include "flashread/boot_rom_reader.hpp"
#include "flashread/flashread_run.hpp"

namespace dl {

struct BackupState {
    std::string folder;  // empty until the phone's firmware names a new one
    bool resumed = false;
    Manifest manifest;
    std::vector<BackupFile> files;        // what this backup holds when complete
    std::vector<ManifestFile> to_check;   // kept, checked with the loader after the reading
};

// Before the phone: a folder given on the command line is a backup folder
// (its manifest read, every file it lists checked against it) or new. False,
// said why, when it cannot be resumed.
bool prepare_backup(const FlashreadOptions& o, Console& con, BackupState& state);
// With the phone's boot ROM: reads the missing files into the folder.
int run_backup(const FlashreadOptions& o, Console& con, BootRomReader& reader, BackupState& state);
// After the boot ROM's port is closed: the kept files checked with the flash
// loader, the manifest completed, and the closing words. The exit code.
int finish_backup(const FlashreadOptions& o, Console& con, BackupState& state);

// The download tool's verdict for each file of its report: true for a match.
// Files the report does not reach are left out.
std::vector<std::pair<std::string, bool>> report_verdicts(const std::string& report);

}  // namespace dl
