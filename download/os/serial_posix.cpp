// The termios serial driver. Ports are opened the careful way: no
// controlling terminal, non-blocking, closed on exec, and locked so that two
// programs cannot talk to one phone. Pseudo-terminals (the simulated phone)
// have no modem lines; the calls for them are tolerated when they fail.
#include "serial_posix.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "os/os_services.hpp"
#include "core/serial_port.hpp"

namespace dl {

namespace {

// Driver record behind SerialPort::driver. The setters edit tio in memory and then push it whole,
// and the fields beside it are kept for dump_port; fd is -1 until the open succeeds.
struct PosixPort {
    unsigned rx_size = kDefaultRxBuffer;
    unsigned tx_size = kDefaultTxBuffer;
    termios tio{};
    long baud = 0;
    int parity = 'N';
    int data_bits = 8;
    int stop_bits = 1;
    unsigned line_errors = 0;
    int fd = -1;
};

// Valid only while driver holds a PosixPort, that is, after serial_driver_open succeeded and
// before close.
PosixPort* rec(SerialPort* p) { return static_cast<PosixPort*>(p->driver); }

// A missing device maps to kErrNoPort; a permission problem, a busy device or a held lock (flock
// with LOCK_NB fails with EWOULDBLOCK) maps to kErrAccess; anything else maps to kErrSystem.
int map_errno(int e) {
    switch (e) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV: return kErrNoPort;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK: return kErrAccess;
    default: return kErrSystem;
    }
}

int fail(SerialPort* p, int e) { return port_error(p, map_errno(e)); }

struct Rate {
    long bps;
    speed_t code;
};
// Only these speeds are accepted: 250000, for instance, matches none, and p_set_line then reports
// kErrSystem.
constexpr Rate kRates[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

int apply(SerialPort* p) {
    if (tcsetattr(rec(p)->fd, TCSANOW, &rec(p)->tio) != 0) return fail(p, errno);
    return kOk;
}

// Modem-line changes; a pseudo-terminal refuses them, which is fine.
void modem_line(SerialPort* p, int line, int on) {
    // The ioctl's result is not looked at.
    ioctl(rec(p)->fd, on ? TIOCMBIS : TIOCMBIC, &line);
}

// Bytes still in the kernel's output queue; a failed query reads as 0, so callers treat an unknown
// queue as empty.
int queued_output(SerialPort* p) {
    int n = 0;
    if (ioctl(rec(p)->fd, TIOCOUTQ, &n) != 0) return 0;
    return n;
}

int p_rx_used(SerialPort* p) {
    int n = 0;
    if (ioctl(rec(p)->fd, FIONREAD, &n) != 0) return fail(p, errno);
    if (n > 0) return n;
    // Nothing queued: tell an idle line from one whose other end is gone
    // (a cable pulled, the simulated phone ended).
    pollfd pf{rec(p)->fd, POLLIN, 0};
    // The poll does not wait. A hang-up or error flag on an empty line counts as a broken port,
    // not as silence.
    if (poll(&pf, 1, 0) > 0 && (pf.revents & (POLLHUP | POLLERR | POLLNVAL))) return port_error(p, kErrSystem);
    return 0;
}

int p_get_block(SerialPort* p, void* buffer, unsigned length) {
    // The count is cleared first, so every failing path reports zero bytes.
    p->count = 0;
    const int queued = p_rx_used(p);
    if (queued < 0) return queued;
    if (queued == 0) return kErrNothing;
    // The read asks for no more than is already queued.
    const unsigned want = length < static_cast<unsigned>(queued) ? length : static_cast<unsigned>(queued);
    const ssize_t got = read(rec(p)->fd, buffer, want);
    if (got < 0) {
        // EAGAIN or EINTR: nothing came this time, which is not an error.
        if (errno == EAGAIN || errno == EINTR) return kErrNothing;
        return fail(p, errno);
    }
    // A read of zero bytes means end of file, the far end gone.
    if (got == 0) return port_error(p, kErrSystem);
    p->count = static_cast<unsigned>(got);
    return kOk;
}

int p_put_block(SerialPort* p, const void* data, unsigned length) {
    const int used = queued_output(p);
    // The room is tx_size less what the kernel still holds: with tx_size 4096 and 4000 queued, a
    // 200-byte block sends at most 96. When the queue exceeds tx_size, the room is 0.
    const unsigned room = rec(p)->tx_size > static_cast<unsigned>(used) ? rec(p)->tx_size - used : 0;
    const unsigned n = length < room ? length : room;
    p->count = 0;
    if (n > 0) {
        const ssize_t w = write(rec(p)->fd, data, n);
        if (w < 0) {
            // A write that would block leaves count at 0, and put_block_result judges the
            // shortfall against length.
            if (errno != EAGAIN && errno != EINTR) return fail(p, errno);
        } else {
            p->count = static_cast<unsigned>(w);
        }
    }
    return put_block_result(p, length);
}

int p_close_port(SerialPort* p) {
    int result = kOk;
    if (PosixPort* r = rec(p)) {
        // Let what is queued go out (bounded: a dead line must not hold the
        // tool), then drop DTR and RTS as the port closes.
        for (int i = 0; i < 100 && queued_output(p) > 0; ++i) usleep(10000);
        modem_line(p, TIOCM_DTR, 0);
        modem_line(p, TIOCM_RTS, 0);
        // A close failure is returned, but the record is still freed and the pointer cleared, so
        // rec never reaches freed memory.
        if (close(r->fd) != 0) result = map_errno(errno);
        delete r;
        p->driver = nullptr;
    }
    // Runs even when no driver record is attached.
    release_port_object(p);
    return result;
}

int p_set_line(SerialPort* p, long baud, int parity, int data_bits, int stop_bits) {
    PosixPort* r = rec(p);
    // The requested values are stored before they are checked, so dump_port shows them even when
    // they are refused.
    r->baud = baud;
    r->data_bits = data_bits;
    bool rate_ok = false;
    for (const Rate& rate : kRates) {
        if (rate.bps == baud) {
            cfsetispeed(&r->tio, rate.code);
            cfsetospeed(&r->tio, rate.code);
            rate_ok = true;
        }
    }
    tcflag_t size = CS8;
    switch (data_bits) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    // Bad data bits clear rate_ok, so they are reported as kErrSystem, and only after the parity
    // and stop-bit checks.
    default: rate_ok = false;
    }
    r->tio.c_cflag = (r->tio.c_cflag & ~CSIZE) | size;
    tcflag_t parity_bits = 0;
    // Clearing bit 0x20 upper-cases a letter: 'e' (0x65) becomes 'E' (0x45). Mark and space use
    // CMSPAR.
    switch (parity & ~0x20) {
    case 'E': parity_bits = PARENB; break;
    case 'M': parity_bits = PARENB | PARODD | CMSPAR; break;
    case 'N': parity_bits = 0; break;
    case 'O': parity_bits = PARENB | PARODD; break;
    case 'S': parity_bits = PARENB | CMSPAR; break;
    // Returns before anything reaches the device; the size bits already changed in tio go out with
    // the next apply.
    default: return port_error(p, kErrParity);
    }
    if (stop_bits != 1 && stop_bits != 2) return port_error(p, kErrStopBits);
    r->parity = parity & ~0x20;
    r->stop_bits = stop_bits;
    r->tio.c_cflag = (r->tio.c_cflag & ~(PARENB | PARODD | CMSPAR | CSTOPB)) | parity_bits |
                     (stop_bits == 2 ? CSTOPB : 0);
    if (!rate_ok) return port_error(p, kErrSystem);
    // apply records its own failure through fail, and the status returned below carries it.
    apply(p);
    return p->status;
}

// Each flow-control setter edits tio and applies it at once.
int p_set_xon_xoff(SerialPort* p, int on) {
    if (on)
        rec(p)->tio.c_iflag |= IXON | IXOFF;
    else
        rec(p)->tio.c_iflag &= ~(IXON | IXOFF);
    return apply(p);
}

int p_set_rts_cts(SerialPort* p, int on) {
    if (on)
        rec(p)->tio.c_cflag |= CRTSCTS;
    else
        rec(p)->tio.c_cflag &= ~CRTSCTS;
    return apply(p);
}

int p_set_dtr(SerialPort* p, int on) {
    modem_line(p, TIOCM_DTR, on);
    return kOk;
}

int p_set_rts(SerialPort* p, int on) {
    modem_line(p, TIOCM_RTS, on);
    return kOk;
}

int p_tx_used(SerialPort* p) { return queued_output(p); }
// Negative when the kernel holds more than tx_size.
int p_tx_free(SerialPort* p) { return static_cast<int>(rec(p)->tx_size) - queued_output(p); }
int p_rx_free(SerialPort* p) {
    const int used = p_rx_used(p);
    // A negative code from p_rx_used passes through unchanged.
    return used < 0 ? used : static_cast<int>(rec(p)->rx_size) - used;
}

int p_clear_tx(SerialPort* p) {
    if (tcflush(rec(p)->fd, TCOFLUSH) != 0) return fail(p, errno);
    return kOk;
}

int p_modem_status(SerialPort* p) {
    int lines = 0;
    if (ioctl(rec(p)->fd, TIOCMGET, &lines) != 0) {
        // A pseudo-terminal has no modem lines: none is raised.
        if (errno == ENOTTY || errno == EINVAL) return 0;
        return fail(p, errno);
    }
    // Bit layout: CTS 0x10, DSR 0x20, RI 0x40, CD 0x80, as dump_port decodes it.
    return ((lines & TIOCM_CTS) ? 0x10 : 0) | ((lines & TIOCM_DSR) ? 0x20 : 0) | ((lines & TIOCM_RI) ? 0x40 : 0) |
           ((lines & TIOCM_CD) ? 0x80 : 0);
}

// Only bits 0x02 to 0x10 are reported; p_clear_line_status zeroes the lot.
int p_line_status(SerialPort* p) { return static_cast<int>(rec(p)->line_errors & 0x1E); }

int p_clear_line_status(SerialPort* p) {
    rec(p)->line_errors = 0;
    return kOk;
}

int p_send_break(SerialPort* p, int ms) {
    // The break is held for ms through idle_wait; the results of both ioctls are ignored.
    ioctl(rec(p)->fd, TIOCSBRK, 0);
    idle_wait(p, ms);
    ioctl(rec(p)->fd, TIOCCBRK, 0);
    return kOk;
}

int p_dump_port(SerialPort* p, PrintFn print) {
    if (!print) return kOk;
    PosixPort* r = rec(p);
    char line[160];
    print("");
    std::snprintf(line, sizeof line, "Port type:  POSIX termios  BaudRate: %-6ld  ByteSize: %1d  Parity: %c", r->baud,
                  r->data_bits, r->parity);
    print(line);
    std::snprintf(line, sizeof line, "StopBits: %1d  OutX: %1d  InX: %1d  RtsCts: %1d", r->stop_bits,
                  (r->tio.c_iflag & IXON) ? 1 : 0, (r->tio.c_iflag & IXOFF) ? 1 : 0,
                  (r->tio.c_cflag & CRTSCTS) ? 1 : 0);
    print(line);
    // A negative error code is shown as 0 bytes queued.
    const int rx = p_rx_used(p) < 0 ? 0 : p_rx_used(p);
    const int tx = queued_output(p);
    std::snprintf(line, sizeof line, "RX count/free: %5d/%-5d  TX count/free: %5d/%-5d", rx,
                  static_cast<int>(r->rx_size) - rx, tx, static_cast<int>(r->tx_size) - tx);
    print(line);
    const int m = p_modem_status(p);
    std::snprintf(line, sizeof line, "CTS/DSR/RI/CD: %d%d%d%d", (m >> 4) & 1, (m >> 5) & 1, (m >> 6) & 1,
                  (m >> 7) & 1);
    print(line);
    return kOk;
}

}  // namespace

// Index 0 reads DOWNLOAD_COM1 and, when it is unset or empty, falls back to /dev/ttyUSB0.
std::string posix_port_path(int index) {
    const std::string variable = "DOWNLOAD_COM" + std::to_string(index + 1);
    if (const char* set = std::getenv(variable.c_str()); set && *set) return set;
    return "/dev/ttyUSB" + std::to_string(index);
}

int posix_port_fd(const SerialPort* port) {
    // -1 for ports of other drivers and for closed ones; system_idle then skips its wait on the
    // line.
    if (!port || port->driver_code != kDriverPosix || !port->driver) return -1;
    return static_cast<const PosixPort*>(port->driver)->fd;
}

void serial_driver_open(SerialPort* p, int index, long baud, int parity, int data_bits, int stop_bits) {
    auto* r = new (std::nothrow) PosixPort{};
    if (!r) {
        p->status = kErrNoMemory;
        return;
    }
    p->port_index = index;
    p->status = kOk;
    const std::string path = posix_port_path(index);
    // Non-blocking, so reads and writes return at once and the core does its waiting in the idle
    // service.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fail(p, errno);
        delete r;
        return;
    }
    // The exclusive lock is taken without waiting: a second program gets EWOULDBLOCK, which maps
    // to kErrAccess.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || tcgetattr(fd, &r->tio) != 0) {
        fail(p, errno);
        close(fd);
        delete r;
        return;
    }
    r->fd = fd;
    p->driver = r;
    p->driver_code = kDriverPosix;
    // Raw mode: no echo, no line editing and no character translation, so bytes pass as they are.
    cfmakeraw(&r->tio);
    // CLOCAL ignores the modem lines for the line's state, and CREAD turns the receiver on.
    r->tio.c_cflag |= CLOCAL | CREAD;
    r->tio.c_cflag &= ~CRTSCTS;
    r->tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    r->tio.c_cc[VMIN] = 1;
    r->tio.c_cc[VTIME] = 0;
    modem_line(p, TIOCM_DTR, 1);
    modem_line(p, TIOCM_RTS, 1);

    SerialOps& o = p->ops;
    o.read_byte = read_byte_via<p_get_block>;
    o.write_byte = write_byte_via<p_put_block>;
    o.close_port = p_close_port;
    o.set_line = p_set_line;
    o.set_xon_xoff = p_set_xon_xoff;
    o.set_rts_cts = p_set_rts_cts;
    o.set_dtr = p_set_dtr;
    o.set_rts = p_set_rts;
    o.tx_free = p_tx_free;
    o.tx_used = p_tx_used;
    o.rx_free = p_rx_free;
    o.rx_used = p_rx_used;
    o.clear_tx = p_clear_tx;
    o.put_block = p_put_block;
    o.get_block = p_get_block;
    o.dump_port = p_dump_port;
    o.send_break = p_send_break;
    o.modem_status = p_modem_status;
    o.line_status = p_line_status;
    o.clear_line_status = p_clear_line_status;
    o.clear_status = clear_port_status;
    // Last step: its result is left in p->status, and tio reaches the device only when every
    // setting is valid.
    p_set_line(p, baud, parity, data_bits, stop_bits);
}

}  // namespace dl
