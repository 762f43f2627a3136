// The simulated phone in-process, for the hosts' tests: phonesim::Phone on a
// flash in memory and a virtual clock, and the host's end of the line
// between them. The host's adapters (flasher_link.hpp, download_port.hpp)
// talk to the phone through it; waiting costs virtual time only, so every
// bound of a host can be run out in no time.
//
// Beside the phone's own faults (PhoneConfig::faults), the line has those of
// a cable: it can be pulled when the host sends a given text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "nor_flash.hpp"
#include "phone.hpp"

namespace simphone {

using phonesim::Micros;

class SimLine {
public:
    // A phone whose flash holds `fill` everywhere (0xFF: erased).
    explicit SimLine(phonesim::PhoneConfig config = {}, std::uint8_t fill = 0xFF, Micros start = 1'000'000);
    SimLine(const SimLine&) = delete;
    SimLine& operator=(const SimLine&) = delete;

    Micros now() const { return now_; }
    std::uint64_t nowMs() const { return static_cast<std::uint64_t>(now_ / 1000); }
    // Moves the clock on by `span`, the phone doing what falls due.
    void wait(Micros span);
    // Moves the clock on until a byte has come or `span` has passed.
    void waitForInput(Micros span);

    // The host's end: what it writes reaches the phone now, sent at the
    // host's bit rate; false once the line is lost.
    bool write(const std::uint8_t* data, std::size_t size);
    // Takes up to max bytes that have come by now; -1 once the line is lost.
    int read(std::uint8_t* buffer, std::size_t max);
    std::size_t pending() const { return rx_.size(); }
    void drop() { rx_.clear(); }
    void setRate(std::uint32_t baud) { rate_ = baud; }
    std::uint32_t rate() const { return rate_; }

    // Bytes no phone sent (line noise), there for the host to read now.
    void noise(const std::string& bytes) { rx_.insert(rx_.end(), bytes.begin(), bytes.end()); }

    // The cable is pulled once the host has sent a text holding `text`
    // (checked over what it sent since the last line end).
    void loseLineOn(std::string text) { loseOn_ = std::move(text); }
    bool lost() const { return lost_; }

    phonesim::Phone& phone() { return phone_; }
    const phonesim::Phone& phone() const { return phone_; }
    // The flash, from kFlashBase.
    std::vector<std::uint8_t>& flash() { return mem_; }
    const std::vector<std::uint8_t>& flash() const { return mem_; }
    std::uint8_t at(std::uint32_t address) const { return mem_[address - phonesim::kFlashBase]; }
    // Everything the host sent, and the phone's notes, in order.
    const std::string& sent() const { return sent_; }
    const std::vector<std::string>& notes() const { return notes_; }
    // The commands the phone took (boot ROM and loader), as it read them.
    std::vector<std::string> commands() const;

private:
    void runTo(Micros t);

    std::vector<std::uint8_t> mem_;
    phonesim::NorFlash flash_;
    phonesim::Phone phone_;
    Micros now_;
    std::uint32_t rate_ = 38400;
    std::deque<std::uint8_t> rx_;
    std::string sent_;
    std::string sinceLineEnd_;
    std::vector<std::string> notes_;
    std::optional<std::string> loseOn_;
    bool lost_ = false;
};

}  // namespace simphone
