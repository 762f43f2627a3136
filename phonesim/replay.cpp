// The replay keeps the recorded rhythm of the phone: each phone entry goes
// out as long after the entry before it as it came in the recording (the
// host may rely on a pause, such as the one after the erase echo). The
// phone entries before the host's first bytes are the boot ROM's announce:
// they are sent again every 100 ms until the host answers, as the boot ROM
// does, so a host that opens the port late still meets them.
#include "replay.hpp"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "linetrace/trace.hpp"
#include "terminal_posix.hpp"

namespace phonesim {

namespace {

volatile sig_atomic_t g_replayStop = 0;
void onReplayStop(int) { g_replayStop = 1; }

using Us = long long;

Us nowUs() { return monotonicMicros(); }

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

// Waits up to `us` for bytes from the host; appends what came.
void readHost(const PseudoTerminal& term, std::vector<std::uint8_t>& into, Us us) {
    if (!term.waitInput(us)) return;
    std::uint8_t buf[4096];
    const long n = term.readSome(buf, sizeof buf);
    if (n > 0) into.insert(into.end(), buf, buf + n);
}

std::string place(const linetrace::Entry& e) {
    char text[128];
    std::snprintf(text, sizeof text, "entry %zu (line %zu, %.6f s)", e.number, e.line, double(e.timeUs) / 1e6);
    return text;
}

// The trace's entries. False (said why) when it cannot be read.
bool readTrace(const std::string& tracePath, std::vector<linetrace::Entry>& entries) {
    std::ifstream in(tracePath, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "phonesim: cannot read trace %s\n", tracePath.c_str());
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    if (!linetrace::parse(text.str(), entries, &error)) {
        std::fprintf(stderr, "phonesim: %s: %s\n", tracePath.c_str(), error.c_str());
        return false;
    }
    return true;
}

// Plays a trace back on the terminal; `got` holds what the host sent that
// no entry has matched yet.
class Replay {
public:
    Replay(PseudoTerminal& term, const std::vector<linetrace::Entry>& entries, bool quiet)
        : term_(term), entries_(entries), quiet_(quiet) {}

    // The exit code of runReplay.
    int run() {
        const auto firstHost =
            std::find_if(entries_.begin(), entries_.end(), [](const auto& e) { return e.dir == '>'; });
        announce(firstHost);
        std::size_t i = std::size_t(firstHost - entries_.begin());
        lastAt_ = nowUs();
        lastRecorded_ = i > 0 ? Us(entries_[i - 1].timeUs) : 0;
        for (; i < entries_.size() && !g_replayStop; ++i) {
            const linetrace::Entry& e = entries_[i];
            const Us recordedPause = std::clamp<Us>(Us(e.timeUs) - lastRecorded_, 0, kLongestPause);
            if (e.dir == '<') {
                if (!sendPhoneEntry(e, recordedPause)) return 1;
            } else if (e.dir == '>') {
                if (!matchHostEntry(e, recordedPause)) return 1;
            } else if (!quiet_) {
                std::fprintf(stderr, "phonesim: %s: the host set %u bit/s\n", place(e).c_str(), e.baud);
            }
            lastAt_ = nowUs();
            lastRecorded_ = Us(e.timeUs);
        }
        if (g_replayStop) {
            std::fprintf(stderr, "phonesim: replay stopped at entry %zu of %zu\n", i + 1, entries_.size());
            return 1;
        }
        return nothingMore() ? 0 : 1;
    }

private:
    // The announce: the phone entries before the host's first bytes, sent
    // again every 100 ms until the host answers.
    void announce(std::vector<linetrace::Entry>::const_iterator firstHost) {
        std::vector<std::uint8_t> bytes;
        for (auto it = entries_.begin(); it != firstHost; ++it)
            if (it->dir == '<') bytes = it->bytes;
        if (bytes.empty()) return;
        for (Us next = 0; got_.empty() && !g_replayStop;) {
            if (nowUs() >= next) {
                if (term_.unread() < 16) term_.writeAll(bytes);
                next = nowUs() + kAnnounceEvery;
            }
            readHost(term_, got_, 20'000);
        }
    }

    // A phone entry, as long after the one before as it was recorded.
    bool sendPhoneEntry(const linetrace::Entry& e, Us recordedPause) {
        const Us due = lastAt_ + recordedPause;
        while (nowUs() < due && !g_replayStop) readHost(term_, got_, std::min<Us>(due - nowUs(), 20'000));
        if (term_.writeAll(e.bytes)) return true;
        std::printf("replay stopped at %s: the host does not read what the phone sends\n", place(e).c_str());
        return false;
    }

    // A host entry: the host must send its bytes in time. False (said
    // where) when it sends others or falls silent.
    bool matchHostEntry(const linetrace::Entry& e, Us recordedPause) {
        const Us deadline = nowUs() + recordedPause + kHostBound;
        for (;;) {
            const std::size_t n = std::min(got_.size(), e.bytes.size());
            if (!std::equal(got_.begin(), got_.begin() + long(n), e.bytes.begin())) return differs(e, n);
            if (n == e.bytes.size()) break;
            if (nowUs() > deadline || g_replayStop) {
                std::vector<std::uint8_t> expected(e.bytes.begin() + long(n), e.bytes.end());
                std::printf("replay differs at %s, byte %zu of the entry: the host sent nothing more for %.1f s\n"
                            "  expected: %s\n",
                            place(e).c_str(), n + 1, double(kHostBound) / 1e6, showBytes(expected).c_str());
                return false;
            }
            readHost(term_, got_, 20'000);
        }
        got_.erase(got_.begin(), got_.begin() + long(e.bytes.size()));
        return true;
    }

    // The host sent other bytes than the entry's first `n`: where, and what.
    bool differs(const linetrace::Entry& e, std::size_t n) {
        // Gather a little more of what the host sent, for the report.
        const Us until = nowUs() + 100'000;
        while (got_.size() < e.bytes.size() + 16 && nowUs() < until) readHost(term_, got_, 20'000);
        std::size_t at = 0;
        while (at < n && got_[at] == e.bytes[at]) ++at;
        std::vector<std::uint8_t> expected(e.bytes.begin() + long(at), e.bytes.end());
        std::vector<std::uint8_t> sent(got_.begin() + long(at), got_.begin() + long(std::min(got_.size(), at + 32)));
        std::printf("replay differs at %s, byte %zu of the entry:\n  expected: %s\n  got:      %s\n",
                    place(e).c_str(), at + 1, showBytes(expected).c_str(), showBytes(sent).c_str());
        return false;
    }

    // After the last entry the host must send nothing more.
    bool nothingMore() {
        const Us until = nowUs() + kAfterEnd;
        while (nowUs() < until) readHost(term_, got_, 20'000);
        if (got_.empty()) return true;
        got_.resize(std::min<std::size_t>(got_.size(), 32));
        std::printf("replay differs after the last entry (%zu): the host sent more than the trace holds\n"
                    "  got:      %s\n",
                    entries_.size(), showBytes(got_).c_str());
        return false;
    }

    PseudoTerminal& term_;
    const std::vector<linetrace::Entry>& entries_;
    bool quiet_;
    std::vector<std::uint8_t> got_;  // from the host, not yet matched
    Us lastAt_ = 0;                  // when the entry before the current one was done
    Us lastRecorded_ = 0;
};

}  // namespace

int runReplay(const std::string& tracePath, const std::string& link, bool quiet) {
    std::vector<linetrace::Entry> entries;
    if (!readTrace(tracePath, entries)) return 2;
    PseudoTerminal term;
    std::string error;
    if (!term.open(link, B0, error)) {
        std::fprintf(stderr, "phonesim: %s\n", error.c_str());
        return 2;
    }
    catchStopSignals(onReplayStop);
    std::size_t hostBytes = 0, phoneBytes = 0;
    for (const auto& e : entries) (e.dir == '>' ? hostBytes : phoneBytes) += e.bytes.size();
    std::fprintf(stderr, "phonesim: replaying %s on %s: %zu entries, %zu bytes from the host, %zu from the phone\n",
                 tracePath.c_str(), link.c_str(), entries.size(), hostBytes, phoneBytes);
    const int code = Replay(term, entries, quiet).run();
    if (code == 0)
        std::printf("replay of %s: the host sent what the trace holds (%zu entries)\n", tracePath.c_str(),
                    entries.size());
    return code;
}

}  // namespace phonesim
