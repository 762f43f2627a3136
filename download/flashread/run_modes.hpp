// flashread's four commands, each once the phone's boot ROM has answered:
// sectors, backup, dump and read (a range). Each returns the exit code.
#pragma once

#include "core/console.hpp"
#include "flashread/boot_rom_reader.hpp"
#include "flashread/flashread_run.hpp"

namespace dl {

int run_sectors(const FlashreadOptions& o, Console& con, BootRomReader& reader);
// Reads what Flash! and the patch can change, file by file; each file is
// written as soon as it is read, so an interruption keeps every file that
// was complete, and a second run reads only what is missing.
int run_backup(const FlashreadOptions& o, Console& con, BootRomReader& reader);
int run_dump(const FlashreadOptions& o, Console& con, BootRomReader& reader);
int run_range(const FlashreadOptions& o, Console& con, BootRomReader& reader);

}  // namespace dl
