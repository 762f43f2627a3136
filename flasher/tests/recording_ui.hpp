// What the protocol tests give the flasher's core besides a phone: a clock
// the test moves, and a progress window that records what it was shown.
// (The phone is the simulated one, in-process: tests/simphone.)
#pragma once

#include "flasher/protocol.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace flasher::test {

class VirtualClock : public Clock {
public:
    std::uint64_t nowMs() override { return now; }
    void sleepMs(unsigned ms) override { now += ms; }
    std::uint64_t now = 1000;
};

// Records what the protocol shows, and presses "Close" when told to.
class RecordingUi : public Ui {
public:
    void show(const std::string& text) override { statuses.push_back({text, current}); }
    void detail(const std::string& text) override { details.push_back(text); }
    void colour(Rgb c) override {
        current = c;
        colours.push_back(c);
    }
    void closeButton(bool enabled) override { closeEnabled = enabled; }
    void pump() override { ++pumps; }
    bool takeCancel() override { return cancelAfterPumps >= 0 && pumps >= cancelAfterPumps; }
    void leaveShown(unsigned ms) override { leftShownMs.push_back(ms); }

    bool saw(const std::string& text) const;
    std::string last() const { return statuses.empty() ? std::string() : statuses.back().first; }

    std::vector<std::pair<std::string, Rgb>> statuses;
    Rgb current;
    std::vector<Rgb> colours;
    std::vector<std::string> details;
    bool closeEnabled = false;
    int pumps = 0;
    int cancelAfterPumps = -1;
    std::vector<unsigned> leftShownMs;  // each leaveShown, in order
};

}  // namespace flasher::test
