/*
 * Wraps an open serial port's operation slots so that each byte it reads or writes, each line
 * speed it is set to, and its closing are recorded by a linetrace writer around the real
 * operation. trace_from_environment must run first to settle the trace path. trace_port then opens
 * the writer for the first port it wraps. It saves the port's own slots in a free g_traced entry
 * and points the port at the t_ functions, which look those saved slots up by port pointer.
 * t_close_port frees the entry again, and trace_finish flushes the writer and reports the path or
 * the error.
 */
#include "core/trace_port.hpp"

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "core/console.hpp"
#include "core/serial_port.hpp"
#include "linetrace/trace.hpp"

namespace dl {

namespace {

// Shared by all functions here: writer stays null until the first port is wrapped, and once
// Writer::open has filled error, no later port tries to open the file again.
struct Trace {
    std::string program;
    std::string path;   // empty: no trace asked for
    std::string error;  // why the file could not be made
    std::unique_ptr<linetrace::Writer> writer;
};
Trace g_trace;

// The driver's own slots of each traced port. A tool has one port open at
// a time; a few more cost nothing.
struct Traced {
    SerialPort* port = nullptr;
    SerialOps inner{};
};
Traced g_traced[4];

// Finds the saved slots by port pointer; every t_ function calls it first, so only a port wrapped
// by trace_port can lead here.
SerialOps& inner(SerialPort* p) {
    for (Traced& t : g_traced)
        if (t.port == p) return t.inner;
    // Only traced ports have these slots, so this is not reached.
    std::abort();
}

linetrace::Writer& writer() { return *g_trace.writer; }

// Only a non-negative result counts as a byte received; negative results pass through to the
// caller untraced.
int t_read_byte(SerialPort* p) {
    const int r = inner(p).read_byte(p);
    if (r >= 0) {
        const unsigned char b = static_cast<unsigned char>(r);
        writer().received(&b, 1);
    }
    return r;
}

int t_write_byte(SerialPort* p, int value) {
    const int r = inner(p).write_byte(p, value);
    if (r == kOk) {
        const unsigned char b = static_cast<unsigned char>(value);
        writer().sent(&b, 1);
    }
    return r;
}

// Records the port's count, capped at length, as sent whatever put_block returned, so a partial
// send is traced too.
int t_put_block(SerialPort* p, const void* data, unsigned length) {
    const int r = inner(p).put_block(p, data, length);
    writer().sent(data, p->count < length ? p->count : length);
    return r;
}

// Unlike put_block, received data is recorded only when get_block returns kOk.
int t_get_block(SerialPort* p, void* buffer, unsigned length) {
    const int r = inner(p).get_block(p, buffer, length);
    if (r == kOk) writer().received(buffer, p->count < length ? p->count : length);
    return r;
}

// A successful change logs the new speed; a failure logs a note with the requested baud and the
// returned code instead.
int t_set_line(SerialPort* p, long baud, int parity, int data_bits, int stop_bits) {
    const int r = inner(p).set_line(p, baud, parity, data_bits, stop_bits);
    if (r == kOk) writer().speed(static_cast<std::uint32_t>(baud));
    else writer().note("setting the line to " + std::to_string(baud) + " bit/s failed: " + std::to_string(r));
    return r;
}

// Copies the saved slots before clearing the entry, so the entry is free for another port while
// the real close_port still runs; the note and flush come before that close.
int t_close_port(SerialPort* p) {
    Traced* t = nullptr;
    for (Traced& each : g_traced)
        if (each.port == p) t = &each;
    const SerialOps ops = t->inner;
    t->port = nullptr;
    writer().note("port closed");
    writer().flush();
    return ops.close_port(p);
}

}  // namespace

void trace_from_environment(const char* program) {
    // Resets every field, so an earlier path, error or writer does not carry over into this run.
    g_trace = Trace{};
    g_trace.program = program;
    g_trace.path = linetrace::resolvePath(std::getenv(linetrace::kVariable), "", program, std::time(nullptr));
}

void trace_port(SerialPort* p) {
    // A port whose status is negative was not opened and is left unwrapped.
    if (g_trace.path.empty() || p->status < 0) return;
    if (!g_trace.writer) {
        if (!g_trace.error.empty()) return;
        g_trace.writer = linetrace::Writer::open(g_trace.path, g_trace.program, &g_trace.error);
        if (!g_trace.writer) return;
    }
    Traced* slot = nullptr;
    // The scan keeps the last free entry; with all four entries taken the port simply runs
    // untraced.
    for (Traced& t : g_traced)
        if (!t.port) slot = &t;
    if (!slot) return;
    slot->port = p;
    slot->inner = p->ops;
    p->ops.read_byte = t_read_byte;
    p->ops.write_byte = t_write_byte;
    p->ops.put_block = t_put_block;
    p->ops.get_block = t_get_block;
    p->ops.set_line = t_set_line;
    p->ops.close_port = t_close_port;
    // port_index counts from zero, so index 0 is logged as COM1.
    writer().note("port COM" + std::to_string(p->port_index + 1) + " opened");
}

void trace_finish(Console& console) {
    if (g_trace.path.empty()) return;
    if (g_trace.writer) {
        g_trace.writer->flush();
        console.print("\nSerial trace: %s\n", g_trace.path.c_str());
    } else if (!g_trace.error.empty()) {
        console.print("\nSerial trace: cannot write %s: %s\n", g_trace.path.c_str(), g_trace.error.c_str());
    }
}

}  // namespace dl
