// What the Windows test programs share when a script sets them up from the
// Unix side: its environment variables, its Unix paths and the files it
// leaves there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace harness {

// The value of an environment variable, or `fallback` when it is not set.
std::string env(const char* name, const char* fallback = "");

// A Unix path as Wine's drive Z: shows it ("/tmp/a" -> "Z:\tmp\a").
std::string fromUnix(const std::string& path);

// The whole file at `path`; empty when it cannot be read.
std::vector<std::uint8_t> readAll(const std::string& path);

}  // namespace harness
