// The flash loader: its "AT##" commands, the erase, the block download into
// the NOR flash with its markers, the checksum and CRC of a range.
#include "phone.hpp"
#include "phone_parts.hpp"

#include <cctype>

namespace phonesim {

using namespace detail;
using protocol::letterOf;

// The loader ends its own lines LF CR, unlike the CR LF of its echoes.
void Phone::loaderError(const std::string& reason) {
    note("loader refuses: " + reason);
    ++stats_.errors;
    send("ERROR " + reason + "\n\r");
}

void Phone::loaderLine(const std::string& line, bool clean) {
    // Counting comes first, so the silence and noise faults also apply to malformed lines.
    if (!countCommand(line)) return;
    note("loader command \"" + line + "\"" + (clean ? "" : " (malformed)"));
    if (!clean) return loaderError("bad command line");
    if (faultError(line)) return loaderError("fault");
    if (startsWithAny(line, cfg_.faults.garbageOn)) {
        note("fault: line noise in place of the reply");
        return send(kGarbageReply);
    }
    // The echo is built once and prefixed to the reply; the lower-case fault changes only this
    // copy.
    std::string echo = line + "\r\n";
    if (startsWithAny(line, cfg_.faults.lowerEchoOn)) {
        note("fault: the echo in lower case");
        for (char& c : echo) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (line == protocol::kAttention) return send(echo + "OK\n\r");
    // The letter follows the prefix. Anything after it must start with '=', so "AT##C" is read as
    // 'C' and "AT##CX" is an unknown command.
    const std::size_t at = protocol::kLoaderCommand.size();  // the letter
    if (line.size() <= at || !std::string_view(line).starts_with(protocol::kLoaderCommand))
        return loaderError("unknown command");
    const char letter = line[at];
    std::optional<std::string_view> arg;
    if (line.size() > at + 1) {
        if (line[at + 1] != '=') return loaderError("unknown command");
        arg = std::string_view(line).substr(at + 2);
    }
    // Only speed, destination and size take an argument. Giving one to any other command, or
    // leaving it off one of these, is a bad argument.
    const bool needsArg = letter == letterOf(protocol::kSpeed) || letter == letterOf(protocol::kDestination) ||
                          letter == letterOf(protocol::kSize);
    if (std::none_of(std::begin(protocol::kLoaderCommands), std::end(protocol::kLoaderCommands),
                     [letter](std::string_view c) { return letterOf(c) == letter; }))
        return loaderError("unknown command");
    if (needsArg != arg.has_value()) return loaderError("bad argument");
    std::uint32_t value = 0;
    if (needsArg && !parseHexArgument(*arg, value)) return loaderError("bad argument");
    loaderCommand(letter, value, echo);
}

// One well-formed "AT##" command, `value` its argument (0 without one).
void Phone::loaderCommand(char letter, std::uint32_t value, const std::string& echo) {
    // A range needs both values. Since a new destination clears the size, each new address needs
    // its size again.
    const bool haveRange = address_ && size_;
    switch (letter) {
        case letterOf(protocol::kSpeed):
            // The echo and OK leave at the old rate because send captures rate_ before it changes;
            // everything after goes at the new rate.
            if (value != 57600 && value != 115200 && value != 230400 && value != 460800)
                return loaderError("bit rate not supported");
            send(echo + "OK\n\r");
            rate_ = value;
            note("line speed now " + std::to_string(value) + " bit/s");
            return;
        case letterOf(protocol::kVersion):
            return send(echo + "Flash loader version 100 (stand-in)\n\rOK\n\r");
        case letterOf(protocol::kInformation):
            return send(echo + "FLASH device: AMD " + cfg_.chip + "\n\rFLASH size: 16384 KB at " +
                        hex(kFlashBase, 7) + "\n\rOK\n\r");
        case letterOf(protocol::kDestination):
            // The address alone must lie in the flash; the range is checked when the size comes.
            if (!NorFlash::contains(value, 1)) return loaderError("address outside the flash");
            address_ = value;
            size_.reset();
            return send(echo + "OK\n\r");
        case letterOf(protocol::kSize):
            if (!address_) return loaderError("size before address");
            if (!NorFlash::contains(*address_, value)) return loaderError("range leaves the flash");
            size_ = value;
            return send(echo + "OK\n\r");
        case letterOf(protocol::kErase):
            // The echo goes first. Input then waits, because a step is pending, until erase runs
            // after echoPause.
            if (!haveRange) return loaderError("no range set");
            send(echo);
            phase_ = Phase::Erase;
            after(cfg_.echoPause, [this] { erase(); });
            return;
        case letterOf(protocol::kBegin):
            if (!haveRange) return loaderError("no range set");
            send(echo);
            phase_ = Phase::Busy;  // the pause after the echo
            after(cfg_.echoPause, [this] { beginData(); });
            return;
        case letterOf(protocol::kChecksum):
        case letterOf(protocol::kCrc):
            if (!haveRange) return loaderError("no range set");
            return loaderSum(letter, echo);
        case letterOf(protocol::kTerminate):
            // Ended ignores input until the restart, restartAfterEnd later, sends the phone back
            // to announce.
            send(echo + "OK\n\r");
            note("session ended by the host");
            phase_ = Phase::Ended;
            after(cfg_.restartAfterEnd, [this] { restart("session over"); });
            return;
    }
}

// "AT##C" and "AT##R": the checksum or CRC of the range; with line timing
// the loader takes its time to read the range.
void Phone::loaderSum(char letter, const std::string& echo) {
    // The sums come from the flash as it is now, even when the answer is delayed.
    const Sums s = computeSums(flash_.view(*address_, *size_));
    const bool checksum = letter == letterOf(protocol::kChecksum);
    note(std::string(checksum ? "checksum " : "CRC ") + "over " + hex(*address_, 7) + "+" + hex(*size_, 1));
    const std::string value = (checksum ? hex(s.checksum, 8) : hex(s.crc, 4)) + "\n\r";
    // The sumTime fault overrides the computed time. The formula turns picoseconds per byte into
    // microseconds, so a 1,000,000-byte range takes as many microseconds as the constant has
    // picoseconds per byte.
    const Micros readTime = cfg_.faults.sumTime ? *cfg_.faults.sumTime
                            : cfg_.timing ? Micros(*size_) * (checksum ? kChecksumPsPerByte : kCrcPsPerByte) / 1'000'000
                                          : 0;
    if (readTime == 0) return send(echo + value);
    // The echo at once; the value once the range has been read.
    send(echo);
    phase_ = Phase::Busy;
    // The value follows only after the read time, and the loader takes commands again only then.
    after(readTime, [this, value] {
        send(value);
        phase_ = Phase::Loader;
    });
}

void Phone::erase() {
    // sectors_ holds the sector list across the delayed steps of the erase.
    sectors_ = flash_.sectorsOf(*address_, *size_);
    note("erasing " + std::to_string(sectors_.size()) + " sector(s) for " + hex(*address_, 7) + "+" +
         hex(*size_, 1));
    eraseStep(0);
}

void Phone::eraseStep(std::size_t i) {
    // Because i must be above 0, a value of 0 never fires. With 2 and five sectors, two '%' marks
    // come, then ERROR, and the remaining sectors are left as they were.
    if (cfg_.faults.eraseErrorAfter && i == std::size_t(*cfg_.faults.eraseErrorAfter) && i > 0) {
        note("fault: the erase fails");
        ++stats_.errors;
        send("\n\rERROR erase failed\n\r");
        phase_ = Phase::Loader;
        return;
    }
    // Once every sector has been erased, marks go on indefinitely and the phase stays Erase.
    if (cfg_.faults.endlessErase && i == sectors_.size()) {
        // The marks go on at the pace of the sectors, never less than 50 ms apart.
        const Micros gap = std::max<Micros>(cfg_.faults.sectorErase.value_or(0), kEndlessMarkGap);
        after(gap, [this, i] {
            send("%");
            eraseStep(i);
        });
        return;
    }
    if (i == sectors_.size()) {
        // The line break goes before "OK" only when '%' marks came first.
        send(sectors_.empty() ? "OK\n\r" : "\n\rOK\n\r");
        phase_ = Phase::Loader;
        return;
    }
    const Micros perSector = cfg_.faults.sectorErase ? *cfg_.faults.sectorErase
                             : cfg_.timing          ? kSectorEraseTime
                                                    : 0;
    // Each sector is erased when its step runs, so the flash shows the erase partway through.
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
    // A zero-size range has no blocks and gets "OK" at once, unless block 1 is the stalled one.
    if (remaining_ == 0) {
        if (!stalled(1)) send("OK\n\r");
        phase_ = Phase::Loader;
        return;
    }
    nextBlock();
}

bool Phone::stalled(std::uint32_t block) {
    // Block numbers count from 1.
    if (!cfg_.faults.stallBlock || std::int64_t(block) != *cfg_.faults.stallBlock) return false;
    note("fault: the cue for block " + std::to_string(block) + " never comes");
    return true;
}

void Phone::nextBlock() {
    // Blocks are 1024 bytes, except the last, which holds the rest.
    blockSize_ = std::min<std::uint32_t>(1024, remaining_);
    block_.clear();
    // The number comes from the offset: a cursor 2048 bytes past the address asks for block 3.
    if (!stalled((cursor_ - *address_) / 1024 + 1)) send("NEXT\n\r");
    // The "NEXT" counts as sent once it is complete on the line; bytes that arrived earlier are
    // refused.
    nextSentAt_ = lastQueuedAt();
    phase_ = Phase::Data;
}

void Phone::dataByte(std::uint8_t b, Micros at) {
    // Each byte restarts the block timeout.
    if (at < nextSentAt_) return dataError("data before NEXT");
    block_.push_back(b);
    timerAt_ = clock_ + kBlockTimeout;
    const std::size_t n = blockSize_;
    const bool blankPrefix = isMarkerPrefix(block_, kBlankMarker);
    const bool zeroPrefix = isMarkerPrefix(block_, kZeroMarker);
    // Once kMarkerLength bytes match a marker, the block is complete as a fill, whatever its size.
    if (block_.size() == kMarkerLength && (blankPrefix || zeroPrefix))
        return completeBlock(blankPrefix ? Block::Blank : Block::Zero);
    if (block_.size() < n) return;
    if (block_.size() == n) {
        // A block shorter than a marker that still matches a marker prefix may be a marker; a
        // shorter wait decides.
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
        // Counts 16-bit words with any byte other than 0xFF. For FF FF 12 FF FF, only the word at
        // 2 counts, so words is 1. A blank fill needs none.
        for (std::uint32_t i = 0; i < n; i += 2)
            words += (block_[i] != 0xFF || (i + 1 < n && block_[i + 1] != 0xFF)) ? 1 : 0;
    } else if (kind == Block::Zero) {
        // A zero fill programs every word: a 1023-byte block needs 512.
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
    // The cursor moves on before the programming delay; the step then asks for the next block or
    // ends the download.
    cursor_ += n;
    remaining_ -= n;
    block_.clear();
    phase_ = Phase::Busy;  // programming
    after(programTime, [this] {
        if (remaining_ > 0) return nextBlock();
        // The stall number here is one past the last block. For a size of 2500, the blocks are
        // 1024, 1024 and 452 bytes, so it is (2500+1023)/1024+1 = 4.
        if (!stalled((cursor_ - *address_ + 1023) / 1024 + 1)) send("OK\n\r");
        note("programmed " + hex(*address_, 7) + "+" + hex(*size_, 1));
        phase_ = Phase::Loader;
    });
}

void Phone::dataError(const std::string& reason) {
    // The cursor is not rewound, so blocks already programmed stay in the flash. Input is ignored
    // until kAbortQuiet passes without a byte.
    timerAt_ = clock_ + kAbortQuiet;
    note("block download aborted: " + reason + "; input dropped until quiet");
    ++stats_.errors;
    send("ERROR " + reason + "\n\r");
    block_.clear();
    phase_ = Phase::DataAbort;
}

}  // namespace phonesim
