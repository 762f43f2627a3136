/*
 * Replays a script as the phone's side of a serial line and stands in for the system services
 * while fuzzing. script_line installs the services table, empties the shared line and splits the
 * script into replies. open_line then points the port's operations at that line and puts the first
 * reply in the receive queue. Each non-empty write by the tool moves the next reply into the
 * queue, and reads drain it through hand_over. The line, the clock and the loader folder are
 * file-level state, so script_line must run before the port opens, and one run uses them at a
 * time.
 */
#include "scripted_line.hpp"

#include <algorithm>
#include <deque>

#include "core/services.hpp"
#include "core/serial_port.hpp"
#include "tests/scripted_io.hpp"

namespace dlfuzz {
namespace {

// rx holds bytes the tool can read now; replies waits behind it, with next as the index of the
// first reply not yet released; tx collects what the tool wrote.
struct Line {
    std::deque<unsigned char> rx;
    std::vector<std::string> replies;
    std::size_t next = 0;
    std::string tx;
};

Line g_line;
// script_line does not reset this, so the virtual clock keeps counting from one run to the next.
std::uint32_t g_now = 0;
char g_folder[512] = "./";

// Once every reply has been released, further writes add nothing, and the tool's reads find the
// queue empty.
void release_next() {
    if (g_line.next < g_line.replies.size()) {
        const std::string& r = g_line.replies[g_line.next++];
        g_line.rx.insert(g_line.rx.end(), r.begin(), r.end());
    }
}

int l_rx_used(dl::SerialPort*) { return static_cast<int>(g_line.rx.size()); }

int l_get_block(dl::SerialPort* p, void* buffer, unsigned length) {
    return dltest::hand_over(g_line.rx, p, buffer, length);
}

int l_put_block(dl::SerialPort* p, const void* data, unsigned length) {
    // The tool's output is kept only as far as a test would look at it.
    if (g_line.tx.size() < 65536) g_line.tx.append(static_cast<const char*>(data), length);
    // Every byte counts as sent at once, even those not kept in tx.
    p->count = length;
    // A zero-length write releases nothing, so only real output advances the script.
    if (length > 0) release_next();
    return dl::kOk;
}

int l_set_line(dl::SerialPort* p, long, int, int, int) { return p->status; }
int l_set_flag(dl::SerialPort*, int) { return 0; }
int l_close(dl::SerialPort* p) {
    dl::release_port_object(p);
    return 0;
}

// Every look at the clock moves it on by 10 ms: a wait of seconds ends after
// some hundreds of polls.
std::uint32_t tick_ms() { return g_now += 10; }

// The speed, parity and framing are ignored: the script sees bytes, not a line.
void open_line(dl::SerialPort* p, int index, long, int, int, int) {
    p->port_index = index;
    p->driver = &g_line;
    p->driver_code = 99;
    p->ops.rx_used = l_rx_used;
    p->ops.get_block = l_get_block;
    p->ops.read_byte = dl::read_byte_via<l_get_block>;
    p->ops.put_block = l_put_block;
    p->ops.write_byte = dl::write_byte_via<l_put_block>;
    p->ops.set_line = l_set_line;
    p->ops.set_dtr = l_set_flag;
    p->ops.set_rts = l_set_flag;
    p->ops.send_break = l_set_flag;
    p->ops.close_port = l_close;
    // The first reply is on the line before the tool writes anything.
    release_next();
}

int no_pause(dl::SerialPort*) { return 0; }
void no_stop_key() {}
bool never_stopped() { return false; }

// All three loader folders point at the one buffer, so set_loader_folder changes each of them.
const char* const kFolders[3] = {g_folder, g_folder, g_folder};

}  // namespace

void script_line(std::string_view script) {
    dl::use_services({tick_ms, open_line, no_pause, no_stop_key, never_stopped, kFolders});
    g_line = Line{};
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = script.find(kReplySeparator, start);
        // With "a|b", the first pass finds '|' at 1 and takes "a"; the second passes npos as the
        // length and takes "b". A script with no bar gives one reply, and a trailing bar gives a
        // last, empty reply.
        g_line.replies.emplace_back(script.substr(start, bar == std::string_view::npos ? bar : bar - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
}

void set_loader_folder(const std::string& folder) {
    // Anything longer than 511 characters is cut, which leaves room for the terminator.
    folder.copy(g_folder, sizeof g_folder - 1);
    g_folder[std::min(folder.size(), sizeof g_folder - 1)] = '\0';
}

const std::string& written() { return g_line.tx; }

}  // namespace dlfuzz
