// The flasher's core (Link, Clock) on the simulated phone in-process: the
// link is the host's end of a SimLine, the clock its virtual time.
#pragma once

#include <memory>

#include "flasher/protocol.hpp"
#include "sim_line.hpp"

namespace simphone {

class FlasherClock : public flasher::Clock {
public:
    explicit FlasherClock(SimLine& line) : line_(line) {}
    std::uint64_t nowMs() override { return line_.nowMs(); }
    void sleepMs(unsigned ms) override { line_.wait(static_cast<Micros>(ms) * 1000); }

private:
    SimLine& line_;
};

class FlasherLink : public flasher::Link {
public:
    explicit FlasherLink(SimLine& line, bool& open) : line_(line), open_(open) { open_ = true; }
    ~FlasherLink() override { open_ = false; }
    int read(std::uint8_t* buffer, std::size_t max, unsigned waitMs) override {
        if (line_.lost()) return -1;
        if (line_.pending() == 0 && waitMs > 0) line_.waitForInput(static_cast<Micros>(waitMs) * 1000);
        return line_.read(buffer, max);
    }
    bool write(const std::uint8_t* data, std::size_t size) override { return line_.write(data, size); }
    bool setSpeed(std::uint32_t baud) override {
        line_.setRate(baud);
        return !line_.lost();
    }

private:
    SimLine& line_;
    bool& open_;
};

// The phone on port 1 of the flasher, with the bookkeeping tests look at.
struct FlasherPhone {
    explicit FlasherPhone(phonesim::PhoneConfig config = {}, std::uint8_t fill = 0xFF) : line(std::move(config), fill) {}
    flasher::LinkOpener opener() {
        return [this](int port) -> std::unique_ptr<flasher::Link> {
            if (port != 1) return nullptr;
            ++opens;
            line.setRate(38400);
            return std::make_unique<FlasherLink>(line, linkOpen);
        };
    }
    SimLine line;
    FlasherClock clock{line};
    int opens = 0;
    bool linkOpen = false;
};

}  // namespace simphone
