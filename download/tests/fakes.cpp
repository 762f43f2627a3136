/*
 * Supplies test doubles for the serial layer. A service table is installed during static
 * initialisation. It has a clock that advances one millisecond per read, a port open that always
 * fails with kErrNoPort, no pause and no stop key. make_fake_port builds a port object whose
 * driver is a FakeLine owned by the test. Reads take bytes from its rx queue, and writes append to
 * tx up to tx_room and then run on_write so a test can queue a reply. Line-control calls are
 * logged as text in calls. A nonzero fail_code makes reads and writes fail.
 */
#include "fakes.hpp"

#include "core/services.hpp"
#include "scripted_io.hpp"

namespace dltest {

namespace {

std::uint32_t g_now = 0;

// Every read advances the clock by one, so code that waits for a time limit still finishes without
// real time passing.
std::uint32_t virtual_tick_ms() { return ++g_now; }

void no_driver(dl::SerialPort* p, int index, long, int, int, int) {
    p->port_index = index;
    p->status = dl::kErrNoPort;
}

int no_pause(dl::SerialPort*) { return 0; }
void no_stop_key() {}
bool never_stopped() { return false; }

const char* const kWorkingFolder[3] = {"./", "./", "./"};

// The bool exists only so that use_services runs while this file's statics are initialised.
const bool kVirtualClock = (dl::use_services({virtual_tick_ms, no_driver, no_pause, no_stop_key, never_stopped,
                                              kWorkingFolder}),
                            true);

FakeLine& line_of(dl::SerialPort* p) { return *static_cast<FakeLine*>(p->driver); }

int f_rx_used(dl::SerialPort* p) {
    FakeLine& l = line_of(p);
    if (l.fail_code) {
        p->status = l.fail_code;
        return l.fail_code;
    }
    return static_cast<int>(l.rx.size());
}

int f_get_block(dl::SerialPort* p, void* buffer, unsigned length) {
    FakeLine& l = line_of(p);
    p->count = 0;
    if (l.fail_code) return l.fail_code;
    return hand_over(l.rx, p, buffer, length);
}

int f_put_block(dl::SerialPort* p, const void* data, unsigned length) {
    FakeLine& l = line_of(p);
    p->count = 0;
    if (l.fail_code) {
        p->status = l.fail_code;
        return l.fail_code;
    }
    // Writes are clipped to tx_room, and on_write runs only when at least one byte went out.
    const unsigned n = length < l.tx_room ? length : l.tx_room;
    l.tx.append(static_cast<const char*>(data), n);
    p->count = n;
    if (n > 0 && l.on_write) l.on_write(l);
    return dl::put_block_result(p, length);
}

int f_set_line(dl::SerialPort* p, long baud, int, int, int) {
    line_of(p).calls.push_back("set_line " + std::to_string(baud));
    return p->status;
}
int f_set_dtr(dl::SerialPort* p, int on) {
    line_of(p).calls.push_back(on ? "dtr on" : "dtr off");
    return 0;
}
int f_set_rts(dl::SerialPort* p, int on) {
    line_of(p).calls.push_back(on ? "rts on" : "rts off");
    return 0;
}
int f_send_break(dl::SerialPort* p, int ms) {
    line_of(p).calls.push_back("break " + std::to_string(ms));
    return 0;
}
// Logs the close and releases the port object; the FakeLine itself belongs to the test and is left
// alone.
int f_close(dl::SerialPort* p) {
    line_of(p).calls.push_back("close");
    dl::release_port_object(p);
    return 0;
}

}  // namespace

dl::SerialPort* make_fake_port(FakeLine& line) {
    dl::SerialPort* p = dl::new_port_object();
    p->driver = &line;
    // Marks the port as the fake driver.
    p->driver_code = 99;
    p->ops.rx_used = f_rx_used;
    p->ops.get_block = f_get_block;
    p->ops.read_byte = dl::read_byte_via<f_get_block>;
    p->ops.put_block = f_put_block;
    p->ops.write_byte = dl::write_byte_via<f_put_block>;
    p->ops.set_line = f_set_line;
    p->ops.set_dtr = f_set_dtr;
    p->ops.set_rts = f_set_rts;
    p->ops.send_break = f_send_break;
    p->ops.close_port = f_close;
    return p;
}

}  // namespace dltest
