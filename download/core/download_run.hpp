// One run of the download tool, from its command line to its exit code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "options.hpp"
#include "protocol.hpp"

namespace dl {

class Console;

// args are the arguments after the program name. Returns the exit code: 0
// when every file was processed (whatever the verdicts), 1 after a stop.
int run_download(const std::vector<std::string>& args, Console& console);

// The verdict lines for one file: the four sums and a banner (download and
// verify modes), or the flash's sums (image info mode).
std::string verdict_text(Mode mode, std::uint32_t file_checksum, std::uint16_t file_crc, const FlashSums& flash);

}  // namespace dl
