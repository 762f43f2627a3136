// The operating system's side of the download tools: the services the
// portable core runs on (tick count, serial driver, idle pause, stop key,
// loader folders) and the console. One set of whole files per system
// (platform_posix.cpp with serial_posix.cpp, platform_win32.cpp with
// serial_win32.cpp); the core never links back to them, the programs put
// them in (use_services(os_services())) before anything else.
#pragma once

#include <cstdint>

#include "core/services.hpp"

namespace dl {

class Console;

// The console the tools talk to.
Console& system_console();

// What each system's files give (platform_*.cpp, serial_*.cpp): the pieces
// of the table below.
std::uint32_t system_tick_ms();
// The system's serial driver (Services::open_driver).
void serial_driver_open(SerialPort* port, int index, long baud, int parity, int data_bits, int stop_bits);
int system_idle(SerialPort* port);
void catch_system_interrupt();
bool system_interrupt_requested();
extern const char* const kSystemLoaderDirectories[3];

// The table of those, as the programs and the tests put it in.
inline const Services& os_services() {
    static const Services services{system_tick_ms,         serial_driver_open,         system_idle,
                                  catch_system_interrupt, system_interrupt_requested, kSystemLoaderDirectories};
    return services;
}

}  // namespace dl
