/*
 * Holds the process-wide services table, which starts with defaults that let the core run with no
 * system layer until use_services copies another table over it.
 */
#include "services.hpp"

#include "serial_port.hpp"

namespace dl {

namespace {

std::uint32_t g_default_now = 0;

// Each read advances the clock by one, so deadline loops end even though nothing else moves time.
std::uint32_t default_tick_ms() { return ++g_default_now; }

// Leaves the default slots in place and marks the port kErrNoPort.
void no_driver(SerialPort* port, int index, long, int, int, int) {
    port->port_index = index;
    port->status = kErrNoPort;
}

int no_pause(SerialPort*) { return 0; }
void no_stop_key() {}
bool never_stopped() { return false; }

const char* const kWorkingFolder[3] = {"./", "./", "./"};

Services g_services{default_tick_ms, no_driver, no_pause, no_stop_key, never_stopped, kWorkingFolder};

}  // namespace

void use_services(const Services& services) { g_services = services; }

const Services& services() { return g_services; }

}  // namespace dl
