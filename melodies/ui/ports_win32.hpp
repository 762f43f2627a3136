// Friendly names of the serial ports Windows knows as devices (SetupAPI):
// port number -> "USB Serial Port (COM12)". Wine has none.
#pragma once

#include <map>
#include <string>

namespace ui {

std::map<int, std::string> friendlyPortNames();

}  // namespace ui
