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

// What the protocol did, for the tests: the last failure's reason.
enum class Failure {
    none,
    portError,       // the port could not be opened
    cancelled,       // "Close" while waiting for the phone
    loaderInvalid,   // the carried loader text cannot be sent
    noAnswer,        // a bound ran out
    wrongAnswer,     // an echo, "NEXT" or "OK" did not match
    eraseError,      // the phone reported an erase failure ("ERROR ...")
    refused,         // the phone answered "ERROR ..." to anything else
    lineLost,        // reading or writing the port failed
    fileUnreadable,  // the file exists but cannot be read
    fileTooLarge,    // larger than the phone's flash
    badArguments,    // an empty or malformed file name or address
    fileMissing,     // a file of the run did not exist
    checkFailed,     // the phone's checksum or CRC of a written file differs from the file's
    notThisPhone,    // a range checked before any erase differs from its file
};

// One flashing run in built-in mode. Everything runs on the caller's
// thread; the waits dispatch window messages through the Ui.
class Session {
public:
    Session(Clock& clock, Ui& ui, bool english, int fileCount, FileLoader files = loadFile,
            Bounds bounds = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The connect procedure. True: loader running, link open.
    bool connect(const LinkOpener& open, int port, bool fastSpeed, std::string_view loader);
    // Before anything is erased: true when the phone's checksum and CRC of
    // [address, address + size of the file) equal the file's. Nothing is
    // erased or written. False ends the run (notThisPhone, or the failure
    // that stopped the comparison).
    bool check(const std::string& fileName, const std::string& address);
    // The per-file procedure for the next file of the run.
    FileOutcome flashFile(const std::string& fileName, const std::string& address);
    // How the run stands or ended.
    Report report() const;
    bool portOpen() const { return link_ != nullptr && portOpen_; }
    bool phoneConnected() const { return phoneConnected_; }
    bool ended() const { return ended_; }
    int fileIndex() const { return fileIndex_; }
    Failure failure() const { return failure_; }

private:
    bool connectFailed(Failure why, const char* text);
    void closeLink();
    Failure send(std::string_view text, std::string_view ending);
    Failure write(const std::uint8_t* data, std::size_t size);
    Failure receive(unsigned waitMs);
    Failure await(Await what, std::string_view command, unsigned boundMs, std::string* status = nullptr,
                  unsigned quietMs = 0);
    Failure awaitDot();
    Failure awaitValue(std::string_view command, unsigned boundMs, std::uint32_t& value);
    Failure command(std::string_view text, Await what, unsigned boundMs);
    // Keeps a failure on screen for the failure pause; "Close" ends it sooner.
    void showFailureFor();
    Failure waitForPhone();
    Failure uploadLoader(const std::vector<std::string_view>& lines);
    unsigned eraseBound(std::size_t size) const;
    Failure transfer(const std::vector<std::uint8_t>& data);
    // Sends address and size of a range.
    Failure range(const std::string& address, std::size_t size);
    // The phone's checksum and CRC of the range last set; `same` tells
    // whether they equal those of `data`.
    Failure compare(const std::vector<std::uint8_t>& data, bool& same);
    unsigned sumBound(std::size_t size) const;
    void setState(FileState state);  // of the current file
    FileOutcome endRun();
    FileOutcome failRun(Failure why);
    const char* failureText(Failure why) const;

    Clock& clock_;
    Ui& ui_;
    const Texts& texts_;
    FileLoader files_;
    Bounds bounds_;
    int fileCount_;
    int fileIndex_ = 0;
    std::unique_ptr<Link> link_;
    // Bytes read from the line and not yet taken by a wait: a reply's end
    // and the next reply may come in one read.
    std::uint8_t in_[256];
    std::size_t inAt_ = 0;
    std::size_t inEnd_ = 0;
    ReplyReader reader_;
    std::uint64_t lastPump_ = 0;
    bool portOpen_ = false;
    bool phoneConnected_ = false;
    bool ended_ = false;
    bool anyMissing_ = false;
    Failure failure_ = Failure::none;
    // For the report.
    Step step_ = Step::none;
    int checks_ = 0;                // checks made so far
    int failedCheck_ = 0;           // the check that differed
    int firstMissing_ = 0;          // the first file that was missing
    std::vector<FileState> states_;  // one per file of the run
    std::vector<std::uint32_t> taken_;  // bytes of each file the phone took, from its start
    int fileAtFault_ = 0;           // the file a failure ended the run at
    std::string phoneSaid_;
    std::string sums_;     // the phone's and the file's sums, when they differ
    std::string differs_;  // which checked range differs from which file
};

}  // namespace flasher
