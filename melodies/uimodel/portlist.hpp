// The serial ports the settings window offers, free of window types: a
// port's number from its registered name, and the list of every port: the
// six buttons cover COM1 to COM6, the list beside them every port the system
// has registered, COM7 and above included, under the names an owner
// recognises.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// Port number of a registered serial port text: "COM3" 3, "COM12" 12
// (1 to kMaxPort, every digit read); other names give nothing.
constexpr int kMaxPort = 256;
std::optional<int> portFromName(std::string_view text);

struct PortChoice {
    int number = 0;      // 1 = COM1
    std::string label;   // what the list shows
    bool present = true; // registered now
    friend bool operator==(const PortChoice&, const PortChoice&) = default;
};

// The list's entries from the registered port texts ("COM12"; other names
// are left out), in port number order, each port once. A port with a
// friendly name (e.g. "USB Serial Port (COM12)", from SetupAPI) shows it,
// with the port name added when the friendly name lacks it; the others show
// the registry's own name. The stored choice `chosen` (1 = COM1; 0 none)
// stays in the list as "COMn (not connected)" when it is not registered.
std::vector<PortChoice> portChoices(const std::vector<std::string>& registered,
                                    const std::map<int, std::string>& friendlyNames, int chosen);

}  // namespace ui
