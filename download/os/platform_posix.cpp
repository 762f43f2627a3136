// POSIX side of download/os: the services the portable core runs on (tick
// count, idle pause, stop key, loader folders, with serial_posix.cpp's
// driver) and the console. Beneath the core, which never links back here.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "core/console.hpp"
#include "os/os_services.hpp"
#include "serial_posix.hpp"

namespace dl {

const char* const kSystemLoaderDirectories[3] = {"./", "/usr/local/share/c100/", "/usr/share/c100/"};

std::uint32_t system_tick_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

// No window messages to dispatch here: the hook sleeps until the line has
// input or a millisecond has passed, so waiting costs no processor time and
// a reply is seen as soon as it arrives.
int system_idle(SerialPort* port) {
    const int fd = posix_port_fd(port);
    if (fd >= 0) {
        pollfd pf{fd, POLLIN, 0};
        if (poll(&pf, 1, 1) == 0) return 0;
    }
    // Input already pending (or no line to watch): a short pause instead of
    // a spin while the caller waits for something else.
    timespec pause{0, 200000};
    nanosleep(&pause, nullptr);
    return 0;
}

namespace {

volatile sig_atomic_t g_interrupted = 0;

void on_interrupt(int) { g_interrupted = 1; }

}  // namespace

void catch_system_interrupt() {
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

bool system_interrupt_requested() { return g_interrupted != 0; }

namespace {

class PosixConsole final : public StdoutConsole {
public:
    int poll_key() override {
        pollfd pf{STDIN_FILENO, POLLIN, 0};
        if (poll(&pf, 1, 0) <= 0 || !(pf.revents & POLLIN)) return -1;
        unsigned char c = 0;
        if (read(STDIN_FILENO, &c, 1) != 1) return -1;
        return c;
    }

    bool read_line(std::string& line) override {
        line.clear();
        for (;;) {
            char c = 0;
            const ssize_t n = read(STDIN_FILENO, &c, 1);
            if (n <= 0) return !line.empty();
            if (c == '\n') return true;
            if (c != '\r') line += c;
        }
    }

    // A key is seen as it is pressed, without waiting for Enter.
    void begin_key_poll() override {
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios raw = saved_;
        raw.c_lflag &= ~(ICANON | ECHO);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) raw_ = true;
    }

    void end_key_poll() override {
        if (raw_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
        raw_ = false;
    }

private:
    termios saved_{};
    bool raw_ = false;
};

}  // namespace

Console& system_console() {
    static PosixConsole console;
    return console;
}

}  // namespace dl
