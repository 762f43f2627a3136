// libFuzzer target: a whole built-in flashing run against a phone whose
// bytes are the input: the wait for the phone, the loader upload and its
// acknowledgements, echoes, "NEXT", "OK", erase marks, the end of the run.
// The input is a list of replies separated by '|': the first is on the line
// when the port opens, each next one arrives after the flasher's next
// write. The first byte picks the speed and the files. The run either
// writes every file or fails with a reason; it never hangs (the clock is
// virtual, so every bound runs out at once; "Close" ends the wait for a
// phone that never announces) and never claims a file it did not send.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "flasher/session.hpp"

namespace {

using flasher::Failure;
using flasher::FileOutcome;

class Clock final : public flasher::Clock {
public:
    std::uint64_t nowMs() override { return now; }
    void sleepMs(unsigned ms) override { now += ms; }
    std::uint64_t now = 1000;
};

class Ui final : public flasher::Ui {
public:
    void show(const std::string&) override {}
    void detail(const std::string&) override {}
    void colour(flasher::Rgb) override {}
    void closeButton(bool) override {}
    void pump() override { ++pumps; }
    // The wait for the phone has no bound of its own: the user ends it with
    // "Close", here after some seconds of pumping.
    bool takeCancel() override { return pumps > 500; }
    void leaveShown(unsigned) override {}
    int pumps = 0;
};

struct Script {
    std::vector<std::string_view> replies;
    std::size_t next = 0;
    std::deque<std::uint8_t> rx;
    std::size_t written = 0;
    void release() {
        if (next == replies.size()) return;
        const std::string_view r = replies[next++];
        rx.insert(rx.end(), r.begin(), r.end());
    }
};

class Link final : public flasher::Link {
public:
    Link(Script& s, Clock& clock) : s_(s), clock_(clock) { s_.release(); }
    int read(std::uint8_t* buffer, std::size_t max, unsigned waitMs) override {
        // Nothing more comes before the next write: the wait runs out.
        if (s_.rx.empty()) {
            clock_.now += waitMs;
            return 0;
        }
        std::size_t n = 0;
        while (n < max && !s_.rx.empty()) {
            buffer[n++] = s_.rx.front();
            s_.rx.pop_front();
        }
        return static_cast<int>(n);
    }
    bool write(const std::uint8_t*, std::size_t size) override {
        s_.written += size;
        s_.release();
        return true;
    }
    bool setSpeed(std::uint32_t) override { return true; }

private:
    Script& s_;
    Clock& clock_;
};

constexpr std::string_view kLoader =
    "S00600004844521B\r\nS1130000285F245F2212226A000424290008237C2A\r\nS9030000FC\r\n";

// With FUZZ_VERBOSE set (to look at a seed or a finding), how the run ended.
void tell(const char* what, const flasher::Session& s) {
    if (std::getenv("FUZZ_VERBOSE"))
        std::fprintf(stderr, "%s: failure %d\n", what, static_cast<int>(s.failure()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned pick = data[0];
    Script script;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    for (;;) {
        const std::size_t bar = rest.find('|');
        script.replies.push_back(rest.substr(0, bar));
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
    }
    // Two files: a small one and one of a block and a bit, or a missing one.
    const std::size_t sizes[] = {5, 1025, 2048, 0};
    auto files = [&](const std::string& name, std::vector<std::uint8_t>& bytes) {
        if (name == "missing") return flasher::FileStatus::missing;
        bytes.assign(sizes[(name == "a" ? pick >> 1 : pick >> 3) & 3], 0x5A);
        return flasher::FileStatus::ok;
    };
    Clock clock;
    Ui ui;
    flasher::Session session(clock, ui, true, 2, files);
    const auto open = [&](int) { return std::unique_ptr<flasher::Link>(new Link(script, clock)); };
    if (!session.connect(open, 1, pick & 1, kLoader)) {
        tell("connect failed", session);
        if (session.failure() == Failure::none || session.portOpen()) std::abort();
        return 0;
    }
    // Bit 6: the range is checked against the first file before any erase.
    if ((pick & 64) && !session.check("a", "0x1400000")) {
        tell("check failed", session);
        if (session.failure() == Failure::none || session.portOpen() || !session.ended()) std::abort();
        if (session.report().outcome == flasher::Outcome::verified) std::abort();
        return 0;
    }
    const FileOutcome first = session.flashFile("a", "0x1400000");
    if (first == FileOutcome::failed) {
        tell("first file failed", session);
        if (session.failure() == Failure::none || session.portOpen()) std::abort();
        return 0;
    }
    const FileOutcome second = session.flashFile((pick & 32) ? "missing" : "b", "0x16D0000");
    tell(second == FileOutcome::finished ? "finished" : "second file failed", session);
    if (second != FileOutcome::finished && second != FileOutcome::failed) std::abort();
    if (second == FileOutcome::failed && session.failure() == Failure::none) std::abort();
    if (session.portOpen()) std::abort();
    // Verified only when the run finished, and then every file is.
    const flasher::Report report = session.report();
    if ((report.outcome == flasher::Outcome::verified) != (second == FileOutcome::finished)) std::abort();
    for (flasher::FileState state : report.files)
        if (second == FileOutcome::finished && state != flasher::FileState::verified) std::abort();
    return 0;
}
