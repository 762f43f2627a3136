// A host's end of the simulated phone's line for tests and benchmarks: opens
// the phone's link with termios as a serial port, and reads and writes with
// bounded waits. The tests start the phonesim program with PhoneProcess
// (phone_process.hpp); the benchmark gets its phone from phonerun.py.
#pragma once

#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace phonesim::test {

inline long long nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

class Host {
public:
    explicit Host(const std::string& path) {
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY);
        if (fd_ < 0) return;
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        tcsetattr(fd_, TCSANOW, &t);
        speed(B38400);
    }
    ~Host() {
        if (fd_ >= 0) close(fd_);
    }
    // One owner of the line: moved, never copied.
    Host(Host&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Host& operator=(Host&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) close(fd_);
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    bool ok() const { return fd_ >= 0; }
    void speed(speed_t s) {
        termios t{};
        tcgetattr(fd_, &t);
        cfsetispeed(&t, s);
        cfsetospeed(&t, s);
        tcsetattr(fd_, TCSANOW, &t);
    }
    bool write(const std::string& s) { return ::write(fd_, s.data(), s.size()) == ssize_t(s.size()); }
    // Reads until `end` has come (or 5 s pass); returns all read.
    std::string until(const std::string& end, int ms = 5000) {
        std::string got;
        const long long deadline = nowMs() + ms;
        char c;
        while (nowMs() < deadline) {
            const ssize_t n = ::read(fd_, &c, 1);
            if (n == 1) {
                got.push_back(c);
                if (got.size() >= end.size() && got.compare(got.size() - end.size(), end.size(), end) == 0)
                    return got;
            } else {
                usleep(1000);
            }
        }
        return got + "<timeout>";
    }
    void drain() { tcflush(fd_, TCIFLUSH); }

private:
    int fd_ = -1;
};

}  // namespace phonesim::test
