// One run of the download tool, from its command line to its exit code.
#pragma once

#include <string>
#include <vector>

namespace dl {

class Console;

// args are the arguments after the program name. Returns the exit code: 0
// when every file was processed (whatever the verdicts), 1 after a stop.
int run_download(const std::vector<std::string>& args, Console& console);

}  // namespace dl
