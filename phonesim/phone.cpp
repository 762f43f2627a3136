// The phone on its line: phases and timers, the bytes it sends with their
// line time, the faults a test asks for, re-plugging, and each byte the host
// sends handed to the phase that reads it.
#include "phone.hpp"
#include "phone_parts.hpp"

namespace phonesim {

using namespace detail;

// Gives the transcript name of a phase; the final "?" is reached only by a value outside the
// enumerators.
std::string_view Phone::phaseName(Phase p) {
    switch (p) {
        case Phase::Announce: return "announce";
        case Phase::BootRom: return "boot ROM";
        case Phase::Upload: return "loader upload";
        case Phase::UploadFailed: return "upload refused";
        case Phase::Loader: return "flash loader";
        case Phase::Erase: return "erasing";
        case Phase::Busy: return "busy";
        case Phase::Data: return "block download";
        case Phase::DataAbort: return "download aborted";
        case Phase::Ended: return "session ended";
        case Phase::Silent: return "silent";
    }
    return "?";
}

// Worn cells are applied to the flash before anything runs. A silentAfter of zero or less starts
// the phone silent with no timer, so nextEvent has nothing to report until bytes are queued.
Phone::Phone(NorFlash& flash, PhoneConfig config, Micros start)
    : flash_(flash), cfg_(std::move(config)), clock_(start), rxFree_(start), txFree_(start),
      lastActivity_(start) {
    for (std::uint32_t address : cfg_.faults.worn) flash_.wear(address);
    if (cfg_.faults.silentAfter && *cfg_.faults.silentAfter <= 0) {
        phase_ = Phase::Silent;
    } else {
        // Setting the timer to the start time makes the first advance send 0x81.
        timerAt_ = start;  // first announce at once
    }
}

void Phone::note(const std::string& text) {
    if (onNote) onNote(clock_, text);
}

// Counts ten bits per byte and rounds up, so at 38400 bit/s a byte takes 261 µs and at 115200
// bit/s 87 µs.
Micros Phone::byteTime() const { return (10'000'000 + rate_ - 1) / rate_; }

// With line timing, a chunk starts when the previous one has left the line and ends after ten bits
// per byte. For example, "OK\n\r" at 38400 bit/s becomes complete 1041 µs later. The bit rate is
// captured here, so a later change of rate_ does not touch a chunk that is already queued.
void Phone::send(std::string_view bytes, bool announce) {
    if (phase_ == Phase::Silent || bytes.empty()) return;
    OutChunk c;
    c.bytes.assign(bytes.begin(), bytes.end());
    c.rate = rate_;
    c.announce = announce;
    if (cfg_.timing) {
        const Micros start = std::max(clock_, txFree_);
        c.at = start + Micros(bytes.size()) * 10'000'000 / rate_;
        txFree_ = c.at;
    } else {
        c.at = clock_;
    }
    stats_.bytesOut += bytes.size();
    out_.push_back(std::move(c));
}

// The time the last queued chunk is complete on the line, or the clock when nothing is queued;
// nextBlock uses it to tell when its "NEXT" has gone out.
Micros Phone::lastQueuedAt() const { return out_.empty() ? clock_ : std::max(clock_, out_.back().at); }

// Only one step can be pending, so a second call replaces the first. While a step is pending,
// advance reads no input and fires no timer, so host bytes wait in rx_.
void Phone::after(Micros delay, std::function<void()> step) {
    pending_ = std::move(step);
    pendingAt_ = clock_ + delay;
}

// Erase, Busy, Data, DataAbort and Ended never count as idle, and neither does a half-received
// line or unread input.
bool Phone::idle() const {
    return !pending_ && rx_.empty() &&
           (phase_ == Phase::Announce || phase_ == Phase::BootRom || phase_ == Phase::Loader ||
            phase_ == Phase::Upload || phase_ == Phase::UploadFailed || phase_ == Phase::Silent) &&
           line_.empty();
}

// Drops unread input and every partial line, upload or range state, but keeps out_ and delivery_,
// so bytes already sent still reach the host. The stats, the received-byte count and the RAM-test
// count are also kept. The timer set to now makes the announces begin at once.
void Phone::restart(const char* why) {
    note(std::string("phone restarts (") + why + "), announcing 0x81");
    phase_ = Phase::Announce;
    rate_ = 38400;
    rx_.clear();
    pending_ = nullptr;
    line_.clear();
    lineClean_ = true;
    crPending_ = false;
    csRam_ = cs7_ = false;
    ram_.clear();
    loaded_.clear();
    dataRecords_ = 0;
    address_.reset();
    size_.reset();
    block_.clear();
    timerAt_ = clock_;
    lastActivity_ = clock_;
}

// The clock only moves forward; a silent phone stays silent.
void Phone::replug(Micros now) {
    clock_ = std::max(clock_, now);
    if (phase_ == Phase::Silent) return;
    restart("re-plugged");
}

void Phone::receive(std::span<const std::uint8_t> bytes, Micros now,
                    std::span<const std::uint32_t> hostRates, bool hostFrameOk) {
    if (bytes.empty()) return;
    // A turnaround is measured only for the first chunk after a cue, and only while the phase
    // still expects that answer; awaiting_ is cleared by any chunk.
    if (awaiting_ == Cue::Block && phase_ == Phase::Data) stats_.blockTurnarounds.push_back(now - cuedAt_);
    if (awaiting_ == Cue::Record && phase_ == Phase::Upload) stats_.recordTurnarounds.push_back(now - cuedAt_);
    awaiting_ = Cue::None;
    bool garble = false;
    std::string why;
    // The phone's rate only needs to match one of the rates the host had around that moment. The
    // note reports the last of them.
    if (!hostRates.empty() && std::find(hostRates.begin(), hostRates.end(), rate_) == hostRates.end())
        why = "host port at " + std::to_string(hostRates.back()) + " bit/s, phone at " + std::to_string(rate_) +
              " bit/s";
    else if (!hostFrameOk)
        why = "host port not at 8 data bits without parity";
    if (!why.empty()) {
        // A mismatch is counted even when strictSpeed is off; only the garbling depends on it.
        ++stats_.speedMismatches;
        garble = cfg_.strictSpeed;
        if (onNote) onNote(now, why + (garble ? ": " + std::to_string(bytes.size()) + " bytes arrive garbled" : ""));
    }
    for (std::uint8_t b : bytes) {
        // rxCount_ runs across restarts, so dropByte names one byte of the whole run. A dropped
        // byte never enters rx_ and takes no line time.
        ++rxCount_;
        ++stats_.bytesIn;
        if (cfg_.faults.dropByte && rxCount_ == *cfg_.faults.dropByte) {
            if (onNote) onNote(now, "fault: received byte " + std::to_string(rxCount_) + " lost");
            continue;
        }
        Micros at = now;
        // Bytes of one chunk arrive one byte time apart. For example, three bytes received at 0 at
        // 38400 bit/s are due at 261, 522 and 783.
        if (cfg_.timing) {
            at = std::max(now, rxFree_) + byteTime();
            rxFree_ = at;
        }
        rx_.push_back({garble ? static_cast<std::uint8_t>(b ^ 0xA5) : b, at});
    }
}

std::optional<Micros> Phone::nextEvent() const {
    Micros t = kNever;
    // While a step is pending, its time replaces input, timer and idle reset, matching the order
    // advance follows; output due is always considered.
    if (pending_) {
        t = pendingAt_;
    } else {
        if (!rx_.empty()) t = std::min(t, rx_.front().at);
        if (timerAt_) t = std::min(t, *timerAt_);
        if (cfg_.idleReset > 0 && phase_ != Phase::Announce && phase_ != Phase::Silent &&
            phase_ != Phase::Ended)
            t = std::min(t, lastActivity_ + cfg_.idleReset);
    }
    if (!out_.empty()) t = std::min(t, out_.front().at);
    if (!delivery_.empty()) t = std::min(t, delivery_.front().at);
    if (t == kNever) return std::nullopt;
    return t;
}

void Phone::advance(Micros now) {
    for (;;) {
        // Each pass handles one event and loops until nothing is due by `now`. The clock never
        // moves backward.
        if (pending_) {
            if (pendingAt_ > now) return;
            clock_ = std::max(clock_, pendingAt_);
            auto step = std::move(pending_);
            pending_ = nullptr;
            step();
            // Time spent in a step such as an erase or programming does not count as host silence.
            lastActivity_ = clock_;
            continue;
        }
        const Micros tRx = rx_.empty() ? kNever : rx_.front().at;
        const Micros tTimer = timerAt_.value_or(kNever);
        // On a tie, the timer goes before a byte due at the same microsecond, so a timeout fires
        // before that byte is read.
        if (tTimer <= now && tTimer <= tRx) {
            clock_ = std::max(clock_, tTimer);
            timerAt_.reset();
            onTimer();
            continue;
        }
        if (tRx <= now) {
            const RxByte b = rx_.front();
            rx_.pop_front();
            clock_ = std::max(clock_, b.at);
            lastActivity_ = clock_;
            onByte(b.value, b.at);
            continue;
        }
        // The idle reset is checked only when no step, timer or byte is due. It is skipped while
        // announcing, silent or ended.
        if (cfg_.idleReset > 0 && phase_ != Phase::Announce && phase_ != Phase::Silent &&
            phase_ != Phase::Ended && lastActivity_ + cfg_.idleReset <= now) {
            clock_ = std::max(clock_, lastActivity_ + cfg_.idleReset);
            restart("no word from the host for a while");
            continue;
        }
        return;
    }
}

// A chunk complete on the line goes to the host: whole, or with the split
// fault in 2 to 4 pieces (never more than it has bytes), the first at once
// and each further one the gap later. Nothing overtakes what went before.
void Phone::deliver(OutChunk c) {
    const std::string_view text(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
    // A cue is set only when the whole chunk is exactly "NEXT\n\r" or "."; a chunk that carries
    // more text never sets one.
    const Cue cue = text == "NEXT\n\r" ? Cue::Block : text == "." ? Cue::Record : Cue::None;
    // A piece is never due before the last delivered or queued piece, so the split gaps cannot
    // reorder output.
    Micros at = std::max(c.at, delivery_.empty() ? lastDelivered_ : delivery_.back().at);
    auto random = [this] {
        // splitmix64
        std::uint64_t z = (splitState_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    std::vector<std::size_t> cuts;
    if (cfg_.faults.split && !c.announce && c.bytes.size() > 1) {
        // The piece count is capped by the byte count, so a 2-byte chunk always splits once, at 1.
        const std::size_t pieces = std::min<std::size_t>(2 + random() % 3, c.bytes.size());
        // Cuts are distinct positions from 1 to size-1, and there are at least as many positions
        // as needed. For example, 6 bytes in 3 pieces with cuts {2,5} give [0,2), [2,5) and [5,6).
        while (cuts.size() + 1 < pieces) {
            const std::size_t cut = 1 + random() % (c.bytes.size() - 1);
            if (std::find(cuts.begin(), cuts.end(), cut) == cuts.end()) cuts.push_back(cut);
        }
        std::sort(cuts.begin(), cuts.end());
    }
    cuts.push_back(c.bytes.size());
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        OutChunk piece;
        piece.at = at;
        piece.bytes.assign(c.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                           c.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        piece.rate = c.rate;
        piece.announce = c.announce;
        // Only the last piece carries the cue, so the host's turnaround is timed from the complete
        // "NEXT" or ".".
        piece.cue = cut == c.bytes.size() ? cue : Cue::None;
        delivery_.push_back(std::move(piece));
        from = cut;
        if (cfg_.faults.split) at += *cfg_.faults.split;
    }
}

std::vector<OutChunk> Phone::takeOutput(Micros now) {
    // Chunks that are complete on the line first pass through deliver, which may split them; only
    // then does anything due go out.
    while (!out_.empty() && out_.front().at <= now) {
        deliver(std::move(out_.front()));
        out_.pop_front();
    }
    std::vector<OutChunk> due;
    while (!delivery_.empty() && delivery_.front().at <= now) {
        if (delivery_.front().cue != Cue::None) {
            awaiting_ = delivery_.front().cue;
            // The cue time is the moment the host is handed the piece, that is this call's `now`,
            // not the piece's due time.
            cuedAt_ = now;
        }
        lastDelivered_ = delivery_.front().at;
        due.push_back(std::move(delivery_.front()));
        delivery_.pop_front();
    }
    return due;
}

void Phone::onTimer() {
    switch (phase_) {
        case Phase::Announce:
            // Each announce re-arms the timer, so 0x81 repeats until the boot ROM phase clears it.
            send(std::string(1, static_cast<char>(protocol::kAnnounce)), true);
            timerAt_ = clock_ + cfg_.announceInterval;
            break;
        case Phase::Loader:
            // The CR gap expired without an LF: the line is taken as malformed.
            if (crPending_) {  // the line ended with a lone CR
                crPending_ = false;
                loaderLine(takeLine().first, false);
            }
            break;
        case Phase::Data:
            // A short block whose bytes looked like the start of a marker, with nothing more
            // arriving, is programmed as plain data.
            if (block_.size() == blockSize_) completeBlock(Block::Raw);  // not a marker after all
            else if (block_.size() > blockSize_) dataError("incomplete block marker");
            else dataError("block incomplete, " + std::to_string(block_.size()) + " of " +
                           std::to_string(blockSize_) + " bytes");
            break;
        case Phase::DataAbort:
            note("input quiet again, loader takes commands");
            phase_ = Phase::Loader;
            break;
        default:
            break;
    }
}

// Output already in out_ or delivery_ is left in place; send refuses anything new from now on.
void Phone::fallSilent() {
    note("fault: the phone falls silent");
    phase_ = Phase::Silent;
    rx_.clear();
    timerAt_.reset();
    pending_ = nullptr;
}

// Both the boot ROM and the loader count their lines here. With silentAfter 3, commands 1 to 3 are
// answered and the 4th makes the phone silent.
bool Phone::countCommand(std::string_view line) {
    ++stats_.commands;
    if (cfg_.faults.silentAfter && stats_.commands > *cfg_.faults.silentAfter) {
        fallSilent();
        return false;
    }
    if (phase_ == Phase::Loader && startsWithAny(line, cfg_.faults.silentOn)) {
        fallSilent();
        return false;
    }
    // The noise is queued before the caller sends its reply, so it reaches the host first.
    if (cfg_.faults.garbageBefore && stats_.commands == *cfg_.faults.garbageBefore) {
        note("fault: line noise before the reply");
        send(std::string_view("\x00\xFE\x13\x8D\xE7\x7F\x3A\xC1", 8));
    }
    return true;
}

// Only decides and notes; the caller sends the ERROR and counts it.
bool Phone::faultError(std::string_view text) {
    if (!startsWithAny(text, cfg_.faults.errorOn)) return false;
    note("fault: \"" + std::string(text) + "\" answered ERROR");
    return true;
}

std::pair<std::string, bool> Phone::takeLine() {
    std::pair<std::string, bool> taken{std::move(line_), lineClean_};
    line_.clear();
    lineClean_ = true;
    return taken;
}

// Bytes past max are dropped but mark the line unclean, so an overlong line is answered as
// malformed rather than cut short.
void Phone::lineByte(std::uint8_t b, std::size_t max) {
    if (line_.size() < max) {
        if (!printable(b)) lineClean_ = false;
        line_.push_back(static_cast<char>(b));
    } else {
        lineClean_ = false;
    }
}

void Phone::onByte(std::uint8_t b, Micros at) {
    switch (phase_) {
        case Phase::Announce:
            // Every other byte is ignored while announcing. Clearing the timer stops the
            // announces.
            if (b == protocol::kAnswer) {
                note("host answered 0x7E: boot ROM at 38400 bit/s");
                phase_ = Phase::BootRom;
                timerAt_.reset();
                line_.clear();
                lineClean_ = true;
            }
            return;
        case Phase::BootRom:
            if (b == 0x0D) {
                const auto [line, clean] = takeLine();
                bootLine(line, clean);
            } else if (b == 0x0A) {
                // An LF inside a line spoils it; an LF before any byte is ignored.
                if (!line_.empty()) lineClean_ = false;  // a stray LF between lines is ignored
            } else {
                lineByte(b, kMaxCommand);
            }
            return;
        case Phase::Upload:
        case Phase::UploadFailed:
            // An LF ends an S-record. Both upload phases read records so that uploadLine can
            // answer them.
            if (b == 0x0A) {
                const auto [line, clean] = takeLine();
                uploadLine(line, clean);
            } else {
                lineByte(b, kMaxRecord);
            }
            return;
        case Phase::Loader:
            // A CR is waiting. An LF right after it ends a clean line; any other byte makes the
            // line malformed and then starts the next line.
            if (crPending_) {
                crPending_ = false;
                timerAt_.reset();
                const auto [line, clean] = takeLine();
                loaderLine(line, clean && b == 0x0A);
                if (b == 0x0A) return;
                if (phase_ != Phase::Loader) return;  // the byte is lost with the bad line
            }
            if (b == 0x0D) {
                crPending_ = true;
                // If no byte follows within kCrGap, onTimer hands the line over.
                timerAt_ = clock_ + kCrGap;
            } else if (b == 0x0A) {  // LF without CR ends a malformed line
                loaderLine(takeLine().first, false);
            } else {
                lineByte(b, kMaxCommand);
            }
            return;
        case Phase::Data:
            dataByte(b, at);
            return;
        case Phase::DataAbort:
            // Each byte pushes the quiet deadline further out, so the loader takes commands again
            // only after kAbortQuiet without input.
            timerAt_ = clock_ + kAbortQuiet;
            return;
        // A byte read in these phases is discarded.
        case Phase::Erase:
        case Phase::Busy:
        case Phase::Ended:
        case Phase::Silent:
            return;
    }
}

}  // namespace phonesim
