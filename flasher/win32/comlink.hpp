// The COM port of built-in mode, synchronous.
#pragma once

#include "flasher/protocol.hpp"

#include <memory>

namespace flasher::win32 {

// Opens COM<port> at 38400 bit/s, 8 data bits, no parity, one stop bit, no
// flow control; null when it cannot be opened or set up.
std::unique_ptr<Link> openComLink(int port);

}  // namespace flasher::win32
