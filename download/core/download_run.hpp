// One run of the download tool, from its command line to its exit code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "options.hpp"
#include "protocol.hpp"
#include "run_state.hpp"

namespace dl {

class Console;

// args are the arguments after the program name. Returns the exit code:
// kExitDone when every file was processed and every verdict is a match,
// kExitMismatch when some verdict is a mismatch, kExitStopped after a stop,
// kExitNotWritten when a /k check found a range that differs. `report_file_path`:
// where the verdict lines or the error also go (empty: nowhere). `ended_in`,
// when given, receives the stage the run ended in (Stage::Done when it went
// through every stage).
int run_download(const std::vector<std::string>& args, Console& console, const std::string& report_file_path = {},
                 Stage* ended_in = nullptr);

// The verdict lines for one file: the four sums and a banner (download and
// verify modes), or the flash's sums (image info mode).
std::string verdict_text(Mode mode, std::uint32_t file_checksum, std::uint16_t file_crc, const FlashSums& flash);
// Whether the flash's checksum and CRC are the file's.
bool verdict_matches(std::uint32_t file_checksum, std::uint16_t file_crc, const FlashSums& flash);

}  // namespace dl
