// The command channel to the flash loader (and, for its commands, the boot
// ROM): the command sender, the reply parser, block kinds, the progress
// display and the loader exchange.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/phone_protocol.hpp"
#include "run_state.hpp"

namespace dl {

// Command letters and the progress characters of the block kinds, in one
// table ("H" has no command kind here).
inline constexpr char kLetters[] = "BCREIVSHLTP.o-";

// The loader's commands by their letters; their texts are the protocol's.
enum Command : char {
    kBegin = protocol::letterOf(protocol::kBegin),              // "AT##B"
    kChecksum = protocol::letterOf(protocol::kChecksum),        // "AT##C"
    kCrc = protocol::letterOf(protocol::kCrc),                  // "AT##R"
    kErase = protocol::letterOf(protocol::kErase),              // "AT##E"
    kInformation = protocol::letterOf(protocol::kInformation),  // "AT##I"
    kVersion = protocol::letterOf(protocol::kVersion),          // "AT##V"
    kSize = protocol::letterOf(protocol::kSize),                // "AT##S"
    kDestination = protocol::letterOf(protocol::kDestination),  // "AT##L"
    kTerminate = protocol::letterOf(protocol::kTerminate),      // "AT##T"
    kSpeed = protocol::letterOf(protocol::kSpeed),              // "AT##P"
};

std::string command_text(char letter);
std::string command_text(char letter, std::uint32_t argument);

// Sends a command text on the run's line (paced to a dongle, whole on the
// wire); a line that fails stops the run.
void send_text(DownloadRun& s, const std::string& text);
void send_command(DownloadRun& s, char letter);
// Sends a text with write_text (no terminator), completing what its single
// attempt left over.
void write_text_fully(DownloadRun& s, const std::string& text);
// Applies a rate to the port (and programs a dongle); false on failure.
bool set_port_speed(DownloadRun& s, long rate);
void send_command(DownloadRun& s, char letter, std::uint32_t argument);

enum class Reply { Next, Ok, Download, RamPass, RamFail, None };

// Reads lines until one ends the wait. ERROR 3 on a timeout, ERROR 4 on an
// "ERROR" line. value is set by "ITEST" and "0x" lines. A size above the bank
// of the flash chip the loader names (bank_size, 0: none) is asked about.
Reply wait_reply(DownloadRun& s, int seconds, std::int32_t* value = nullptr, std::uint32_t bank_size = 0);

// The chip names of the information reply and their bank limits.
std::uint32_t bank_limit_of(const std::string& chip);

enum class BlockKind { Blank, Zero, Data };
BlockKind classify_block(const unsigned char* data, std::size_t length);
char progress_char(BlockKind kind);
inline constexpr const char* kBlankMarker = "__BLANKBLANK__";
inline constexpr const char* kZeroMarker = "__ZERO__ZERO__";

// The progress text for the next block: the percentage row end every 64
// blocks, then the block's character. Advances the count shown.
std::string progress_step(DataFile& file, char block_char);

struct FlashSums {
    std::uint32_t checksum = 0;
    std::uint16_t crc = 0;
};

// The exchange with the flash loader once it runs: the greeting, the line's
// speed, each file's range, erase, blocks and sums, and the end. It keeps
// the size of the file in hand for the bank question.
class LoaderExchange {
public:
    explicit LoaderExchange(DownloadRun& run) : s_(run) {}
    // "AT" and the loader's version.
    void greeting();
    // Asks the loader for the run's speed and follows it when it agrees.
    void speed_change();
    // The per-file exchange in `mode` (a /k check runs as in verify mode:
    // nothing erased or written); image_size is the size in image info mode.
    FlashSums file(DataFile& file, std::int32_t address, std::uint32_t image_size, Mode mode);
    // "AT##T": the work is over.
    void terminate();

private:
    Reply reply(int seconds, std::int32_t* value = nullptr) { return wait_reply(s_, seconds, value, size_); }
    void write_blocks(DataFile& file);
    FlashSums flash_sums();

    DownloadRun& s_;
    std::uint32_t size_ = 0;  // of the current file, as sent to the phone
};

// The per-file exchange in the run's mode, or in `mode` when given.
FlashSums file_exchange(DownloadRun& s, DataFile& file, std::int32_t address, std::uint32_t image_size);
FlashSums file_exchange(DownloadRun& s, DataFile& file, std::int32_t address, std::uint32_t image_size, Mode mode);

// Sends one block of at most n bytes read from the file and returns its kind;
// stops the run when the file cannot be read.
BlockKind send_block(DownloadRun& s, DataFile& file, std::uint32_t n);

}  // namespace dl
