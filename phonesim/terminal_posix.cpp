/*
 * Provides the POSIX side of the simulated line: a monotonic microsecond clock, stop-signal
 * handlers, and a pseudo-terminal. The phone reads and writes its master, while the host opens the
 * slave device through a symbolic link. The slave stays open for the object's life and is where
 * the settings the host last chose are read: its speed, its framing and the bytes still waiting
 * for it. The other members assume open has succeeded, and the destructor removes the link before
 * closing both ends.
 */
#include "terminal_posix.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace phonesim {

namespace {

// Maps a termios speed constant to bits per second; B0 and any unlisted speed give 0, which
// hostRate passes on as unknown.
std::uint32_t rateOf(speed_t s) {
    switch (s) {
        case B1200: return 1200;
        case B2400: return 2400;
        case B4800: return 4800;
        case B9600: return 9600;
        case B19200: return 19200;
        case B38400: return 38400;
        case B57600: return 57600;
        case B115200: return 115200;
        case B230400: return 230400;
        case B460800: return 460800;
        case B921600: return 921600;
        default: return 0;
    }
}

}  // namespace

std::int64_t monotonicMicros() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

// sa_flags stays zero, so without SA_RESTART a blocking call interrupted by one of these signals
// returns with EINTR.
void catchStopSignals(void (*onStop)(int)) {
    struct sigaction sa{};
    sa.sa_handler = onStop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

PseudoTerminal::~PseudoTerminal() {
    if (!link_.empty()) unlink(link_.c_str());
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
}

bool PseudoTerminal::open(const std::string& link, speed_t speed, std::string& error) {
    // With a non-blocking master, reads return at once when nothing is queued, and writes fail
    // with EAGAIN while the host's side is full, which writeAll waits out.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = std::string("no pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    device_ = ptsname(master_);
    // Holding the slave open keeps the master usable while no host has the
    // port open.
    slave_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    if (slave_ < 0 || tcgetattr(slave_, &tio) != 0) {
        error = "cannot open " + device_ + ": " + std::strerror(errno);
        return false;
    }
    cfmakeraw(&tio);
    if (speed != B0) {
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
    }
    tcsetattr(slave_, TCSANOW, &tio);
    struct stat lst{};
    // lstat examines the link itself rather than its target, so only an existing symbolic link is
    // ever removed here.
    if (lstat(link.c_str(), &lst) == 0) {
        if (!S_ISLNK(lst.st_mode)) {
            error = link + " exists and is not a symbolic link; not replacing it";
            return false;
        }
        unlink(link.c_str());
    }
    if (symlink(device_.c_str(), link.c_str()) != 0) {
        error = "cannot link " + link + ": " + std::strerror(errno);
        return false;
    }
    // link_ is set only after symlink succeeds, so the destructor never unlinks a path this object
    // did not create.
    link_ = link;
    return true;
}

bool PseudoTerminal::waitInput(std::int64_t us) const {
    pollfd pfd{master_, POLLIN, 0};
    const timespec ts{time_t(us / 1'000'000), long(us % 1'000'000) * 1000};
    return ppoll(&pfd, 1, &ts, nullptr) > 0;
}

long PseudoTerminal::readSome(std::uint8_t* into, std::size_t size) const { return ::read(master_, into, size); }

bool PseudoTerminal::writeAll(const std::vector<std::uint8_t>& bytes) const {
    std::size_t done = 0;
    const std::int64_t deadline = monotonicMicros() + 2'000'000;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (monotonicMicros() > deadline) return false;
        usleep(1000);
    }
    return true;
}

int PseudoTerminal::unread() const {
    int queued = 0;
    return ioctl(slave_, FIONREAD, &queued) == 0 ? queued : 0;
}

std::uint32_t PseudoTerminal::hostRate() const {
    termios t{};
    if (tcgetattr(slave_, &t) != 0) return 0;
    return rateOf(cfgetospeed(&t));
}

bool PseudoTerminal::hostFrameOk() const {
    termios t{};
    if (tcgetattr(slave_, &t) != 0) return true;
    return (t.c_cflag & CSIZE) == CS8 && (t.c_cflag & PARENB) == 0;
}

}  // namespace phonesim
