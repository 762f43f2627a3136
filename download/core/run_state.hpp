// State of one run of the download tool, shared by its stages, the boot ROM
// handshake and the loader exchange; the stages of a run by name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "c_file.hpp"
#include "console.hpp"
#include "line.hpp"
#include "options.hpp"
#include "report.hpp"
#include "serial_port.hpp"

namespace dl {

inline constexpr const char* kToolVersion = "3.32";
inline constexpr const char* kToolDate = "Jun 11 2003";

// Thrown to end the run with exit code 1; the driver closes the port.
struct Stop {};
// Thrown when a /k check found a range that differs (nothing was written).
struct NotWritten {};

// The stages of a run, in the order the run takes them (run_stages in
// stages.cpp lists them, each a function). A stage the options leave out is passed
// through without a word; a stop ends the run in the stage it happened in.
enum class Stage {
    CommandLine,    // the arguments read
    FindLoader,     // the flash loader file found and opened
    PrepareChecks,  // the /k files opened and measured
    OpenPort,       // the port opened at 38400 bit/s
    Announce,       // the boot ROM's ENQ answered (dongle, or the qd5 target)
    ImageHeaders,   // image info mode: the sizes read from the image headers
    Probe,          // boot ROM or a loader already running
    BootRom,        // identity, chip select, RAM test, start of transfer
    LoaderUpload,   // the loader's S-records into RAM at 115200 bit/s
    SpeedChange,    // the loader asked for the run's speed
    Greeting,       // "AT" and the loader's version
    Checks,         // the /k ranges compared, before anything is erased
    Files,          // each file written, verified or measured
    Terminate,      // "AT##T": the loader told the work is over
    Done,
};
const char* stage_name(Stage stage);

// Exit codes of the download tool.
inline constexpr int kExitDone = 0;        // every file processed, every verdict a match
inline constexpr int kExitStopped = 1;     // a stop (command line, loader file, port, phone)
inline constexpr int kExitMismatch = 2;    // every file processed, some verdict a mismatch
inline constexpr int kExitNotWritten = 3;  // a range checked with /k differs: nothing was written

// The data file currently being processed.
struct DataFile {
    CFile file;
    std::string name;         // as given on the command line
    std::uint32_t size = 0;
    std::uint32_t rounded = 0;  // size rounded up to 64 KiB
    std::uint32_t kib = 0;      // size in KiB rounded to nearest
    std::uint32_t checksum = 0;
    std::uint16_t crc = 0xFFFF;
    std::uint32_t blocks_shown = 0;
};

struct DownloadRun {
    DownloadRun(const Options& o, Console& c) : opt(o), con(c) {}
    Options opt;
    Console& con;
    Line line;
    Stage stage = Stage::CommandLine;
    CFile loader;  // the flash loader file
    std::vector<std::uint32_t> image_sizes;
    DataFile data;
    // Flash ranges (inclusive) of the files prepared so far.
    std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
    // Bound on the wait for the phone's ENQ: time enough to plug a phone in.
    int enq_limit_ms = 120000;
    // DOWNLOAD_REPORT's file, when there is one (the driver owns it).
    ReportFile* report = nullptr;
    // A verdict of this run was a mismatch.
    bool mismatch = false;
};

// Writes text into the report file, when there is one.
void report(DownloadRun& s, const std::string& text);

std::string rule(char c);  // 79 copies of c and a line break

// Prints "\n", the dash rule, the message, the dash rule; then stops.
[[noreturn]] void fail_framed(DownloadRun& s, const std::string& message);
// The serial port failed under the run (a cable pulled, a device gone).
[[noreturn]] void fail_link(DownloadRun& s, int code);
// Asks a question; no one is expected to answer, so the answer is yes.
void ask(DownloadRun& s, const char* question);
// Waits ms milliseconds on the line's idle pause (the tick count before the
// port is open).
void pause_ms(DownloadRun& s, int ms);

}  // namespace dl
