/*
 * Connects the download tool's port model to a SimLine. attach fills a SerialPort's driver slots
 * with functions that call the line. useDownloadPhone installs a services table whose open routine
 * attaches each port to the current line and whose tick count advances the line's virtual clock.
 * The line pointer and the open/close counts are file-scope state shared by all these functions,
 * so useDownloadPhone must run before any port is opened. downloadPort does both steps for tests
 * that drive a port directly.
 */
#include "download_port.hpp"

#include "core/services.hpp"

namespace simphone {

namespace {

// Stays null until useDownloadPhone is called; while it is null, sim_open reports that there is no
// port.
SimLine* g_line = nullptr;
PortCounts g_counts;

SimLine& line_of(dl::SerialPort* p) { return *static_cast<SimLine*>(p->driver); }

int lost(dl::SerialPort* p) { return dl::port_error(p, dl::kErrSystem); }

int s_rx_used(dl::SerialPort* p) {
    SimLine& l = line_of(p);
    if (l.lost()) return lost(p);
    // wait(0) lets the phone deliver what is due at the current time before counting, without
    // moving the clock.
    l.wait(0);
    return static_cast<int>(l.pending());
}

int s_get_block(dl::SerialPort* p, void* buffer, unsigned length) {
    p->count = 0;
    const int n = line_of(p).read(static_cast<std::uint8_t*>(buffer), length);
    if (n < 0) return lost(p);
    p->count = static_cast<unsigned>(n);
    // A read of zero bytes returns kErrNothing with count 0. A negative result from the line means
    // it was lost.
    return n == 0 ? dl::kErrNothing : dl::kOk;
}

int s_put_block(dl::SerialPort* p, const void* data, unsigned length) {
    p->count = 0;
    if (!line_of(p).write(static_cast<const std::uint8_t*>(data), length)) return lost(p);
    p->count = length;
    return dl::put_block_result(p, length);
}

int s_set_line(dl::SerialPort* p, long baud, int, int, int) {
    line_of(p).setRate(static_cast<std::uint32_t>(baud));
    // Only the rate is applied; the other line parameters are ignored, and the port's status is
    // returned unchanged.
    return p->status;
}

int s_flag(dl::SerialPort*, int) { return dl::kOk; }

int s_close(dl::SerialPort* p) {
    ++g_counts.closed;
    dl::release_port_object(p);
    return dl::kOk;
}

void attach(dl::SerialPort* p, SimLine& line) {
    p->driver = &line;
    p->driver_code = 98;
    p->ops.rx_used = s_rx_used;
    p->ops.get_block = s_get_block;
    // The single-byte slots are built from the block slots by the dl templates.
    p->ops.read_byte = dl::read_byte_via<s_get_block>;
    p->ops.put_block = s_put_block;
    p->ops.write_byte = dl::write_byte_via<s_put_block>;
    p->ops.set_line = s_set_line;
    p->ops.set_dtr = s_flag;
    p->ops.set_rts = s_flag;
    p->ops.close_port = s_close;
    ++g_counts.opened;
}

// Without a line, each call returns one more than the last, so time still moves. With a line, each
// call advances the clock by 1000 µs and returns milliseconds: from the default start of 1000000
// µs, the first call returns 1001.
std::uint32_t sim_tick_ms() {
    static std::uint32_t alone = 0;
    if (!g_line) return ++alone;
    g_line->wait(1000);
    return static_cast<std::uint32_t>(g_line->nowMs());
}

// The index is recorded but chooses nothing, because every index reaches the same line.
void sim_open(dl::SerialPort* p, int index, long baud, int, int, int) {
    p->port_index = index;
    if (!g_line) {
        p->status = dl::kErrNoPort;
        return;
    }
    attach(p, *g_line);
    g_line->setRate(static_cast<std::uint32_t>(baud));
}

int no_pause(dl::SerialPort*) { return 0; }
void no_stop_key() {}
bool never_stopped() { return false; }

const char* const kWorkingFolder[3] = {"./", "./", "./"};

}  // namespace

void useDownloadPhone(SimLine& line) {
    g_line = &line;
    // The counts are reset so they cover only this run.
    g_counts = {};
    dl::use_services({sim_tick_ms, sim_open, no_pause, no_stop_key, never_stopped, kWorkingFolder});
}

dl::SerialPort* downloadPort(SimLine& line) {
    useDownloadPhone(line);
    dl::SerialPort* p = dl::new_port_object();
    // attach counts this port as opened, in the same tally as ports opened through sim_open.
    attach(p, line);
    return p;
}

PortCounts downloadPortCounts() { return g_counts; }

}  // namespace simphone
