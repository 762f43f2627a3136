// The simulated phone's boot ROM and flash loader as one state machine,
// independent of the line it runs on: the owner feeds it the bytes the host
// sent with the time they came, advances it to the present, and takes the
// bytes the phone sends, each chunk with the time it is complete on the
// line and to be written in one piece. Time is in microseconds on a clock
// the owner chooses, so tests run it without waiting.
//
// Phases, as the phone goes through them:
//   announce  - sends 0x81 every 100 ms until the host answers 0x7E;
//   boot ROM  - 38400 bit/s, commands ended by CR, replies ended CR LF;
//   upload    - after "AT**3": 115200 bit/s, S-records ended by LF, each
//               acknowledged with "."; the start record starts the loader
//               if it is the known stand-in loader (or any, if allowed);
//   loader    - "AT" / "AT##x[=arg]" ended by CR LF, echoed + CR LF, own
//               lines ended LF CR; erase, block download, checksum, CRC.
// After "AT##T", a re-plug, or a long silence of the host, the phone
// starts over at announce.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nor_flash.hpp"
#include "srecord.hpp"

namespace phonesim {

using Micros = std::int64_t;

// Faults to inject; each unset means "behave".
struct Faults {
    std::optional<int> silentAfter;        // answer this many commands, then nothing at all
    std::optional<int> garbageBefore;      // the reply to this command (1-based) follows line noise
    std::optional<std::uint64_t> dropByte; // this received byte (1-based) is lost
    std::vector<std::string> errorOn;      // commands/records beginning so are answered "ERROR"
    int ramFailures = 0;                   // RAM tests that fail; -1: all
    std::optional<Micros> sectorErase;     // erase time of each 64 KiB sector
    std::optional<Micros> split;           // every write reaches the host in 2 to 4 pieces this far apart
    std::vector<std::uint32_t> worn;       // flash cells that keep their byte (erase and program fail)
    // The loader's own misdeeds, each at the loader command beginning so:
    std::vector<std::string> silentOn;     // from this command on, nothing at all
    std::vector<std::string> lowerEchoOn;  // the echo comes in lower case
    std::vector<std::string> garbageOn;    // line noise in place of the echo and reply
    std::optional<int> noAckRecord;        // the "." for this S-record (1-based) never comes
    std::optional<int> stallBlock;         // no "NEXT" before this block of a download (1-based); one past the last: no "OK"
    std::optional<int> eraseErrorAfter;    // the erase reports ERROR after this many sectors' marks
    bool endlessErase = false;             // the erase sends its marks and never ends
    std::optional<Micros> sumTime;         // "AT##C" and "AT##R" take this long to answer
};

struct PhoneConfig {
    std::string identity = "ITEST:012";  // boot ROM identity line; a "0x" line gets no "OK"
    std::string chip = "Am29DL323CB";    // named in the loader's "FLASH device:" line
    bool timing = false;                 // line and flash timing of the real parts
    bool acceptAnyLoader = false;
    bool strictSpeed = true;             // bytes sent at the wrong bit rate arrive garbled
    Micros announceInterval = 100'000;
    Micros echoPause = 50'000;           // after the echoes of E and B
    Micros idleReset = 20'000'000;       // a host silent this long while a session runs: start over; 0: never
    Micros restartAfterEnd = 1'000'000;  // from "AT##T" to the next announce
    Faults faults;
};

// What the host is to answer once a chunk has reached it.
enum class Cue : std::uint8_t {
    None,
    Block,   // "NEXT": the next block
    Record,  // ".": the next S-record of the loader
};

struct OutChunk {
    Micros at = 0;                   // complete on the line (or, in pieces, at the host) at this time
    std::vector<std::uint8_t> bytes;
    std::uint32_t rate = 0;          // bit rate the phone sent it at
    bool announce = false;           // a lone 0x81 of the announce phase
    Cue cue = Cue::None;             // set on the piece that completes a "NEXT" or "."
};

struct PhoneStats {
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    int commands = 0;
    int records = 0;
    int blocks = 0;
    int errors = 0;           // "ERROR" replies sent
    int speedMismatches = 0;  // received chunks sent at a bit rate the phone was not at
    int sessions = 0;         // loader runs started
    // The host's turnaround: from handing it a "NEXT" (or a loader line's
    // ".") to its first byte of the block (or the next line).
    std::vector<Micros> blockTurnarounds;
    std::vector<Micros> recordTurnarounds;
};

class Phone {
public:
    enum class Phase { Announce, BootRom, Upload, UploadFailed, Loader, Erase, Busy, Data, DataAbort, Ended, Silent };

    // Stand-in flash loader: 30,328 bytes of FE FF FF EA at 0x400000.
    static constexpr std::uint32_t kLoaderAddress = 0x400000;
    static constexpr std::uint32_t kLoaderSize = 30328;
    static constexpr std::uint32_t kRamBase = 0x400000;
    static constexpr std::uint32_t kRamSize = 0x80000;

    Phone(NorFlash& flash, PhoneConfig config, Micros start = 0);

    // Bytes from the host at `now`. hostRates: the bit rates the host's port
    // was set to around that moment (empty: unknown, not checked);
    // hostFrameOk: false when its port is not at 8 data bits, no parity.
    void receive(std::span<const std::uint8_t> bytes, Micros now,
                 std::span<const std::uint32_t> hostRates = {}, bool hostFrameOk = true);
    // Runs everything due up to `now`.
    void advance(Micros now);
    // Earliest time at which advance() has work (or output falls due).
    std::optional<Micros> nextEvent() const;
    // Chunks complete on the line by `now`, in order; with the split fault,
    // the pieces due by `now`, each to be written on its own.
    std::vector<OutChunk> takeOutput(Micros now);
    // Battery out and in: back to announce.
    void replug(Micros now);

    Phase phase() const { return phase_; }
    std::uint32_t lineRate() const { return rate_; }
    // Waiting for the host between commands (flash consistent).
    bool idle() const;
    const PhoneStats& stats() const { return stats_; }
    const NorFlash& flash() const { return flash_; }

    // Events worth a line in the transcript.
    std::function<void(Micros, const std::string&)> onNote;

    static std::string_view phaseName(Phase p);

private:
    struct RxByte {
        std::uint8_t value;
        Micros at;
    };
    enum class Block { Raw, Blank, Zero };

    void note(const std::string& text);
    void send(std::string_view bytes, bool announce = false);
    void deliver(OutChunk chunk);
    void after(Micros delay, std::function<void()> step);
    Micros byteTime() const;
    Micros lastQueuedAt() const;
    void restart(const char* why);

    void onByte(std::uint8_t b, Micros at);
    void onTimer();
    bool countCommand(std::string_view line);  // false: the phone has gone silent
    void fallSilent();
    bool stalled(std::uint32_t block);  // the stall fault holds back the cue of this block
    void ackRecord();
    bool faultError(std::string_view text);

    void bootLine(const std::string& line, bool clean);
    void bootReply(std::string_view text);
    void bootRamTest(bool setUp);
    bool bootMemoryRead(const std::string& line);
    void uploadLine(const std::string& line, bool clean);
    void uploadFail(const std::string& reason);
    bool loaderIsKnown(std::uint32_t start, std::string& why) const;

    void loaderLine(const std::string& line, bool clean);
    void loaderCommand(char letter, std::uint32_t value, const std::string& echo);
    void loaderSum(char letter, const std::string& echo);
    void loaderError(const std::string& reason);
    void erase();
    void eraseStep(std::size_t i);
    void beginData();
    void nextBlock();
    void dataByte(std::uint8_t b, Micros at);
    void completeBlock(Block kind);
    void dataError(const std::string& reason);

    NorFlash& flash_;
    PhoneConfig cfg_;
    Phase phase_ = Phase::Announce;
    std::uint32_t rate_ = 38400;
    Micros clock_ = 0;
    Micros rxFree_ = 0;
    Micros txFree_ = 0;
    Micros lastActivity_ = 0;
    std::deque<RxByte> rx_;
    std::deque<OutChunk> out_;
    std::deque<OutChunk> delivery_;  // complete on the line, on their way to the host
    Micros lastDelivered_ = 0;
    std::uint64_t splitState_ = 0x5EED5EED5EED5EEDull;  // the same cuts on every run
    Cue awaiting_ = Cue::None;
    Micros cuedAt_ = 0;
    std::function<void()> pending_;
    Micros pendingAt_ = 0;
    std::optional<Micros> timerAt_;
    PhoneStats stats_;
    std::uint64_t rxCount_ = 0;
    int ramTests_ = 0;

    // line assembly
    std::string line_;
    bool lineClean_ = true;
    bool crPending_ = false;
    // The line so far and whether it is clean (printable, within its limit);
    // the next one starts empty and clean.
    std::pair<std::string, bool> takeLine();
    // A byte of the line: kept below max bytes; an unprintable one, or one
    // past max, makes the line unclean.
    void lineByte(std::uint8_t b, std::size_t max);

    // boot ROM
    bool csRam_ = false;  // AT01 chip-select setup done (RAM tests of AT05)
    bool cs7_ = false;    // AT11=07 setup done (RAM test of AT15)

    // upload
    std::vector<std::uint8_t> ram_;
    std::vector<Range> loaded_;
    std::uint32_t dataRecords_ = 0;

    // loader range and data phase
    std::optional<std::uint32_t> address_;
    std::optional<std::uint32_t> size_;
    std::uint32_t cursor_ = 0;
    std::uint32_t remaining_ = 0;
    std::uint32_t blockSize_ = 0;
    Micros nextSentAt_ = 0;
    std::vector<std::uint8_t> block_;
    std::vector<std::uint32_t> sectors_;
};

}  // namespace phonesim
