/*
 * Opens a serial device for the flasher and wraps its descriptor in a SerialLink, which polls for
 * reads and writes with timeouts and can change the line speed. openSerialLink works in order:
 * open non-blocking, take an exclusive flock, check with tcgetattr that the device is a terminal,
 * set raw 8N1 at 38400 bit/s, raise DTR and RTS, then flush both queues. Each step that fails
 * closes the descriptor and leaves the reason in error. The link owns the descriptor from then on.
 * deviceOfPort maps a port number to a device path.
 */
#include "cli/serial_link_posix.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace melodies::cli {

namespace {

// Only the listed rates are known; any other gives B0, which setSpeed treats as a refusal.
speed_t speedCode(std::uint32_t baud) {
    switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
    }
}

class SerialLink : public flasher::Link {
public:
    explicit SerialLink(int fd) : fd_(fd) {}
    // Releases the TIOCEXCL hold before closing; closing also drops the flock taken at open.
    ~SerialLink() override {
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);  // the lock goes with the descriptor
    }
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // Waits up to waitMs for input and returns 0 when nothing came in time or the wait was
    // interrupted, -1 on an error on the descriptor, else the byte count.
    int read(std::uint8_t* buffer, std::size_t max, unsigned waitMs) override {
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(waitMs));
        if (ready < 0) return errno == EINTR ? 0 : -1;
        if (ready == 0) return 0;
        if (p.revents & (POLLERR | POLLNVAL)) return -1;
        const ssize_t n = ::read(fd_, buffer, max);
        if (n > 0) return static_cast<int>(n);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
        return -1;  // the far end went away (a pulled cable, the phone's side closed)
    }
    // Loops until every byte is out. When the output is full it polls for room a second at a time
    // and gives up once five polls find none, about five seconds without progress. Any other write
    // error fails at once.
    bool write(const std::uint8_t* data, std::size_t size) override {
        std::size_t done = 0;
        int idle = 0;
        while (done < size) {
            const ssize_t n = ::write(fd_, data + done, size - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                idle = 0;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
            // The output is full: wait for room, a bounded while.
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0 && ++idle >= 5) return false;
        }
        return true;
    }
    // tcdrain lets bytes already queued leave at the old speed before both directions switch to
    // the new one.
    bool setSpeed(std::uint32_t baud) override {
        const speed_t code = speedCode(baud);
        termios t{};
        if (code == B0 || ::tcgetattr(fd_, &t) != 0) return false;
        ::tcdrain(fd_);
        ::cfsetispeed(&t, code);
        ::cfsetospeed(&t, code);
        return ::tcsetattr(fd_, TCSANOW, &t) == 0;
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<flasher::Link> openSerialLink(const std::string& device, std::string& error) {
    // O_NONBLOCK keeps open from waiting on the modem lines and makes later reads and writes
    // return at once, which is why SerialLink polls.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + device + ": " + std::strerror(errno);
        return nullptr;
    }
    // EWOULDBLOCK means another process already holds the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? device + " is in use by another program" : device + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        error = device + " is not a serial port: " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    ::ioctl(fd, TIOCEXCL);  // further opens fail (root's excepted; the lock covers those that ask)
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // cfmakeraw gives 8 data bits; clearing CSTOPB and PARENB leaves one stop bit and no parity,
    // clearing CRTSCTS and IXON/IXOFF drops flow control, and CLOCAL makes the modem lines not
    // matter.
    t.c_cflag &= ~(CRTSCTS | CSTOPB | PARENB);
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With VMIN and VTIME at 0, read returns at once with whatever is there; the waiting is done
    // by poll.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, B38400);
    ::cfsetospeed(&t, B38400);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        error = device + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    // After DTR and RTS are raised, any stale bytes in both directions are discarded before the
    // link is handed out.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &lines);  // a pseudo-terminal has none: ignored
    ::tcflush(fd, TCIOFLUSH);
    return std::make_unique<SerialLink>(fd);
}

// E.g. port 3 uses $DOWNLOAD_COM3 when it is set and not empty, else /dev/ttyUSB2.
std::string deviceOfPort(int port) {
    const std::string name = "DOWNLOAD_COM" + std::to_string(port);
    if (const char* value = std::getenv(name.c_str()); value && *value) return value;
    return "/dev/ttyUSB" + std::to_string(port - 1);
}

}  // namespace melodies::cli
