#include "phone.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace phonesim {
namespace {

constexpr std::string_view kBlankMarker = "__BLANKBLANK__";
constexpr std::string_view kZeroMarker = "__ZERO__ZERO__";
constexpr std::size_t kMarkerLength = 14;
constexpr std::size_t kMaxCommand = 80;
constexpr std::size_t kMaxRecord = 600;
constexpr Micros kCrGap = 50'000;       // a CR not followed by LF within this ends a bad line
constexpr Micros kMarkerGap = 20'000;   // a short block that could begin a marker waits this long
constexpr Micros kAbortQuiet = 100'000; // after a data error, input is dropped until this quiet
constexpr Micros kBlockTimeout = 5'000'000;  // a block begun but not finished within this is refused
constexpr Micros kRamTestTime = 300'000;
constexpr Micros kSectorEraseTime = 700'000;  // Am29DL-class typical
constexpr Micros kWordProgramNs = 7'000;      // per 16-bit word, typical
// The loader reads the range from the flash for "AT##C" and "AT##R": a sum
// of 32-bit words costs little a byte, the bitwise CRC eight steps a byte.
constexpr Micros kChecksumPsPerByte = 30'000;
constexpr Micros kCrcPsPerByte = 300'000;
constexpr Micros kNever = std::numeric_limits<Micros>::max();

std::string hex(std::uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

// "0x" then 1..8 hex digits.
bool parseHexArgument(std::string_view s, std::uint32_t& value) {
    if (s.size() < 3 || s.size() > 10 || s[0] != '0' || s[1] != 'x') return false;
    std::uint32_t v = 0;
    for (char c : s.substr(2)) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return false;
        v = v << 4 | std::uint32_t(d);
    }
    value = v;
    return true;
}

// Upper-case hex without prefix, 1..8 digits (the boot ROM's memory read).
bool parsePlainHex(std::string_view s, std::uint32_t& value) {
    if (s.empty() || s.size() > 8) return false;
    std::uint32_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v << 4 | std::uint32_t(d);
    }
    value = v;
    return true;
}

bool printable(std::uint8_t b) { return b >= 0x20 && b < 0x7F; }

bool isMarkerPrefix(const std::vector<std::uint8_t>& buf, std::string_view marker) {
    if (buf.size() > marker.size()) return false;
    return std::equal(buf.begin(), buf.end(), marker.begin(),
                      [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
}

}  // namespace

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

Phone::Phone(NorFlash& flash, PhoneConfig config, Micros start)
    : flash_(flash), cfg_(std::move(config)), clock_(start), rxFree_(start), txFree_(start),
      lastActivity_(start) {
    for (std::uint32_t address : cfg_.faults.worn) flash_.wear(address);
    if (cfg_.faults.silentAfter && *cfg_.faults.silentAfter <= 0) {
        phase_ = Phase::Silent;
    } else {
        timerAt_ = start;  // first announce at once
    }
}

void Phone::note(const std::string& text) {
    if (onNote) onNote(clock_, text);
}

Micros Phone::byteTime() const { return (10'000'000 + rate_ - 1) / rate_; }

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

Micros Phone::lastQueuedAt() const { return out_.empty() ? clock_ : std::max(clock_, out_.back().at); }

void Phone::after(Micros delay, std::function<void()> step) {
    pending_ = std::move(step);
    pendingAt_ = clock_ + delay;
}

bool Phone::idle() const {
    return !pending_ && rx_.empty() &&
           (phase_ == Phase::Announce || phase_ == Phase::BootRom || phase_ == Phase::Loader ||
            phase_ == Phase::Upload || phase_ == Phase::UploadFailed || phase_ == Phase::Silent) &&
           line_.empty();
}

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

void Phone::replug(Micros now) {
    clock_ = std::max(clock_, now);
    if (phase_ == Phase::Silent) return;
    restart("re-plugged");
}

void Phone::receive(std::span<const std::uint8_t> bytes, Micros now,
                    std::span<const std::uint32_t> hostRates, bool hostFrameOk) {
    if (bytes.empty()) return;
    if (awaiting_ == Cue::block && phase_ == Phase::Data) stats_.blockTurnarounds.push_back(now - cuedAt_);
    if (awaiting_ == Cue::record && phase_ == Phase::Upload) stats_.recordTurnarounds.push_back(now - cuedAt_);
    awaiting_ = Cue::none;
    bool garble = false;
    std::string why;
    if (!hostRates.empty() && std::find(hostRates.begin(), hostRates.end(), rate_) == hostRates.end())
        why = "host port at " + std::to_string(hostRates.back()) + " bit/s, phone at " + std::to_string(rate_) +
              " bit/s";
    else if (!hostFrameOk)
        why = "host port not at 8 data bits without parity";
    if (!why.empty()) {
        ++stats_.speedMismatches;
        garble = cfg_.strictSpeed;
        if (onNote) onNote(now, why + (garble ? ": " + std::to_string(bytes.size()) + " bytes arrive garbled" : ""));
    }
    for (std::uint8_t b : bytes) {
        ++rxCount_;
        ++stats_.bytesIn;
        if (cfg_.faults.dropByte && rxCount_ == *cfg_.faults.dropByte) {
            if (onNote) onNote(now, "fault: received byte " + std::to_string(rxCount_) + " lost");
            continue;
        }
        Micros at = now;
        if (cfg_.timing) {
            at = std::max(now, rxFree_) + byteTime();
            rxFree_ = at;
        }
        rx_.push_back({garble ? static_cast<std::uint8_t>(b ^ 0xA5) : b, at});
    }
}

std::optional<Micros> Phone::nextEvent() const {
    Micros t = kNever;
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
        if (pending_) {
            if (pendingAt_ > now) return;
            clock_ = std::max(clock_, pendingAt_);
            auto step = std::move(pending_);
            pending_ = nullptr;
            step();
            lastActivity_ = clock_;
            continue;
        }
        const Micros tRx = rx_.empty() ? kNever : rx_.front().at;
        const Micros tTimer = timerAt_.value_or(kNever);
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
    const Cue cue = text == "NEXT\n\r" ? Cue::block : text == "." ? Cue::record : Cue::none;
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
        const std::size_t pieces = std::min<std::size_t>(2 + random() % 3, c.bytes.size());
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
        piece.cue = cut == c.bytes.size() ? cue : Cue::none;
        delivery_.push_back(std::move(piece));
        from = cut;
        if (cfg_.faults.split) at += *cfg_.faults.split;
    }
}

std::vector<OutChunk> Phone::takeOutput(Micros now) {
    while (!out_.empty() && out_.front().at <= now) {
        deliver(std::move(out_.front()));
        out_.pop_front();
    }
    std::vector<OutChunk> due;
    while (!delivery_.empty() && delivery_.front().at <= now) {
        if (delivery_.front().cue != Cue::none) {
            awaiting_ = delivery_.front().cue;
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
            send("\x81", true);
            timerAt_ = clock_ + cfg_.announceInterval;
            break;
        case Phase::Loader:
            if (crPending_) {  // the line ended with a lone CR
                crPending_ = false;
                loaderLine(takeLine().first, false);
            }
            break;
        case Phase::Data:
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

bool Phone::countCommand() {
    ++stats_.commands;
    if (cfg_.faults.silentAfter && stats_.commands > *cfg_.faults.silentAfter) {
        note("fault: the phone falls silent");
        phase_ = Phase::Silent;
        rx_.clear();
        timerAt_.reset();
        pending_ = nullptr;
        return false;
    }
    if (cfg_.faults.garbageBefore && stats_.commands == *cfg_.faults.garbageBefore) {
        note("fault: line noise before the reply");
        send(std::string_view("\x00\xFE\x13\x8D\xE7\x7F\x3A\xC1", 8));
    }
    return true;
}

bool Phone::faultError(std::string_view text) {
    for (const std::string& p : cfg_.faults.errorOn) {
        if (!p.empty() && text.substr(0, p.size()) == p) {
            note("fault: \"" + std::string(text) + "\" answered ERROR");
            return true;
        }
    }
    return false;
}

std::pair<std::string, bool> Phone::takeLine() {
    std::pair<std::string, bool> taken{std::move(line_), lineClean_};
    line_.clear();
    lineClean_ = true;
    return taken;
}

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
            if (b == 0x7E) {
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
                if (!line_.empty()) lineClean_ = false;  // a stray LF between lines is ignored
            } else {
                lineByte(b, kMaxCommand);
            }
            return;
        case Phase::Upload:
        case Phase::UploadFailed:
            if (b == 0x0A) {
                const auto [line, clean] = takeLine();
                uploadLine(line, clean);
            } else {
                lineByte(b, kMaxRecord);
            }
            return;
        case Phase::Loader:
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
            timerAt_ = clock_ + kAbortQuiet;
            return;
        case Phase::Erase:
        case Phase::Busy:
        case Phase::Ended:
        case Phase::Silent:
            return;
    }
}

// ------------------------------------------------------------------ boot ROM

void Phone::bootReply(std::string_view text) { send(text); }

void Phone::bootLine(const std::string& line, bool clean) {
    if (line.empty() && clean) return;  // an empty line is no command
    if (!countCommand()) return;
    note("boot ROM command \"" + line + "\"");
    if (!clean || faultError(line)) {
        ++stats_.errors;
        return bootReply("ERROR\r\n");
    }
    if (line == "AT") return bootReply("OK\r\n");
    if (line == "AT04") {
        if (cfg_.identity.rfind("0x", 0) == 0) return bootReply(cfg_.identity + "\r\n");
        return bootReply(cfg_.identity + "\r\nOK\r\n");
    }
    if (line == "AT01=0015,0015") {
        csRam_ = true;
        return bootReply("OK\r\n");
    }
    if (line == "AT11=07,0605") {
        cs7_ = true;
        return bootReply("OK\r\n");
    }
    if (line == "AT11=06,0605") return bootReply("OK\r\n");  // flash beyond ours: reads there still fail
    const bool ramTest = line == "AT05=00,07" || line == "AT05=20,08" || line == "AT05=40,08";
    const bool ramTest7 = line == "AT15=300,08";
    if (ramTest || ramTest7) {
        ++ramTests_;
        bool pass = ramTest ? csRam_ : cs7_;
        if (!pass) note("RAM test without its chip-select setup fails");
        const int f = cfg_.faults.ramFailures;
        if (pass && (f < 0 || ramTests_ <= f)) {
            note("fault: RAM test fails");
            pass = false;
        }
        const std::string reply = pass ? "ERAM TestPass\r\n" : "ERAM TestFail\r\n";
        if (!cfg_.timing) return bootReply(reply);
        phase_ = Phase::Busy;  // input waits in the receive buffer
        after(kRamTestTime, [this, reply] {
            phase_ = Phase::BootRom;
            bootReply(reply);
        });
        return;
    }
    if (line.rfind("AT16=", 0) == 0 && line.size() > 11 && line.substr(line.size() - 6) == ",01,32") {
        std::uint32_t a = 0;
        if (parsePlainHex(std::string_view(line).substr(5, line.size() - 11), a)) {
            if (!NorFlash::contains(a, 4)) {
                note("memory read outside the flash");
                ++stats_.errors;
                return bootReply("ERROR\r\n");
            }
            return bootReply(hex(flash_.readLe32(a), 8) + "\r\n");
        }
    }
    if (line == "AT**3") {
        bootReply("Download\r\n");
        note("start transfer: S-records at 115200 bit/s");
        phase_ = Phase::Upload;
        rate_ = 115200;
        ram_.assign(kRamSize, 0);
        loaded_.clear();
        dataRecords_ = 0;
        return;
    }
    note("unknown boot ROM command");
    ++stats_.errors;
    bootReply("ERROR\r\n");
}

// ------------------------------------------------------------------ upload

void Phone::uploadFail(const std::string& reason) {
    note("S-record refused: " + reason);
    ++stats_.errors;
    phase_ = Phase::UploadFailed;
    send("ERROR " + reason + "\r\n");
}

bool Phone::loaderIsKnown(std::uint32_t start, std::string& why) const {
    const Range expected{kLoaderAddress, kLoaderAddress + kLoaderSize};
    if (loaded_.size() != 1 || !(loaded_[0] == expected) || start != kLoaderAddress) {
        why = "not the known flash loader";
        return false;
    }
    static const std::uint8_t kPattern[4] = {0xFE, 0xFF, 0xFF, 0xEA};
    for (std::uint32_t i = 0; i < kLoaderSize; ++i) {
        if (ram_[kLoaderAddress - kRamBase + i] != kPattern[i & 3]) {
            why = "not the known flash loader";
            return false;
        }
    }
    return true;
}

void Phone::uploadLine(const std::string& line, bool clean) {
    ++stats_.records;
    if (phase_ == Phase::UploadFailed) {
        ++stats_.errors;
        return send("ERROR upload already refused\r\n");
    }
    if (faultError(line)) return uploadFail("fault");
    if (!clean) return uploadFail("bad character in record");
    SRecord r;
    std::string why;
    if (!parseSRecord(line, r, why)) return uploadFail(why);
    if (r.isData()) {
        const std::uint64_t end = std::uint64_t(r.address) + r.data.size();
        if (r.address < kRamBase || end > std::uint64_t(kRamBase) + kRamSize)
            return uploadFail("address outside RAM");
        std::copy(r.data.begin(), r.data.end(), ram_.begin() + (r.address - kRamBase));
        addRange(loaded_, {r.address, std::uint32_t(end)});
        ++dataRecords_;
    } else if (r.isCount()) {
        const std::uint32_t mask = r.type == 5 ? 0xFFFF : 0xFFFFFF;
        if (r.address != (dataRecords_ & mask)) return uploadFail("record count mismatch");
    } else if (r.isStart()) {
        if (!cfg_.acceptAnyLoader) {
            if (!loaderIsKnown(r.address, why)) return uploadFail(why + ", not started");
        } else {
            bool inside = false;
            for (const Range& x : loaded_) inside = inside || (r.address >= x.begin && r.address < x.end);
            if (!inside) return uploadFail("start address outside the loaded program");
        }
        send(".");
        note("flash loader started at " + hex(r.address, 6) + ", 115200 bit/s");
        ++stats_.sessions;
        phase_ = Phase::Loader;
        address_.reset();
        size_.reset();
        return;
    }
    send(".");
}

// ------------------------------------------------------------------ loader

void Phone::loaderError(const std::string& reason) {
    note("loader refuses: " + reason);
    ++stats_.errors;
    send("ERROR " + reason + "\n\r");
}

void Phone::loaderLine(const std::string& line, bool clean) {
    if (!countCommand()) return;
    note("loader command \"" + line + "\"" + (clean ? "" : " (malformed)"));
    if (!clean) return loaderError("bad command line");
    if (faultError(line)) return loaderError("fault");
    const std::string echo = line + "\r\n";
    if (line == "AT") return send(echo + "OK\n\r");
    if (line.size() < 5 || line.compare(0, 4, "AT##") != 0) return loaderError("unknown command");
    const char letter = line[4];
    std::optional<std::string_view> arg;
    if (line.size() > 5) {
        if (line[5] != '=') return loaderError("unknown command");
        arg = std::string_view(line).substr(6);
    }
    const bool needsArg = letter == 'P' || letter == 'L' || letter == 'S';
    if (std::string_view("PVILSEBCRT").find(letter) == std::string_view::npos)
        return loaderError("unknown command");
    if (needsArg != arg.has_value()) return loaderError("bad argument");
    std::uint32_t value = 0;
    if (needsArg && !parseHexArgument(*arg, value)) return loaderError("bad argument");
    const bool haveRange = address_ && size_;
    switch (letter) {
        case 'P':
            if (value != 57600 && value != 115200 && value != 230400 && value != 460800)
                return loaderError("bit rate not supported");
            send(echo + "OK\n\r");
            rate_ = value;
            note("line speed now " + std::to_string(value) + " bit/s");
            return;
        case 'V':
            return send(echo + "Flash loader version 100 (stand-in)\n\rOK\n\r");
        case 'I':
            return send(echo + "FLASH device: AMD " + cfg_.chip + "\n\rFLASH size: 16384 KB at " +
                        hex(kFlashBase, 7) + "\n\rOK\n\r");
        case 'L':
            if (!NorFlash::contains(value, 1)) return loaderError("address outside the flash");
            address_ = value;
            size_.reset();
            return send(echo + "OK\n\r");
        case 'S':
            if (!address_) return loaderError("size before address");
            if (!NorFlash::contains(*address_, value)) return loaderError("range leaves the flash");
            size_ = value;
            return send(echo + "OK\n\r");
        case 'E':
            if (!haveRange) return loaderError("no range set");
            send(echo);
            phase_ = Phase::Erase;
            after(cfg_.echoPause, [this] { erase(); });
            return;
        case 'B':
            if (!haveRange) return loaderError("no range set");
            send(echo);
            phase_ = Phase::Busy;  // the pause after the echo
            after(cfg_.echoPause, [this] { beginData(); });
            return;
        case 'C':
        case 'R': {
            if (!haveRange) return loaderError("no range set");
            const Sums s = computeSums(flash_.view(*address_, *size_));
            note(std::string(letter == 'C' ? "checksum " : "CRC ") + "over " + hex(*address_, 7) + "+" +
                 hex(*size_, 1));
            const std::string value = (letter == 'C' ? hex(s.checksum, 8) : hex(s.crc, 4)) + "\n\r";
            const Micros readTime =
                cfg_.timing ? Micros(*size_) * (letter == 'C' ? kChecksumPsPerByte : kCrcPsPerByte) / 1'000'000 : 0;
            if (readTime == 0) return send(echo + value);
            // The echo at once; the value once the range has been read.
            send(echo);
            phase_ = Phase::Busy;
            after(readTime, [this, value] {
                send(value);
                phase_ = Phase::Loader;
            });
            return;
        }
        case 'T':
            send(echo + "OK\n\r");
            note("session ended by the host");
            phase_ = Phase::Ended;
            after(cfg_.restartAfterEnd, [this] { restart("session over"); });
            return;
    }
}

void Phone::erase() {
    sectors_ = flash_.sectorsOf(*address_, *size_);
    note("erasing " + std::to_string(sectors_.size()) + " sector(s) for " + hex(*address_, 7) + "+" +
         hex(*size_, 1));
    eraseStep(0);
}

void Phone::eraseStep(std::size_t i) {
    if (i == sectors_.size()) {
        send(sectors_.empty() ? "OK\n\r" : "\n\rOK\n\r");
        phase_ = Phase::Loader;
        return;
    }
    const Micros perSector = cfg_.faults.sectorErase ? *cfg_.faults.sectorErase
                             : cfg_.timing          ? kSectorEraseTime
                                                    : 0;
    after(perSector, [this, i] {
        flash_.eraseKeeping(sectors_[i], *address_, *size_);
        send("%");
        eraseStep(i + 1);
    });
}

void Phone::beginData() {
    cursor_ = *address_;
    remaining_ = *size_;
    note("block download of " + std::to_string(remaining_) + " bytes to " + hex(cursor_, 7));
    if (remaining_ == 0) {
        send("OK\n\r");
        phase_ = Phase::Loader;
        return;
    }
    nextBlock();
}

void Phone::nextBlock() {
    blockSize_ = std::min<std::uint32_t>(1024, remaining_);
    block_.clear();
    send("NEXT\n\r");
    nextSentAt_ = lastQueuedAt();
    phase_ = Phase::Data;
}

void Phone::dataByte(std::uint8_t b, Micros at) {
    if (at < nextSentAt_) return dataError("data before NEXT");
    block_.push_back(b);
    timerAt_ = clock_ + kBlockTimeout;
    const std::size_t n = blockSize_;
    const bool blankPrefix = isMarkerPrefix(block_, kBlankMarker);
    const bool zeroPrefix = isMarkerPrefix(block_, kZeroMarker);
    if (block_.size() == kMarkerLength && (blankPrefix || zeroPrefix))
        return completeBlock(blankPrefix ? Block::Blank : Block::Zero);
    if (block_.size() < n) return;
    if (block_.size() == n) {
        if (n < kMarkerLength && (blankPrefix || zeroPrefix)) {
            timerAt_ = clock_ + kMarkerGap;  // maybe a marker: wait for the rest
            return;
        }
        return completeBlock(Block::Raw);
    }
    // More than a short block holds, and no marker.
    if (!blankPrefix && !zeroPrefix) dataError("more bytes than the block holds");
}

void Phone::completeBlock(Block kind) {
    timerAt_.reset();
    const std::uint32_t n = blockSize_;
    std::uint32_t words = 0;  // words that actually need programming
    if (kind == Block::Raw) {
        for (std::uint32_t i = 0; i < n; i += 2)
            words += (block_[i] != 0xFF || (i + 1 < n && block_[i + 1] != 0xFF)) ? 1 : 0;
    } else if (kind == Block::Zero) {
        words = (n + 1) / 2;
    }
    const Micros programTime = cfg_.timing ? Micros(words) * kWordProgramNs / 1000 : 0;
    // Bytes that come before the phone could have asked for them are a host
    // out of step: refuse the block rather than program it.
    if (!rx_.empty() && rx_.front().at <= clock_ + programTime)
        return dataError("more bytes than the block holds");
    switch (kind) {
        case Block::Raw: flash_.program(cursor_, std::span<const std::uint8_t>(block_.data(), n)); break;
        case Block::Blank: flash_.programFill(cursor_, n, 0xFF); break;
        case Block::Zero: flash_.programFill(cursor_, n, 0x00); break;
    }
    ++stats_.blocks;
    cursor_ += n;
    remaining_ -= n;
    block_.clear();
    phase_ = Phase::Busy;  // programming
    after(programTime, [this] {
        if (remaining_ > 0) return nextBlock();
        send("OK\n\r");
        note("programmed " + hex(*address_, 7) + "+" + hex(*size_, 1));
        phase_ = Phase::Loader;
    });
}

void Phone::dataError(const std::string& reason) {
    timerAt_ = clock_ + kAbortQuiet;
    note("block download aborted: " + reason + "; input dropped until quiet");
    ++stats_.errors;
    send("ERROR " + reason + "\n\r");
    block_.clear();
    phase_ = Phase::DataAbort;
}

}  // namespace phonesim
