// The files flashread writes: each under a temporary name (NAME.part) until
// every file of the run is complete, then under its own; and the refusal to
// replace a file that exists unless /o.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/console.hpp"

namespace dl {

// One file to write: its name and what goes into it.
struct Output {
    std::string path;
    std::vector<std::uint8_t> data;
};

bool file_exists(const std::string& path);

// False (said why) when one of the paths exists and `overwrite` is not set.
bool check_free(Console& con, const std::vector<std::string>& paths, bool overwrite);

// Writes every output under a temporary name first; only when all are
// complete do they take their final names. False (said why, and what was
// kept) when one could not be written or named.
bool write_outputs(Console& con, const std::vector<Output>& outputs, bool overwrite);

}  // namespace dl
