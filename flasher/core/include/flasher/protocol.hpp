// The AT## flashing protocol as the flasher speaks it: the connect
// procedure (boot ROM handshake, loader upload, optional 460800 bit/s,
// greeting), the check of a flash range against a file before anything is
// erased (address, size, checksum, CRC), and the per-file procedure
// (address, size, erase, data blocks paced by "NEXT", "OK", the phone's
// checksum and CRC of what it wrote, and "AT##T" after the last file).
//
// Portable: it talks to the line, the clock and the progress window only
// through the three small interfaces below, so the same code runs against a
// COM port under Windows and against the simulated phone on a
// pseudo-terminal in the native tests.
#pragma once

#include "flasher/outcome.hpp"
#include "flasher/reply.hpp"
#include "flasher/texts.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace flasher {

// One open serial line to the phone.
class Link {
public:
    virtual ~Link() = default;
    // Takes up to `max` bytes that have arrived. When none has, waits up to
    // `waitMs` for the first one (0: not at all); it returns with what it
    // has as soon as it has any. Returns the count (0: nothing came) or -1
    // when the line has failed.
    virtual int read(std::uint8_t* buffer, std::size_t max, unsigned waitMs) = 0;
    // Writes all bytes in one go; false when the line has failed.
    virtual bool write(const std::uint8_t* data, std::size_t size) = 0;
    // Changes the line speed (bits per second).
    virtual bool setSpeed(std::uint32_t baud) = 0;
};

// Milliseconds since some start, and a sleep that costs what it says.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint64_t nowMs() = 0;
    virtual void sleepMs(unsigned ms) = 0;
};

// The progress window as the protocol sees it.
class Ui {
public:
    virtual ~Ui() = default;
    // Sets the status text, repaints it at once and dispatches pending
    // window messages.
    virtual void show(const std::string& text) = 0;
    // A second, smaller line under a failure: what the phone said, or
    // which file differs.
    virtual void detail(const std::string& text) = 0;
    virtual void colour(Rgb colour) = 0;
    virtual void closeButton(bool enabled) = 0;
    // Dispatches pending window messages.
    virtual void pump() = 0;
    // True once when the user has pressed "Close" since the last call.
    virtual bool takeCancel() = 0;
    // The run has ended: the window is to keep its last text for at least
    // `ms` more and then go by itself, without holding the caller.
    virtual void leaveShown(unsigned ms) = 0;
};

// Reads a file to be flashed, whole.
enum class FileStatus { ok, missing, unreadable, tooLarge };
using FileLoader = std::function<FileStatus(const std::string& name, std::vector<std::uint8_t>& bytes)>;
// The portable loader over the C library's file functions.
FileStatus loadFile(const std::string& name, std::vector<std::uint8_t>& bytes);

// Opens the numbered port at 38400 bit/s, 8 data bits; null when it cannot.
using LinkOpener = std::function<std::unique_ptr<Link>(int port)>;

// The lines of a loader text (Motorola S-records, CR LF line ends): each
// line without its line end. False for a text that no phone can be sent:
// no lines, a line over 254 characters or more than 50000 lines.
bool indexLoaderLines(std::string_view text, std::vector<std::string_view>& lines);

// Address text of a flashing run: "0x" and 1 to 8 hexadecimal digits.
bool isAddressText(std::string_view address);

// Size command argument: upper-case hexadecimal, at least 6 digits.
std::string sizeText(std::uint64_t size);

// Time bounds of the waits (milliseconds). The phone answers a command
// within a few milliseconds and acknowledges a loader line at once; erasing
// a 64 KiB sector of NOR flash takes up to seconds, and the phone reports
// each one with a "%".
struct Bounds {
    unsigned reply = 5000;         // echo, "NEXT", "OK", any reply
    unsigned loaderLine = 3000;    // the "." after a loader line
    unsigned eraseQuiet = 30000;   // erase: longest pause between two bytes
    unsigned eraseBase = 60000;    // erase in all: base ...
    unsigned erasePerSector = 15000;  // ... plus this per 64 KiB sector
    unsigned endReply = 1000;      // the reply to "AT##T"
    // "AT##C" / "AT##R": the phone reads the whole range for each, so the
    // bound grows with it: base plus this per 64 KiB.
    unsigned sumBase = 10000;
    unsigned sumPerSector = 250;
    unsigned endPause = 1000;      // "Done!" stays this long after the run has ended
    unsigned failurePause = 3000;  // a failure stays this long, unless "Close" is pressed
};

// How a file of the run ended.
enum class FileOutcome {
    written,      // written; the run goes on
    skipped,      // the file does not exist; the run goes on
    finished,     // the last file: the run has ended
    failed,       // the run has ended early
    notInRun,     // no open run: nothing was done
};

}  // namespace flasher
