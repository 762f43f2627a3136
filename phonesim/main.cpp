// phonesim: the simulated phone on a pseudo-terminal. The protocol lives in
// Phone; this file owns the terminal, the flash file, the clock, the
// transcript and the report.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "options.hpp"
#include "phone.hpp"
#include "replay.hpp"
#include "report.hpp"
#include "transcript.hpp"

using namespace phonesim;

namespace {

volatile sig_atomic_t gStop = 0;
volatile sig_atomic_t gReplug = 0;

void onStop(int) { gStop = 1; }
void onReplug(int) { gReplug = 1; }

Micros monotonicMicros() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return Micros(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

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

// The bit rate the host has set on its side of the terminal.
std::uint32_t hostRate(int slave) {
    termios t{};
    if (tcgetattr(slave, &t) != 0) return 0;
    return rateOf(cfgetospeed(&t));
}

// Whether the host's port frames bytes as the phone does: 8 data bits, no parity.
bool hostFrameOk(int slave) {
    termios t{};
    if (tcgetattr(slave, &t) != 0) return true;
    return (t.c_cflag & CSIZE) == CS8 && (t.c_cflag & PARENB) == 0;
}

class Transcript {
public:
    bool open(const std::string& path) {
        f_ = std::fopen(path.c_str(), "w");
        if (!f_) return false;
        const std::time_t now = std::time(nullptr);
        char when[64];
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
        std::fprintf(f_, "phonesim transcript, started %s\n"
                         "time in seconds since start; H>P host to phone, P>H phone to host, == event\n\n", when);
        return true;
    }
    void line(Micros t, const char* dir, const std::string& text) {
        if (!f_) return;
        std::fprintf(f_, "%11.6f  %s  %s\n", double(t) / 1e6, dir, text.c_str());
    }
    void flush() {
        if (f_) std::fflush(f_);
    }
    ~Transcript() {
        if (f_) std::fclose(f_);
    }

private:
    std::FILE* f_ = nullptr;
};

bool writeFileText(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// Writes a whole chunk to the master; waits (bounded) while the host's
// input queue is full.
bool writeAll(int master, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    const Micros deadline = monotonicMicros() + 2'000'000;
    while (done < bytes.size()) {
        const ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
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

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    std::string error;
    if (!parseOptions(std::vector<std::string>(argv + 1, argv + argc), opt, error)) {
        std::fprintf(stderr, "phonesim: %s\n", error.c_str());
        return 2;
    }
    if (opt.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!opt.replay.empty()) return runReplay(opt.replay, opt.link, opt.quiet);

    // ---- flash file
    int flashFd = open(opt.flash.c_str(), O_RDWR);
    if (flashFd < 0 && errno == ENOENT && opt.createFlash) {
        flashFd = open(opt.flash.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
        if (flashFd >= 0) {
            std::vector<std::uint8_t> erased(kFlashSize, 0xFF);
            if (write(flashFd, erased.data(), erased.size()) != ssize_t(erased.size())) {
                std::fprintf(stderr, "phonesim: cannot write %s: %s\n", opt.flash.c_str(), std::strerror(errno));
                return 1;
            }
        }
    }
    if (flashFd < 0) {
        std::fprintf(stderr, "phonesim: cannot open flash image %s: %s%s\n", opt.flash.c_str(),
                     std::strerror(errno), errno == ENOENT ? " (--create-flash makes an erased one)" : "");
        return 1;
    }
    struct stat st{};
    if (fstat(flashFd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != off_t(kFlashSize)) {
        std::fprintf(stderr, "phonesim: flash image %s must be a file of exactly 16777216 bytes (it has %lld)\n",
                     opt.flash.c_str(), static_cast<long long>(st.st_size));
        return 1;
    }
    void* map = mmap(nullptr, kFlashSize, PROT_READ | PROT_WRITE, MAP_SHARED, flashFd, 0);
    if (map == MAP_FAILED) {
        std::fprintf(stderr, "phonesim: cannot map %s: %s\n", opt.flash.c_str(), std::strerror(errno));
        return 1;
    }
    NorFlash flash(std::span<std::uint8_t>(static_cast<std::uint8_t*>(map), kFlashSize));

    // ---- pseudo-terminal
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fprintf(stderr, "phonesim: no pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    const std::string slaveName = ptsname(master);
    // Holding the slave open keeps the master usable while no host has the
    // port open.
    const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    if (slave < 0 || tcgetattr(slave, &tio) != 0) {
        std::fprintf(stderr, "phonesim: cannot open %s: %s\n", slaveName.c_str(), std::strerror(errno));
        return 1;
    }
    cfmakeraw(&tio);
    cfsetispeed(&tio, B38400);
    cfsetospeed(&tio, B38400);
    tcsetattr(slave, TCSANOW, &tio);

    struct stat lst{};
    if (lstat(opt.link.c_str(), &lst) == 0) {
        if (!S_ISLNK(lst.st_mode)) {
            std::fprintf(stderr, "phonesim: %s exists and is not a symbolic link; not replacing it\n",
                         opt.link.c_str());
            return 1;
        }
        unlink(opt.link.c_str());
    }
    if (symlink(slaveName.c_str(), opt.link.c_str()) != 0) {
        std::fprintf(stderr, "phonesim: cannot link %s: %s\n", opt.link.c_str(), std::strerror(errno));
        return 1;
    }

    struct sigaction sa{};
    sa.sa_handler = onStop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sa.sa_handler = onReplug;
    sigaction(SIGUSR1, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    Transcript transcript;
    if (!opt.transcript.empty() && !transcript.open(opt.transcript)) {
        std::fprintf(stderr, "phonesim: cannot write transcript %s: %s\n", opt.transcript.c_str(),
                     std::strerror(errno));
        unlink(opt.link.c_str());
        return 1;
    }
    const stock::FirmwareProfile* forced =
        opt.firmware.empty() ? nullptr : stock::profileByVersion(opt.firmware);

    const Micros t0 = monotonicMicros();
    Phone phone(flash, opt.phone, 0);
    phone.onNote = [&](Micros t, const std::string& text) {
        transcript.line(t, "==", text);
        if (!opt.quiet) std::fprintf(stderr, "phonesim %10.6f  %s\n", double(t) / 1e6, text.c_str());
    };
    auto writeReport = [&] {
        if (opt.report.empty()) return;
        if (!writeFileText(opt.report, makeReport(flash, forced, phone.stats())))
            std::fprintf(stderr, "phonesim: cannot write report %s: %s\n", opt.report.c_str(),
                         std::strerror(errno));
    };
    std::fprintf(stderr, "phonesim: phone on %s (%s), flash %s%s\n", opt.link.c_str(), slaveName.c_str(),
                 opt.flash.c_str(), opt.phone.timing ? ", line timing on" : "");

    std::uint32_t lastRate = hostRate(slave);
    std::uint32_t warnedPair = 0;
    Phone::Phase lastPhase = phone.phase();
    std::vector<std::uint8_t> buf(8192);
    while (!gStop) {
        Micros now = monotonicMicros() - t0;
        if (gReplug) {
            gReplug = 0;
            phone.replug(now);
        }
        Micros wait = 50'000;
        if (auto next = phone.nextEvent()) wait = std::clamp<Micros>(*next - now, 0, 50'000);
        pollfd pfd{master, POLLIN, 0};
        const timespec ts{time_t(wait / 1'000'000), long(wait % 1'000'000) * 1000};
        ppoll(&pfd, 1, &ts, nullptr);
        now = monotonicMicros() - t0;
        for (;;) {
            const ssize_t n = read(master, buf.data(), buf.size());
            if (n <= 0) break;
            // The host's rate around this moment: before and after the read.
            const std::uint32_t rateNow = hostRate(slave);
            const std::uint32_t rates[2] = {lastRate, rateNow};
            std::span<const std::uint32_t> known(rates, 2);
            if (lastRate == 0 || rateNow == 0) known = {};
            const std::span<const std::uint8_t> bytes(buf.data(), std::size_t(n));
            transcript.line(now, "H>P", describeBytes(bytes));
            phone.receive(bytes, now, known, hostFrameOk(slave));
            lastRate = rateNow;
        }
        lastRate = hostRate(slave);
        phone.advance(now);
        for (OutChunk& c : phone.takeOutput(now)) {
            if (c.announce) {
                int queued = 0;
                if (ioctl(slave, FIONREAD, &queued) == 0 && queued >= 16) continue;  // nobody listens
            } else if (lastRate != 0 && lastRate != c.rate && warnedPair != (lastRate ^ (c.rate << 1))) {
                warnedPair = lastRate ^ (c.rate << 1);
                transcript.line(now, "==", "phone sends at " + std::to_string(c.rate) +
                                               " bit/s while the host port is at " + std::to_string(lastRate));
            }
            transcript.line(now, "P>H", describeBytes(c.bytes));
            if (!writeAll(master, c.bytes)) transcript.line(now, "==", "host does not read: output lost");
        }
        if (phone.phase() != lastPhase) {
            if (lastPhase == Phone::Phase::Ended) writeReport();
            lastPhase = phone.phase();
        }
        if (phone.idle()) transcript.flush();
    }

    std::fprintf(stderr, "phonesim: stopping\n");
    transcript.flush();
    msync(map, kFlashSize, MS_SYNC);
    writeReport();
    unlink(opt.link.c_str());
    munmap(map, kFlashSize);
    close(flashFd);
    close(slave);
    close(master);
    return 0;
}
