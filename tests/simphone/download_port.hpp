// The download tool's core (SerialOps, Services) on the simulated phone
// in-process: a port object whose slots are the host's end of a SimLine, and
// a services table whose tick count is the line's virtual clock.
#pragma once

#include "core/serial_port.hpp"
#include "sim_line.hpp"

namespace simphone {

// Puts in the services of a run against `line`: every port opened by number
// is the host's end of it, each read of the tick count moves its clock on by
// a millisecond (so a wait of seconds costs some thousands of polls and no
// real time), the idle pause returns at once, the stop key is never pressed
// and the loader is looked for in the working folder. The line must outlive
// the run; the table stays in until the next call.
void useDownloadPhone(SimLine& line);

// A port object on `line` with the slots installed, for a test that drives
// the core's routines itself (closed with its close_port slot).
dl::SerialPort* downloadPort(SimLine& line);

// The ports opened on the line so far, and those closed.
struct PortCounts {
    int opened = 0;
    int closed = 0;
};
PortCounts downloadPortCounts();

}  // namespace simphone
