/*
 * Runs the phone simulator on an in-memory flash under a virtual microsecond clock that moves only
 * when the host reads, writes or waits. runTo is the single step: it advances the phone event by
 * event up to a target time and appends the phone's output to rx_, which read drains. write
 * records what the host sent, checks it for the text that pulls the cable, and hands the bytes to
 * the phone at the current rate. commands extracts command text from the phone's collected notes.
 */
#include "sim_line.hpp"

#include <algorithm>
#include <span>

namespace simphone {

// The flash vector is built before flash_ and phone_, which refer to it; the order of the member
// declarations guarantees this.
SimLine::SimLine(phonesim::PhoneConfig config, std::uint8_t fill, Micros start)
    : mem_(phonesim::kFlashSize, fill), flash_(mem_), phone_(flash_, std::move(config), start), now_(start) {
    // Every phone note is kept in order, and commands() parses them later.
    phone_.onNote = [this](Micros, const std::string& text) { notes_.push_back(text); };
}

void SimLine::runTo(Micros t) {
    for (;;) {
        const auto next = phone_.nextEvent();
        // Jumps to the next event when it is due before t, otherwise straight to t. The max keeps
        // the clock from going backwards on an overdue event. For example, with now 1000, an event
        // at 1500 and t 3000, the clock steps to 1500 and then to 3000.
        const Micros step = (!next || *next > t) ? t : std::max(now_, *next);
        now_ = step;
        phone_.advance(now_);
        for (const phonesim::OutChunk& c : phone_.takeOutput(now_)) rx_.insert(rx_.end(), c.bytes.begin(), c.bytes.end());
        if (now_ >= t) return;
    }
}

void SimLine::wait(Micros span) { runTo(now_ + span); }

void SimLine::waitForInput(Micros span) {
    const Micros end = now_ + span;
    // Delivers what is due now first, so input already waiting ends the wait at once.
    runTo(now_);
    while (rx_.empty() && now_ < end) {
        const auto next = phone_.nextEvent();
        // Steps to the next event, but at least 1 µs ahead so the loop always progresses, and
        // never past end.
        runTo(!next || *next > end ? end : std::max(*next, now_ + 1));
    }
}

bool SimLine::write(const std::uint8_t* data, std::size_t size) {
    if (lost_) return false;
    runTo(now_);
    const std::string text(reinterpret_cast<const char*>(data), size);
    sent_ += text;
    sinceLineEnd_ += text;
    // The lose-on text is searched in what was sent since the last CR or LF, so it can span two
    // writes. Once the line is lost, every later write and read fails.
    if (loseOn_ && sinceLineEnd_.find(*loseOn_) != std::string::npos) {
        lost_ = true;
        return false;
    }
    const std::size_t end = sinceLineEnd_.find_last_of("\r\n");
    // Only the text after the last line end is kept for the next search.
    if (end != std::string::npos) sinceLineEnd_.erase(0, end + 1);
    const std::uint32_t rates[1] = {rate_};
    phone_.receive(std::span<const std::uint8_t>(data, size), now_, rates);
    return true;
}

int SimLine::read(std::uint8_t* buffer, std::size_t max) {
    if (lost_) return -1;
    runTo(now_);
    std::size_t n = 0;
    while (n < max && !rx_.empty()) {
        buffer[n++] = rx_.front();
        rx_.pop_front();
    }
    return static_cast<int>(n);
}

std::vector<std::string> SimLine::commands() const {
    std::vector<std::string> out;
    for (const std::string& note : notes_) {
        for (const char* kind : {"boot ROM command \"", "loader command \""}) {
            const std::string prefix = kind;
            // A note counts only if it starts with one of the prefixes; the command is the text up
            // to the note's last quote, so 'loader command "X"' yields X.
            if (note.rfind(prefix, 0) != 0) continue;
            const std::size_t end = note.rfind('"');
            out.push_back(note.substr(prefix.size(), end - prefix.size()));
        }
    }
    return out;
}

}  // namespace simphone
