// What the Windows test programs share when a script sets them up from the
// Unix side: its environment variables and its Unix paths.
#pragma once

#include <string>

namespace harness {

// The value of an environment variable, or `fallback` when it is not set.
std::string env(const char* name, const char* fallback = "");

// A Unix path as Wine's drive Z: shows it ("/tmp/a" -> "Z:\tmp\a").
std::string fromUnix(const std::string& path);

}  // namespace harness
