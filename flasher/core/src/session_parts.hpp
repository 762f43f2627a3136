// What the files of the flashing session share: how a command goes out on
// the line.
#pragma once

#include <cstddef>
#include <string_view>

namespace flasher::session {

constexpr std::size_t kMaxCommand = 255;  // one write, terminator included
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kCr = "\r";

}  // namespace flasher::session
