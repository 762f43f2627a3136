// flashread: reads the phone's flash through its boot ROM and writes what an
// owner needs from it: the two table sectors that the melody manager's
// "Flash!" patches, a backup of everything "Flash!" and the large-melody
// patch can change (the way back), a dump for the stock melody extraction,
// or any range. It only reads: see boot_rom_reader.hpp.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "stock/stock.hpp"

namespace dl {

enum class ReadCommand { Sectors, Backup, Dump, Range, Restore };

struct FlashreadOptions {
    ReadCommand command = ReadCommand::Sectors;
    int port_index = 1;  // COM2, as the download tool
    std::string file;    // dump and range
    // backup: the folder to resume (empty: a new one); restore: the backup
    std::string folder;
    std::string loader = "1000k_cs0.s37";  // /f: the flash loader of restore and of a resume's check
    std::string speed;                     // /s:230 or /s:460: restore's line speed
    std::uint32_t address = 0;  // range
    std::uint32_t size = 0;
    const stock::FirmwareProfile* firmware = nullptr;  // named by /fw:
    int blocks = 1;             // backup: the 64 KiB blocks of the melody image (/blocks:N)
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

// The most melody blocks a backup reads: a melody image starts at
// 0x16E0000 at the lowest.
constexpr int kMaxMelodyBlocks = 18;

// One file of a backup: the flash at `address`, `size` bytes.
struct BackupFile {
    std::string name;
    std::uint32_t address;
    std::uint32_t size;
    const char* what;  // "slot table sector", ...
};
// What "backup" reads, in the order it reads and writes them: the two table
// sectors under the names the melody manager wants (mtdX.bin, ntdX.bin),
// the melody area's `blocks` top blocks from 0x17F0000 downwards
// (flash-17F0000.bin, ...), and the patch's sector (flash-1140000.bin).
std::vector<BackupFile> backup_files(const stock::FirmwareProfile& fw, int blocks);
// The download tool's command lines that write the files back, each file
// at its address, at most ten files a run (the tool's limit).
// `folder`: where the files lie, as the command lines name them.
std::vector<std::string> restore_commands(const std::vector<BackupFile>& files, int port_number,
                                          const std::string& folder = {});

// What one memory read costs (stock::kBootRomWordMicros), and the time
// `bytes` take, as said up front: "about 9 minutes".
constexpr std::uint32_t kWordMicros = stock::kBootRomWordMicros;
std::string reading_time_text(std::uint64_t bytes);

// What writing `blocks` 64 KB files with the download tool's code takes,
// measured against the simulated phone's real line and flash times: the
// loader's upload and the greeting about 15 s, then erasing, writing and
// checking each 64 KB about 7 s at 115200 bit/s, 4 s at 230400, 3 s at
// 460800 ("about 45 seconds").
std::string writing_time_text(std::uint64_t blocks, const std::string& speed);

// An address of the flash as the tool writes it: 0x16D0000.
std::string hex7(std::uint32_t address);

// The progress line (without its leading carriage return): percent, bytes/s
// and the time left.
std::string progress_text(std::uint64_t done, std::uint64_t total, std::uint32_t elapsed_ms);

// The whole program; returns the exit code.
int run_flashread(const std::vector<std::string>& args, Console& console);

// One command as options give it (the program's work after its command
// line; other programs call the backup this way). `folder_out` gets the
// backup's folder. Returns the exit code.
int run_flashread_command(const FlashreadOptions& options, Console& console, std::string* folder_out = nullptr);

}  // namespace dl
