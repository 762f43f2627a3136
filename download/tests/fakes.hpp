// Test doubles: a scripted serial line behind the real slot table, and a
// console that records what the tool prints.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/serial_port.hpp"

namespace dltest {

struct FakeLine {
    std::deque<unsigned char> rx;  // what the phone has sent, not yet read
    std::string tx;                // everything the tool sent
    std::vector<std::string> calls;  // slot calls of interest, in order
    unsigned tx_room = 100000;     // bytes put_block accepts per attempt
    int fail_code = 0;             // non-zero: every I/O slot fails with it
    // Called after every write with the text so far; may queue replies.
    std::function<void(FakeLine&)> on_write;
    void queue(const std::string& s) { rx.insert(rx.end(), s.begin(), s.end()); }
};

// A port object from the live list with the fake driver's slots installed.
dl::SerialPort* make_fake_port(FakeLine& line);

// The test programs that link these doubles run the core on a virtual
// clock (put in before any test runs): every read of the tick count moves it
// on by one millisecond, so a wait of seconds ends after some thousands of
// polls and costs no real time, and a limit still ends a wait that nothing
// else ends. There is no serial driver (a port opened by number fails with
// kErrNoPort: the tests make theirs with make_fake_port), the idle pause
// returns at once and the stop key is never pressed.

class RecordingConsole final : public dl::Console {
public:
    std::string out;
    std::deque<int> keys;
    std::deque<std::string> lines;
    void write(const char* text, std::size_t length) override { out.append(text, length); }
    int poll_key() override {
        if (keys.empty()) return -1;
        const int k = keys.front();
        keys.pop_front();
        return k;
    }
    bool read_line(std::string& line) override {
        if (lines.empty()) return false;
        line = lines.front();
        lines.pop_front();
        return true;
    }
};

}  // namespace dltest
