// The command channel to the flash loader (and, for its commands, the boot
// ROM): the command sender, the reply line reader and parser, block kinds,
// the progress display and the loader exchanges.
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

// Sends a command text: byte by byte with 40 ms pacing to a dongle, whole
// on the wire.
void send_text(DownloadRun& s, const std::string& text);
void send_command(DownloadRun& s, char letter);
// Sends a text with write_text (no terminator), completing what its single
// attempt left over.
void write_text_fully(DownloadRun& s, const std::string& text);
// Applies a rate to the port (and programs a dongle); false on failure.
bool set_port_speed(DownloadRun& s, long rate);
void send_command(DownloadRun& s, char letter, std::uint32_t argument);

// One reply line: kOk with the line (at most 80 characters), kErrNothing when
// seconds x 1000 ms pass without a character, or the port's failure code.
constexpr std::size_t kMaxReplyLine = 80;
int read_reply_line(SerialPort* port, int seconds, std::string& line);

enum class Reply { Next, Ok, Download, RamPass, RamFail, None };

// Reads lines until one ends the wait. ERROR 3 on a timeout, ERROR 4 on an
// "ERROR" line. value is set by "ITEST" and "0x" lines.
Reply wait_reply(DownloadRun& s, int seconds, std::int32_t* value = nullptr);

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

// Loader exchanges.
void greeting(DownloadRun& s);
void speed_change(DownloadRun& s);
struct FlashSums {
    std::uint32_t checksum = 0;
    std::uint16_t crc = 0;
};
// The per-file exchange in the run's mode, or in `mode` when given (a /k
// check runs as in verify mode: nothing erased or written).
FlashSums file_exchange(DownloadRun& s, DataFile& file, std::int32_t address, std::uint32_t image_size);
FlashSums file_exchange(DownloadRun& s, DataFile& file, std::int32_t address, std::uint32_t image_size, Mode mode);
void terminate_exchange(DownloadRun& s);

// Sends one block of at most n bytes read from the file and returns its kind;
// stops the run when the file cannot be read.
BlockKind send_block(DownloadRun& s, DataFile& file, std::uint32_t n);

}  // namespace dl
