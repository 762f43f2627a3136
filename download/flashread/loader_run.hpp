// The download tool's run inside flashread: a backup's check of the files it
// kept (verify mode, the loader's checksum and CRC) and the restore's write,
// each with the report file that tells flashread each file's verdict.
#pragma once

#include <string>
#include <vector>

#include "core/console.hpp"

namespace dl {

struct LoaderRun {
    int code = 1;        // the download tool's exit code
    std::string report;  // its report: each file's verdict, or its error
};

// Runs the download tool's code with these arguments.
LoaderRun run_with_loader(const std::vector<std::string>& args, Console& con);

// The loader's option: the file as the download tool finds it from the
// current folder (/f:NAME with /l).
std::string loader_option(const std::string& loader);

// A new folder under the system's temporary folder; empty when none can be
// made.
std::string make_temporary_folder(const char* prefix);

}  // namespace dl
