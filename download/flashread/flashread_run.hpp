// flashread: reads the phone's flash through its boot ROM and writes what an
// owner needs from it: the two table sectors that the melody manager's
// "Flash!" patches (and that bring the phone back), a dump for the stock
// melody extraction, or any range. It only reads: see core/flash_read.hpp.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "stock/stock.hpp"

namespace dl {

enum class ReadCommand { Sectors, Dump, Range };

struct FlashreadOptions {
    ReadCommand command = ReadCommand::Sectors;
    int port_index = 1;  // COM2, as the download tool
    std::string file;    // dump and range
    std::uint32_t address = 0;  // range
    std::uint32_t size = 0;
    const stock::FirmwareProfile* firmware = nullptr;  // named by /fw:
    bool overwrite = false;
    bool help = false;
};

// Reads the arguments after the program name. False with a message on a
// command-line error.
bool parse_flashread_command_line(const std::vector<std::string>& args, FlashreadOptions& options,
                                  std::string& error);
std::string flashread_usage();

// A span of the flash.
struct FlashSpan {
    std::uint32_t address;
    std::uint32_t size;
};

// Where the firmware versions keep their version texts (those that the dump
// extraction recognises), in the order it tries them.
std::vector<FlashSpan> version_spans();
// What a dump holds for a firmware: the version texts, its stock melody
// region and the two table sectors.
std::vector<FlashSpan> dump_spans(const stock::FirmwareProfile& fw);
// The firmware's recognition and the check of read table sectors are
// stock::recogniseFirmware and stock::tablesInPlace, shared with the melody
// manager.

// The progress line (without its leading carriage return): percent, bytes/s
// and the time left.
std::string progress_text(std::uint64_t done, std::uint64_t total, std::uint32_t elapsed_ms);

// The whole program; returns the exit code.
int run_flashread(const std::vector<std::string>& args, Console& console);

}  // namespace dl
