/*
 * Keeps every port object on one process-wide list, fills new objects with default slots that fail
 * with kErrUnsupported, and builds timed, driver-neutral routines on top of whatever slots a
 * driver installs. new_port_object links each object at the head of the list. The first time it
 * does so, it registers an exit handler that closes whatever is still live. When calloc fails, a
 * single static fallback object carrying kErrNoMemory is handed out instead. The waiting routines
 * poll a slot, call the idle hook between polls and measure deadlines against the services' tick
 * count.
 */
#include "serial_port.hpp"

#include <cstdlib>
#include <cstring>

#include "services.hpp"
#include "trace_port.hpp"

namespace dl {

namespace {

// Head of the singly linked list of live port objects, newest first; close_all_at_exit empties it
// by closing the head until it is null.
SerialPort* g_live = nullptr;
// Static object handed out when calloc fails; it is never freed, and g_fallback_listed records
// whether it is on the live list so it is linked at most once.
SerialPort g_fallback{};
bool g_fallback_listed = false;
// Set once so that atexit receives close_all_at_exit only one time, however many ports are
// created.
bool g_exit_registered = false;
// Null means idle_hook falls back to the services' idle routine.
IdleHook g_hook = nullptr;

// The signed difference keeps the check right across the 32-bit tick wrapping: with deadline 5 and
// tick 0xFFFFFFFE the difference is -7, not yet expired; at tick 5 it is 0, expired.
bool expired(std::uint32_t deadline) {
    return static_cast<std::int32_t>(tick_ms() - deadline) >= 0;
}

// Every failing default slot ends here, so a port with no driver records kErrUnsupported in its
// status as well as returning it.
int unsupported(SerialPort* p) { return port_error(p, kErrUnsupported); }
int d_read_byte(SerialPort* p) { return unsupported(p); }
int d_reserved(SerialPort* p) { return unsupported(p); }
int d_write_byte(SerialPort* p, int) { return unsupported(p); }
// Unlike most defaults, closing succeeds: it unlinks and frees the object, so the pointer is dead
// after the call.
int d_close_port(SerialPort* p) {
    release_port_object(p);
    return kOk;
}
int d_set_line(SerialPort* p, long, int, int, int) { return unsupported(p); }
int d_flag(SerialPort* p, int) { return unsupported(p); }
int d_count(SerialPort* p) { return unsupported(p); }
int d_put_block(SerialPort* p, const void*, unsigned) { return unsupported(p); }
int d_get_block(SerialPort* p, void*, unsigned) { return unsupported(p); }
int d_dump_port(SerialPort* p, PrintFn print) {
    if (print) {
        print("Port dump not supported for this driver");
        print("");
    }
    return unsupported(p);
}
int d_send_break(SerialPort* p, int) { return unsupported(p); }

void close_all_at_exit() {
    while (g_live) {
        SerialPort* head = g_live;
        head->ops.close_port(head);
        // A driver that failed to unlink must not keep the loop going.
        if (g_live == head) release_port_object(head);
    }
}

// Newest objects go first, so close_all_at_exit closes ports in the reverse order of their
// creation.
void link_at_head(SerialPort* p) {
    p->next = g_live;
    g_live = p;
    if (!g_exit_registered) {
        g_exit_registered = true;
        std::atexit(close_all_at_exit);
    }
}

}  // namespace

// Indexed by the same rate code 0..4 as kDongleRows; program_dongle switches the line to this
// speed after sending the matching row.
const long kDongleSpeeds[5] = {9600, 19200, 38400, 57600, 115200};
const unsigned char kDongleRows[5][11] = {
    {0x03, 0x46, 0x53, 0x63, 0x76, 0xD1, 0x56, 0xD0, 0x87, 0x91, 0x11},
    {0x03, 0x46, 0x53, 0x63, 0x76, 0xD1, 0x56, 0xD0, 0x8B, 0x90, 0x11},
    {0x03, 0x46, 0x53, 0x63, 0x76, 0xD1, 0x56, 0xD0, 0x85, 0x90, 0x11},
    {0x03, 0x46, 0x53, 0x63, 0x76, 0xD1, 0x56, 0xD0, 0x82, 0x90, 0x11},
    {0x03, 0x46, 0x51, 0x63, 0x76, 0xD1, 0x56, 0xD0, 0x81, 0x90, 0x11},
};

int port_error(SerialPort* p, int code) {
    p->status = code;
    return code;
}

int clear_port_status(SerialPort* p) {
    p->status = kOk;
    return kOk;
}

// With length 100 and a driver that moved 60 bytes, count is 60 and the result is kErrNotAllSent,
// also left in status; a count of 100 or more gives kOk.
int put_block_result(SerialPort* p, unsigned length) {
    if (p->count >= length) return kOk;
    return port_error(p, kErrNotAllSent);
}

// Overwrites all 24 slots, so calling it on a port a driver filled returns it to the no-driver
// behaviour; only close_port and clear_status succeed.
void install_default_slots(SerialPort* p) {
    SerialOps& o = p->ops;
    o.read_byte = d_read_byte;
    o.reserved_2 = d_reserved;
    o.write_byte = d_write_byte;
    o.close_port = d_close_port;
    o.set_line = d_set_line;
    o.set_xon_xoff = d_flag;
    o.set_rts_cts = d_flag;
    o.set_dtr_dsr = d_flag;
    o.set_dtr = d_flag;
    o.set_rts = d_flag;
    o.tx_free = d_count;
    o.tx_used = d_count;
    o.rx_free = d_count;
    o.rx_used = d_count;
    o.clear_tx = d_count;
    o.put_block = d_put_block;
    o.get_block = d_get_block;
    o.dump_port = d_dump_port;
    o.send_break = d_send_break;
    o.modem_status = d_count;
    o.line_status = d_count;
    o.clear_line_status = d_count;
    o.reserved_23 = d_reserved;
    o.clear_status = clear_port_status;
}

bool is_fallback(const SerialPort* p) { return p == &g_fallback; }

SerialPort* live_ports() { return g_live; }

// calloc zeroes driver, next, the counts and the reserved fields before the slots are filled. On
// failure the fallback is reset on every call and shared by every caller that hits it.
SerialPort* new_port_object() {
    auto* p = static_cast<SerialPort*>(std::calloc(1, sizeof(SerialPort)));
    if (!p) {
        g_fallback.driver = nullptr;
        g_fallback.port_index = -1;
        g_fallback.driver_code = -1;
        g_fallback.status = kErrNoMemory;
        install_default_slots(&g_fallback);
        // Linking it only once keeps a second failure from making the fallback's next point at
        // itself.
        if (!g_fallback_listed) {
            g_fallback_listed = true;
            link_at_head(&g_fallback);
        }
        return &g_fallback;
    }
    install_default_slots(p);
    link_at_head(p);
    return p;
}

void release_port_object(SerialPort* p) {
    // Walks through a pointer to each link so the head and inner nodes unlink the same way; an
    // object not on the list only has next cleared.
    for (SerialPort** at = &g_live; *at; at = &(*at)->next) {
        if (*at == p) {
            *at = p->next;
            break;
        }
    }
    p->next = nullptr;
    // The fallback is static storage, so it is only marked unlisted and may be linked again by a
    // later failure.
    if (p == &g_fallback) {
        g_fallback_listed = false;
        return;
    }
    std::free(p);
}

void set_idle_hook(IdleHook hook) { g_hook = hook; }

IdleHook idle_hook() { return g_hook ? g_hook : services().idle; }

// A negative hook result is stored in the port's status as well as returned, so callers can simply
// pass it up.
static int run_idle(SerialPort* p) {
    const int r = idle_hook()(p);
    if (r < 0) p->status = r;
    return r;
}

SerialPort* open_port(int index, long baud, int parity, int data_bits, int stop_bits) {
    SerialPort* p = new_port_object();
    if (is_fallback(p)) return p;
    // The driver reports failure only through the object's status; the object is returned either
    // way and stays on the live list.
    services().open_driver(p, index, baud, parity, data_bits, stop_bits);
    trace_port(p);
    return p;
}

int read_byte_timed(SerialPort* p, int ms) {
    // An ms of -1 waits without limit; the deadline is computed but never checked.
    const std::uint32_t deadline = tick_ms() + static_cast<std::uint32_t>(ms);
    for (;;) {
        const int used = p->ops.rx_used(p);
        if (used > 0) break;
        // A port that fails (a cable pulled) ends the wait at once instead of
        // looking like silence until the time is up.
        if (used < 0) return used;
        const int r = run_idle(p);
        if (r < 0) return r;
        // The hook runs before the time check, so even ms 0 polls rx_used and idles once before
        // returning kErrNothing.
        if (ms != -1 && expired(deadline)) return kErrNothing;
    }
    return p->ops.read_byte(p);
}

int write_block(SerialPort* p, const void* data, unsigned length, int ms) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    unsigned total = 0;
    // Status is cleared before each put_block so the driver's result is seen fresh, then set to
    // put_block's error or back to this saved value.
    const std::int32_t remembered = p->status;
    const std::uint32_t deadline = tick_ms() + static_cast<std::uint32_t>(ms);
    for (;;) {
        p->status = kOk;
        const int r = p->ops.put_block(p, bytes, length - total);
        p->status = r < 0 ? r : remembered;
        // The driver's count is clamped to what was asked: with length 10, 4 already sent and a
        // count of 9, only 6 are taken and total becomes 10.
        const unsigned moved = p->count > length - total ? length - total : p->count;
        total += moved;
        bytes += moved;
        // After each call, count holds the running total for the whole block, not the last chunk.
        p->count = total;
        if (r == kErrNotAllSent) {
            if (ms != -1 && expired(deadline)) return kErrNotAllSent;
        } else if (r < 0) {
            return r;
        }
        // Completion is judged by total, so a put_block that returns kOk but moves fewer bytes is
        // called again after idling.
        if (total >= length) return kOk;
        const int h = run_idle(p);
        if (h < 0) return h;
    }
}

// A terminator of 0..255 is sent as one byte, -2 sends CR then LF, and -1 sends nothing; anything
// else is rejected before any byte goes out.
int write_text(SerialPort* p, const char* text, int terminator) {
    p->count = 0;
    if (terminator < -2 || terminator > 255) {
        p->status = kErrBadArgument;
        return kErrBadArgument;
    }
    p->ops.put_block(p, text, static_cast<unsigned>(std::strlen(text)));
    // Judged by status, not put_block's return, so a failure the driver recorded there keeps the
    // terminator from being sent.
    if (p->status < 0) return p->status;
    if (terminator >= 0) {
        p->ops.write_byte(p, terminator);
    } else if (terminator == -2) {
        p->ops.write_byte(p, 0x0D);
        p->ops.write_byte(p, 0x0A);
    }
    return p->status;
}

// Reads 64-byte chunks until get_block moves nothing; kErrNothing counts as an empty read, and any
// other error is returned.
int drain_input(SerialPort* p) {
    unsigned char scratch[64];
    for (;;) {
        const int r = p->ops.get_block(p, scratch, sizeof scratch);
        if (r != kOk && r != kErrNothing) return r;
        if (p->count == 0) return kOk;
    }
}

// With ms 0 or -1 the deadline is already reached and kOk comes back without idling; otherwise it
// idles until the deadline unless the hook fails.
int idle_wait(SerialPort* p, int ms) {
    const std::uint32_t deadline = tick_ms() + static_cast<std::uint32_t>(ms);
    while (!expired(deadline)) {
        const int r = run_idle(p);
        if (r < 0) return r;
    }
    return kOk;
}

// Spins without calling the idle hook; the unsigned subtraction keeps elapsed time right across a
// tick wrap.
void busy_wait_ms(double ms) {
    const std::uint32_t start = tick_ms();
    while (static_cast<double>(tick_ms() - start) < ms) {
    }
}

// Returns 1 on success and 0 otherwise, and a code outside 0..4 returns 0 before the line is
// touched. Up to ten attempts toggle DTR and RTS around a break, write 0xF0 and accept 0xF4 or
// 0xF5 within 10 ms. After that, the row for the code is written and the line is switched to its
// speed.
int program_dongle(SerialPort* p, int code) {
    if (code < 0 || code > 4) return 0;
    bool found = false;
    p->ops.set_line(p, 9600, 'N', 8, 1);
    for (int attempt = 0; attempt < 10 && !found; ++attempt) {
        p->ops.set_dtr(p, 1);
        p->ops.set_rts(p, 1);
        busy_wait_ms(50);
        p->ops.set_rts(p, 0);
        p->ops.send_break(p, 50);
        p->ops.set_rts(p, 1);
        busy_wait_ms(50);
        p->ops.set_dtr(p, 0);
        p->ops.write_byte(p, 0xF0);
        const int answer = read_byte_timed(p, 10);
        found = answer == 0xF4 || answer == 0xF5;
    }
    if (!found) return 0;
    for (unsigned char b : kDongleRows[code]) p->ops.write_byte(p, b);
    busy_wait_ms(50);
    p->ops.set_dtr(p, 1);
    p->ops.set_line(p, kDongleSpeeds[code], 'N', 8, 1);
    return 1;
}

}  // namespace dl
