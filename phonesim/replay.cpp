// The replay keeps the recorded rhythm of the phone: each phone entry goes
// out as long after the entry before it as it came in the recording (the
// host may rely on a pause, such as the one after the erase echo). The
// phone entries before the host's first bytes are the boot ROM's announce:
// they are sent again every 100 ms until the host answers, as the boot ROM
// does, so a host that opens the port late still meets them.
#include "replay.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "linetrace/trace.hpp"

namespace phonesim {

namespace {

volatile sig_atomic_t gReplayStop = 0;
void onReplayStop(int) { gReplayStop = 1; }

using Us = long long;

Us nowUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return Us(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

// How long the host may take to send an entry's first byte, beyond the
// pause the recording shows before it.
constexpr Us kHostBound = 10'000'000;
// The longest recorded pause that is kept (a longer one is shortened).
constexpr Us kLongestPause = 30'000'000;
// How long after the last entry extra bytes from the host still count.
constexpr Us kAfterEnd = 500'000;
constexpr Us kAnnounceEvery = 100'000;

std::string showBytes(const std::vector<std::uint8_t>& b) {
    std::string text;
    for (std::uint8_t c : b) text += c >= 0x20 && c < 0x7F ? char(c) : '.';
    return linetrace::hex(b.data(), b.size()) + "  |" + text + "|";
}

class Terminal {
public:
    ~Terminal() {
        if (!link_.empty()) unlink(link_.c_str());
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }
    bool open(const std::string& link, std::string& error) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            error = std::string("no pseudo-terminal: ") + std::strerror(errno);
            return false;
        }
        const std::string slaveName = ptsname(master_);
        // Held open, so the master stays usable while no host has the port.
        slave_ = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY);
        termios tio{};
        if (slave_ < 0 || tcgetattr(slave_, &tio) != 0) {
            error = "cannot open " + slaveName + ": " + std::strerror(errno);
            return false;
        }
        cfmakeraw(&tio);
        tcsetattr(slave_, TCSANOW, &tio);
        struct stat lst{};
        if (lstat(link.c_str(), &lst) == 0) {
            if (!S_ISLNK(lst.st_mode)) {
                error = link + " exists and is not a symbolic link; not replacing it";
                return false;
            }
            unlink(link.c_str());
        }
        if (symlink(slaveName.c_str(), link.c_str()) != 0) {
            error = "cannot link " + link + ": " + std::strerror(errno);
            return false;
        }
        link_ = link;
        return true;
    }
    // Waits up to `us` for bytes from the host; appends what came.
    void read(std::vector<std::uint8_t>& into, Us us) {
        pollfd pfd{master_, POLLIN, 0};
        const timespec ts{time_t(us / 1'000'000), long(us % 1'000'000) * 1000};
        if (ppoll(&pfd, 1, &ts, nullptr) <= 0) return;
        std::uint8_t buf[4096];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) into.insert(into.end(), buf, buf + n);
    }
    bool write(const std::vector<std::uint8_t>& bytes) {
        std::size_t done = 0;
        const Us deadline = nowUs() + 2'000'000;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += std::size_t(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
            if (nowUs() > deadline) return false;
            usleep(1000);
        }
        return true;
    }
    // Bytes queued for the host that it has not read.
    int unread() const {
        int queued = 0;
        return ioctl(slave_, FIONREAD, &queued) == 0 ? queued : 0;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string link_;
};

std::string place(const linetrace::Entry& e) {
    char text[128];
    std::snprintf(text, sizeof text, "entry %zu (line %zu, %.6f s)", e.number, e.line, double(e.timeUs) / 1e6);
    return text;
}

}  // namespace

int runReplay(const std::string& tracePath, const std::string& link, bool quiet) {
    std::ifstream in(tracePath, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "phonesim: cannot read trace %s\n", tracePath.c_str());
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<linetrace::Entry> entries;
    std::string error;
    if (!linetrace::parse(text.str(), entries, &error)) {
        std::fprintf(stderr, "phonesim: %s: %s\n", tracePath.c_str(), error.c_str());
        return 2;
    }
    Terminal term;
    if (!term.open(link, error)) {
        std::fprintf(stderr, "phonesim: %s\n", error.c_str());
        return 2;
    }
    struct sigaction sa{};
    sa.sa_handler = onReplayStop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    std::size_t hostBytes = 0, phoneBytes = 0;
    for (const auto& e : entries) (e.dir == '>' ? hostBytes : phoneBytes) += e.bytes.size();
    std::fprintf(stderr, "phonesim: replaying %s on %s: %zu entries, %zu bytes from the host, %zu from the phone\n",
                 tracePath.c_str(), link.c_str(), entries.size(), hostBytes, phoneBytes);

    const auto firstHost = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.dir == '>'; });
    std::vector<std::uint8_t> got;  // from the host, not yet matched
    // The announce: the phone entries before the host's first bytes.
    std::vector<std::uint8_t> announce;
    for (auto it = entries.begin(); it != firstHost; ++it)
        if (it->dir == '<') announce = it->bytes;
    std::size_t i = std::size_t(firstHost - entries.begin());
    if (!announce.empty()) {
        for (Us next = 0; got.empty() && !gReplayStop;) {
            if (nowUs() >= next) {
                if (term.unread() < 16) term.write(announce);
                next = nowUs() + kAnnounceEvery;
            }
            term.read(got, 20'000);
        }
    }

    Us lastAt = nowUs();  // when the entry before the current one was done
    Us lastRecorded = i > 0 ? Us(entries[i - 1].timeUs) : 0;
    for (; i < entries.size() && !gReplayStop; ++i) {
        const linetrace::Entry& e = entries[i];
        const Us recordedPause = std::clamp<Us>(Us(e.timeUs) - lastRecorded, 0, kLongestPause);
        if (e.dir == '<') {
            const Us due = lastAt + recordedPause;
            while (nowUs() < due && !gReplayStop) term.read(got, std::min<Us>(due - nowUs(), 20'000));
            if (!term.write(e.bytes)) {
                std::printf("replay stopped at %s: the host does not read what the phone sends\n", place(e).c_str());
                return 1;
            }
        } else if (e.dir == '>') {
            const Us deadline = nowUs() + recordedPause + kHostBound;
            for (;;) {
                const std::size_t n = std::min(got.size(), e.bytes.size());
                if (!std::equal(got.begin(), got.begin() + long(n), e.bytes.begin())) {
                    // Gather a little more of what the host sent, for the report.
                    const Us until = nowUs() + 100'000;
                    while (got.size() < e.bytes.size() + 16 && nowUs() < until) term.read(got, 20'000);
                    std::size_t at = 0;
                    while (at < n && got[at] == e.bytes[at]) ++at;
                    std::vector<std::uint8_t> expected(e.bytes.begin() + long(at), e.bytes.end());
                    std::vector<std::uint8_t> sent(got.begin() + long(at),
                                                   got.begin() + long(std::min(got.size(), at + 32)));
                    std::printf("replay differs at %s, byte %zu of the entry:\n  expected: %s\n  got:      %s\n",
                                place(e).c_str(), at + 1, showBytes(expected).c_str(), showBytes(sent).c_str());
                    return 1;
                }
                if (n == e.bytes.size()) break;
                if (nowUs() > deadline || gReplayStop) {
                    std::vector<std::uint8_t> expected(e.bytes.begin() + long(n), e.bytes.end());
                    std::printf("replay differs at %s, byte %zu of the entry: the host sent nothing more for %.1f s\n"
                                "  expected: %s\n",
                                place(e).c_str(), n + 1, double(kHostBound) / 1e6, showBytes(expected).c_str());
                    return 1;
                }
                term.read(got, 20'000);
            }
            got.erase(got.begin(), got.begin() + long(e.bytes.size()));
        } else if (!quiet) {
            std::fprintf(stderr, "phonesim: %s: the host set %u bit/s\n", place(e).c_str(), e.baud);
        }
        lastAt = nowUs();
        lastRecorded = Us(e.timeUs);
    }
    if (gReplayStop) {
        std::fprintf(stderr, "phonesim: replay stopped at entry %zu of %zu\n", i + 1, entries.size());
        return 1;
    }
    const Us until = nowUs() + kAfterEnd;
    while (nowUs() < until) term.read(got, 20'000);
    if (!got.empty()) {
        got.resize(std::min<std::size_t>(got.size(), 32));
        std::printf("replay differs after the last entry (%zu): the host sent more than the trace holds\n"
                    "  got:      %s\n",
                    entries.size(), showBytes(got).c_str());
        return 1;
    }
    std::printf("replay of %s: the host sent what the trace holds (%zu entries)\n", tracePath.c_str(),
                entries.size());
    return 0;
}

}  // namespace phonesim
