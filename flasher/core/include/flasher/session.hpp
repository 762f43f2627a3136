// One flashing run in built-in mode over the protocol of protocol.hpp: the
// connect procedure, the checks before any erase, the per-file procedure,
// and the report of how the run stands or ended.
#pragma once

#include "flasher/protocol.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace flasher {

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
