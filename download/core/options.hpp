// The download tool's command line: run options and the usage text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dl {

constexpr int kMaxFiles = 10;
constexpr std::int32_t kDefaultAddress = 0x400000;
constexpr std::int32_t kDspAddress = 0x700000;

enum class Target { Qd5 = 0, Qd5Dsp = 1, R27 = 2 };
enum class LinkMode { Wire = 0, Dongle = 1 };
enum class Mode { Download, Verify, ImageInfo };

struct FileArg {
    std::string name;
    std::int32_t address = kDefaultAddress;
};

struct Options {
    std::vector<FileArg> files;
    // /k:FILE[:ADDR] (repeatable, up to 10): ranges of the flash compared
    // with these files after the greeting, before anything is erased; a
    // range that differs stops the run with nothing written.
    std::vector<FileArg> checks;
    int port_index = 1;  // COM2
    Target target = Target::Qd5;
    LinkMode link = LinkMode::Wire;
    // 2 (/p) is accepted as a location of its own but searched exactly as 0
    // (find_loader in bootrom.cpp): command lines that give /p still run,
    // and the loader is found where it would be without it.
    int loader_location = 0;  // 0 default search, 1 local only, 2 searches like 0
    bool loader_named = false;
    std::string loader_name;
    long speed = 115200;
    int chip_select = 1;
    bool skip_enq = false;
    bool verify = false;
    bool image_info = false;

    Mode mode() const { return image_info ? Mode::ImageInfo : verify ? Mode::Verify : Mode::Download; }
};

// Reads the arguments after the program name. False on a command-line error
// (the caller prints the usage text and ends with exit code 1).
bool parse_command_line(const std::vector<std::string>& args, Options& options);

// The usage text, exactly as printed.
std::string usage_text();

// Reads a file argument: name, or name:address (hexadecimal, optional "0x"),
// with a drive letter's colon taken as part of the name. False when the
// address after a drive letter's path is zero.
bool parse_file_argument(const std::string& arg, FileArg& file);

}  // namespace dl
