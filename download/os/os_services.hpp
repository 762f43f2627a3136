// The operating system's side of the download tools: the services the
// portable core runs on (tick count, serial driver, idle pause, stop key,
// loader folders) and the console. One set of whole files per system
// (platform_posix.cpp with serial_posix.cpp, platform_win32.cpp with
// serial_win32.cpp); the core never links back to them, the programs put
// them in (use_services(os_services())) before anything else.
#pragma once

#include "core/services.hpp"

namespace dl {

class Console;

const Services& os_services();

// The console the tools talk to.
Console& system_console();

// The system's serial driver (Services::open_driver).
void serial_driver_open(SerialPort* port, int index, long baud, int parity, int data_bits, int stop_bits);

}  // namespace dl
