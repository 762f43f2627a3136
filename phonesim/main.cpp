// phonesim: the simulated phone on a pseudo-terminal. The protocol lives in
// Phone; this file owns the flash file, the clock, the loop that carries
// the bytes, the transcript and the report (the terminal: terminal_posix).
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "options.hpp"
#include "phone.hpp"
#include "replay.hpp"
#include "report.hpp"
#include "terminal_posix.hpp"
#include "transcript.hpp"

using namespace phonesim;

namespace {

// Written only by the two handlers below. Line::run reads both once per pass and clears g_replug
// after acting on it.
volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_replug = 0;

void onStop(int) { g_stop = 1; }
void onReplug(int) { g_replug = 1; }

// Replaces the file with the text. Success needs every byte written and a successful fclose,
// because buffered data can still fail to reach the file at close.
bool writeFileText(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// The flash image file, mapped into memory: the phone's flash, changed in
// place.
struct MappedFlash {
    int fd = -1;
    void* map = MAP_FAILED;
};

// Opens the flash file (creating it erased with --create-flash) and maps
// it. False when it cannot (said why on standard error).
bool mapFlash(const Options& opt, MappedFlash& out) {
    // An existing image is opened first. A new one is made only when the file is missing and
    // --create-flash is given, and O_EXCL keeps a file that appears in between from being
    // overwritten.
    int fd = open(opt.flash.c_str(), O_RDWR);
    if (fd < 0 && errno == ENOENT && opt.createFlash) {
        fd = open(opt.flash.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            // The new file gets 16 MiB of 0xFF, the erased state, so it passes the size check
            // below.
            std::vector<std::uint8_t> erased(kFlashSize, 0xFF);
            if (write(fd, erased.data(), erased.size()) != ssize_t(erased.size())) {
                std::fprintf(stderr, "phonesim: cannot write %s: %s\n", opt.flash.c_str(), std::strerror(errno));
                return false;
            }
        }
    }
    if (fd < 0) {
        std::fprintf(stderr, "phonesim: cannot open flash image %s: %s%s\n", opt.flash.c_str(),
                     std::strerror(errno), errno == ENOENT ? " (--create-flash makes an erased one)" : "");
        return false;
    }
    struct stat st{};
    // The mapping is exactly kFlashSize bytes, so a file of any other size, or one that is not a
    // regular file, is refused before mapping.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != off_t(kFlashSize)) {
        std::fprintf(stderr, "phonesim: flash image %s must be a file of exactly 16777216 bytes (it has %lld)\n",
                     opt.flash.c_str(), static_cast<long long>(st.st_size));
        return false;
    }
    out.fd = fd;
    // MAP_SHARED makes every erase and program done through NorFlash change the file itself; the
    // msync at exit flushes them.
    out.map = mmap(nullptr, kFlashSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (out.map == MAP_FAILED) {
        std::fprintf(stderr, "phonesim: cannot map %s: %s\n", opt.flash.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// Carries the bytes between the terminal and the phone until a stop signal,
// with the phone's clock at 0 at `start`; `sessionEnded` runs each time the
// phone leaves a session that the host ended.
class Line {
public:
    Line(PseudoTerminal& term, Phone& phone, Transcript& transcript, Micros start)
        : term_(term), phone_(phone), transcript_(transcript), start_(start), lastRate_(term.hostRate()) {}

    // Each pass waits for host input only until the phone's next event, and never longer than 50
    // ms, so signals are noticed. It then re-reads the clock, feeds input, advances the phone and
    // sends its output. Example: an event 12 ms away waits at most 12 ms, and with no event
    // pending the wait is 50 ms.
    void run(const std::function<void()>& sessionEnded) {
        Phone::Phase lastPhase = phone_.phase();
        while (!g_stop) {
            Micros now = monotonicMicros() - start_;
            if (g_replug) {
                g_replug = 0;
                phone_.replug(now);
            }
            Micros wait = 50'000;
            // An event that is already due gives a negative difference, which is clamped to 0 so
            // the wait does not block.
            if (auto next = phone_.nextEvent()) wait = std::clamp<Micros>(*next - now, 0, 50'000);
            term_.waitInput(wait);
            // The clock is read again after the wait, so input and advance carry the time at which
            // they actually happen.
            now = monotonicMicros() - start_;
            takeInput(now);
            // The rate seen now is the baseline for the next read and for the mismatch note in
            // giveOutput.
            lastRate_ = term_.hostRate();
            phone_.advance(now);
            giveOutput(now);
            // sessionEnded runs only on a change out of Ended, once for each such change; in main
            // it rewrites the report.
            if (phone_.phase() != lastPhase) {
                if (lastPhase == Phone::Phase::Ended) sessionEnded();
                lastPhase = phone_.phase();
            }
            // The transcript is flushed only while the phone is idle, which keeps disk writes out
            // of busy exchanges.
            if (phone_.idle()) transcript_.flush();
        }
    }

private:
    // Everything the host has sent, to the phone.
    void takeInput(Micros now) {
        for (;;) {
            const long n = term_.readSome(buf_.data(), buf_.size());
            if (n <= 0) break;
            // The host's rate around this moment: before and after the read.
            const std::uint32_t rateNow = term_.hostRate();
            const std::uint32_t rates[2] = {lastRate_, rateNow};
            std::span<const std::uint32_t> known(rates, 2);
            if (lastRate_ == 0 || rateNow == 0) known = {};
            const std::span<const std::uint8_t> bytes(buf_.data(), std::size_t(n));
            transcript_.line(now, "H>P", describeBytes(bytes));
            phone_.receive(bytes, now, known, term_.hostFrameOk());
            lastRate_ = rateNow;
        }
    }

    // What the phone has sent by now, to the host.
    void giveOutput(Micros now) {
        for (OutChunk& c : phone_.takeOutput(now)) {
            if (c.announce) {
                // While 16 or more written bytes lie unread on the terminal, announce chunks are
                // dropped instead of piling up.
                if (term_.unread() >= 16) continue;  // nobody listens
            } else if (lastRate_ != 0 && lastRate_ != c.rate && warnedPair_ != (lastRate_ ^ (c.rate << 1))) {
                warnedPair_ = lastRate_ ^ (c.rate << 1);
                transcript_.line(now, "==", "phone sends at " + std::to_string(c.rate) +
                                                " bit/s while the host port is at " + std::to_string(lastRate_));
            }
            transcript_.line(now, "P>H", describeBytes(c.bytes));
            // A failed write is noted in the transcript and the chunk is dropped; the loop goes
            // on.
            if (!term_.writeAll(c.bytes)) transcript_.line(now, "==", "host does not read: output lost");
        }
    }

    PseudoTerminal& term_;
    Phone& phone_;
    Transcript& transcript_;
    Micros start_;
    std::uint32_t lastRate_;
    std::uint32_t warnedPair_ = 0;
    // When more bytes than this are waiting, takeInput reads them in several pieces, because it
    // loops until readSome returns 0 or less.
    std::vector<std::uint8_t> buf_ = std::vector<std::uint8_t>(8192);
};

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    std::string error;
    // Bad options exit with 2, failures while setting up exit with 1, and --help and a clean stop
    // exit with 0.
    if (!parseOptions(std::vector<std::string>(argv + 1, argv + argc), opt, error)) {
        std::fprintf(stderr, "phonesim: %s\n", error.c_str());
        return 2;
    }
    if (opt.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Replay uses neither the flash nor the terminal loop, and its result becomes the exit code.
    if (!opt.replay.empty()) return runReplay(opt.replay, opt.link, opt.quiet);

    MappedFlash mapped;
    if (!mapFlash(opt, mapped)) return 1;
    NorFlash flash(std::span<std::uint8_t>(static_cast<std::uint8_t*>(mapped.map), kFlashSize));

    PseudoTerminal term;
    // The terminal starts at 38400 bit/s.
    if (!term.open(opt.link, B38400, error)) {
        std::fprintf(stderr, "phonesim: %s\n", error.c_str());
        return 1;
    }
    catchStopSignals(onStop);
    // SIGUSR1 only sets a flag; the main loop then re-plugs the phone.
    struct sigaction sa{};
    sa.sa_handler = onReplug;
    sigaction(SIGUSR1, &sa, nullptr);

    Transcript transcript;
    if (!opt.transcript.empty() && !transcript.open(opt.transcript)) {
        std::fprintf(stderr, "phonesim: cannot write transcript %s: %s\n", opt.transcript.c_str(),
                     std::strerror(errno));
        return 1;
    }
    // Null when --firmware is absent. A version that was given has already been checked by
    // parseOptions, so the lookup finds it.
    const stock::FirmwareProfile* forced =
        opt.firmware.empty() ? nullptr : stock::profileByVersion(opt.firmware);

    const Micros t0 = monotonicMicros();
    // The phone's clock starts at 0, and Line subtracts t0 from the monotonic clock so that both
    // agree.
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
    std::fprintf(stderr, "phonesim: phone on %s (%s), flash %s%s\n", opt.link.c_str(), term.device().c_str(),
                 opt.flash.c_str(), opt.phone.timing ? ", line timing on" : "");

    // Returns only after SIGTERM or SIGINT has set g_stop.
    Line(term, phone, transcript, t0).run(writeReport);

    std::fprintf(stderr, "phonesim: stopping\n");
    transcript.flush();
    // The flash is flushed to the file before the final report and the unmap, so the file holds
    // every change.
    msync(mapped.map, kFlashSize, MS_SYNC);
    writeReport();
    munmap(mapped.map, kFlashSize);
    close(mapped.fd);
    return 0;
}
