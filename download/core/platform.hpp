// What the portable core needs from the platform. Each platform supplies it
// in whole files of its own (serial_win32.cpp / platform_win32.cpp,
// serial_posix.cpp / platform_posix.cpp).
#pragma once

#include <cstdint>

namespace dl {

struct SerialPort;
class Console;

// Millisecond tick count; wraps around like GetTickCount.
std::uint32_t tick_ms();

// Attaches the platform's serial driver to a fresh port object and opens port
// number index (0 = COM1) with the given line settings. On failure the object
// keeps its default slots and carries a negative status.
void serial_driver_open(SerialPort* port, int index, long baud, int parity, int data_bits, int stop_bits);

// The default idle hook of the serial layer.
int default_idle_hook(SerialPort* port);

// The console the tool talks to.
Console& system_console();

// From the call on, Ctrl+C (and on POSIX SIGTERM and SIGHUP) no longer ends
// the process at once: it raises a flag that interrupt_requested() reports,
// so that a long run can stop cleanly, close its port and leave no half
// file behind.
void catch_interrupt();
bool interrupt_requested();

// Folders searched for the flash loader, by index (0 is the working folder).
extern const char* const kLoaderDirectories[3];

}  // namespace dl
