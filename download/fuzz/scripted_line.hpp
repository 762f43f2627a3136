// The fuzz targets' services (core/services.hpp): a virtual tick count and
// a serial line whose far end replays a script. The script is a list of replies separated by '|': the first is on
// the line when the port opens, each next one arrives after the tool's next
// write. A phone's replies land in the order the tool asks for them, and no
// wait costs real time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dlfuzz {

constexpr char kReplySeparator = '|';

// Starts a run, with these services put in: the replies of the next port
// that opens. And the folder the loader is looked for in (ending in '/').
void script_line(std::string_view script);
void set_loader_folder(const std::string& folder);
// What the tool wrote to the line so far.
const std::string& written();

}  // namespace dlfuzz
