// A host's end of the simulated phone's line for tests and benchmarks:
// starts the phonesim program, opens its link with termios as a serial
// port, and reads and writes with bounded waits.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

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

class PhoneProcess {
public:
    PhoneProcess(const std::string& program, const std::string& dir, std::vector<std::string> extra = {}) {
        link = dir + "/com";
        flash = dir + "/flash.bin";
        report = dir + "/report.txt";
        transcript = dir + "/transcript.txt";
        std::vector<std::string> args = {program, "--link", link, "--flash", flash, "--create-flash",
                                         "--report", report, "--transcript", transcript, "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = fork();
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        for (int i = 0; i < 200 && access(link.c_str(), F_OK) != 0; ++i) usleep(20000);
    }
    int stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~PhoneProcess() { stop(); }
    void signal(int sig) const {
        if (pid_ > 0) kill(pid_, sig);
    }
    std::string link, flash, report, transcript;

private:
    pid_t pid_ = -1;
};


}  // namespace phonesim::test
