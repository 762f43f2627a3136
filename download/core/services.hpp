// What the portable core needs from the system it runs on: the tick count,
// the serial driver, the idle pause between polls, the stop key and the
// folders the flash loader is looked for in. The program puts in the
// system's (download/os/, os_services()) before anything else; the tests put
// in a virtual clock and a scripted line. The core never links the system's
// code itself, so it builds and runs with no operating system layer at all.
//
// The table is process-wide, like the serial layer's list of live ports and
// its idle hook that use it.
#pragma once

#include <cstdint>

namespace dl {

struct SerialPort;

struct Services {
    // Millisecond tick count; wraps around like GetTickCount.
    std::uint32_t (*tick_ms)();
    // Attaches the serial driver to a fresh port object and opens port
    // number index (0 = COM1) with the given line settings. On failure the
    // object keeps its default slots and carries a negative status.
    void (*open_driver)(SerialPort* port, int index, long baud, int parity, int data_bits, int stop_bits);
    // The default idle hook of the serial layer: the pause between polls.
    int (*idle)(SerialPort* port);
    // From the call on, Ctrl+C (and on POSIX SIGTERM and SIGHUP) no longer
    // ends the process at once: it raises a flag that interrupt_requested
    // reports, so that a long run can stop cleanly, close its port and leave
    // no half file behind.
    void (*catch_interrupt)();
    bool (*interrupt_requested)();
    // Folders searched for the flash loader, by index (0 is the working
    // folder): three entries.
    const char* const* loader_directories;
};

// Puts the table in (copied). Until a program or test does, the core runs on
// a clock that moves one millisecond each time it is read, with no driver
// (every port fails to open with kErrNoPort), an idle hook that returns at
// once, no stop key and the working folder for the loader.
void use_services(const Services& services);
const Services& services();

// The tick count of the services in use.
inline std::uint32_t tick_ms() { return services().tick_ms(); }

}  // namespace dl
