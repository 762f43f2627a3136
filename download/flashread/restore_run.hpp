// flashread restore: a backup folder written back into the phone, checked
// against its manifest and the phone before anything is written, with one
// verdict for the whole run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "flashread/backup_folder.hpp"
#include "flashread/flashread_run.hpp"

namespace dl {

// A range of the flash that must hold these bytes before anything is
// written: the version text, and the table sectors outside their records
// (Flash! rewrites only the records, so these parts are the backup's on the
// phone it was read from).
struct RestoreProbe {
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
};
std::vector<RestoreProbe> restore_probes(const stock::FirmwareProfile& fw, const std::vector<std::uint8_t>& slot_sector,
                                         const std::vector<std::uint8_t>& name_sector);

// The folder's manifest read, each file it must hold checked against it and
// the tables against the firmware; false (said why) otherwise.
bool check_backup_folder(const std::string& folder, Console& con, Manifest& m, const stock::FirmwareProfile*& fw);

// The whole restore; the exit code (the download tool's: 0 verified, 1 a
// stop, 2 a mismatch, 3 not this phone: nothing written).
int run_restore(const FlashreadOptions& o, Console& con);

}  // namespace dl
