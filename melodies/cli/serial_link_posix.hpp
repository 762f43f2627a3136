// The flasher's line on a POSIX serial device (a USB serial cable,
// /dev/ttyUSB0, or the simulated phone's pseudo-terminal): opened
// exclusively, so that two programs never talk to one phone at a time.
#pragma once

#include <memory>
#include <string>

#include "flasher/protocol.hpp"

namespace melodies::cli {

// Opens `device` raw at 38400 bit/s, 8N1, without flow control: O_NOCTTY
// (it never becomes the program's terminal), O_CLOEXEC, an exclusive
// flock (as download and flashread take it) and TIOCEXCL. Null with the
// reason in `error` when it cannot.
std::unique_ptr<flasher::Link> openSerialLink(const std::string& device, std::string& error);

// The device of port number `port` when none is named: $DOWNLOAD_COM<n>,
// else /dev/ttyUSB<n-1>, as download and flashread find it.
std::string deviceOfPort(int port);

}  // namespace melodies::cli
