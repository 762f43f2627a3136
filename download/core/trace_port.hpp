// The serial trace of the console tools: when the environment variable
// SERIAL_TRACE asks for one (see linetrace/trace.hpp), every port that
// open_port opens is wrapped so that what it sends and receives, and every
// line speed it is set to, goes into the trace; the tool says at its end
// where the trace is.
#pragma once

namespace dl {

struct SerialPort;
class Console;

// Reads SERIAL_TRACE; from now on ports are traced when it is set. The
// file goes into the current folder unless the variable names one; it is
// created when the first port opens. `program` names the file.
void trace_from_environment(const char* program);
// Wraps an open port's slots (nothing when no trace is on).
void trace_port(SerialPort* port);
// Writes what is recorded and tells where it is (or why it could not be
// written); nothing when no trace was asked for.
void trace_finish(Console& console);

}  // namespace dl
