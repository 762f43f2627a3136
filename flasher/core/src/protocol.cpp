// The flashing session's work on the files: the check of a range before
// anything is erased, the per-file procedure (address, size, erase, blocks,
// the phone's checksum and CRC), how a run ends and what it reports; and the
// helpers that read a file, a loader text and an address.
#include "flasher/session.hpp"

#include "core/checksum.hpp"
#include "flasher/cmdline.hpp"
#include "protocol/phone_protocol.hpp"
#include "session_parts.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace flasher {

using session::kCrLf;
using session::kMaxCommand;

namespace {

constexpr std::size_t kBlock = 1024;
constexpr std::size_t kMaxLoaderLines = 50000;
constexpr std::uint64_t kFlashSize = 0x1000000;

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

FileStatus loadFile(const std::string& name, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    errno = 0;
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return errno == ENOENT ? FileStatus::missing : FileStatus::unreadable;
    FileStatus status = FileStatus::ok;
    std::uint8_t chunk[65536];
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, f);
        if (bytes.size() + n > kFlashSize) {
            status = FileStatus::tooLarge;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (n < sizeof chunk) {
            if (std::ferror(f)) status = FileStatus::unreadable;
            break;
        }
    }
    std::fclose(f);
    if (status != FileStatus::ok) bytes.clear();
    return status;
}

bool indexLoaderLines(std::string_view text, std::vector<std::string_view>& lines) {
    lines.clear();
    std::size_t start = 0;
    for (std::size_t q = 0; q < text.size(); ++q) {
        if (text[q] != '\r') continue;
        // A line goes out with an LF in place of its CR LF, in one write.
        if (q - start > kMaxCommand - 1 || lines.size() == kMaxLoaderLines) return false;
        lines.push_back(text.substr(start, q - start));
        start = q + 2;  // steps over the LF after the CR
        if (start > text.size()) break;
    }
    return !lines.empty();
}

bool isAddressText(std::string_view address) {
    if (address.size() < 3 || address.size() > 10 || address[0] != '0' || address[1] != 'x') return false;
    return std::all_of(address.begin() + 2, address.end(), isHexDigit);
}

std::string sizeText(std::uint64_t size) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%06llX", static_cast<unsigned long long>(size));
    return buffer;
}

Session::Session(Clock& clock, Ui& ui, bool english, int fileCount, FileLoader files, Bounds bounds)
    : clock_(clock), ui_(ui), texts_(texts(english)), files_(std::move(files)), bounds_(bounds),
      fileCount_(fileCount), states_(static_cast<std::size_t>(std::max(fileCount, 0)), FileState::untouched),
      taken_(states_.size(), 0) {}

Session::~Session() = default;

const char* Session::failureText(Failure why) const {
    switch (why) {
    case Failure::portError: return texts_.portError;
    case Failure::loaderInvalid: return texts_.loaderDamaged;
    case Failure::noAnswer: return texts_.noAnswer;
    case Failure::wrongAnswer: return texts_.wrongAnswer;
    case Failure::eraseError: return texts_.eraseError;
    case Failure::lineLost: return texts_.lineLost;
    case Failure::fileUnreadable: return texts_.fileReadError;
    case Failure::fileTooLarge: return texts_.fileTooLarge;
    case Failure::badArguments: return texts_.wrongAddress;
    case Failure::fileMissing: return texts_.fileNotFound;
    case Failure::refused: return texts_.refused;
    case Failure::notThisPhone: return texts_.notThisPhone;
    case Failure::checkFailed:  // its text names the file: see compare's caller
    case Failure::none:
    case Failure::cancelled: break;
    }
    return "";
}

// The bound of an erase grows with the sectors it touches.
unsigned Session::eraseBound(std::size_t size) const {
    const std::uint64_t bound = bounds_.eraseBase + std::uint64_t{bounds_.erasePerSector} * (size / 65536 + 2);
    return static_cast<unsigned>(std::min<std::uint64_t>(bound, 0xFFFFFFFFu));
}

// The blocks, each asked for with "NEXT", then the "OK" of the last. Each
// block's progress is shown while the block is on its way.
Failure Session::transfer(const std::vector<std::uint8_t>& data) {
    const std::size_t size = data.size();
    const std::size_t blocks = size / kBlock;
    int shown = -1;
    // The phone asks for each next block once it has written the one before.
    auto took = [this](std::size_t bytes) {
        if (fileIndex_ >= 1 && static_cast<std::size_t>(fileIndex_) <= taken_.size())
            taken_[static_cast<std::size_t>(fileIndex_ - 1)] = static_cast<std::uint32_t>(bytes);
    };
    for (std::size_t b = 1; b <= blocks; ++b) {
        if (Failure why = await(Await::next, {}, bounds_.reply); why != Failure::none) return why;
        took((b - 1) * kBlock);
        if (Failure why = write(data.data() + (b - 1) * kBlock, kBlock); why != Failure::none) return why;
        if (const int percent = static_cast<int>(b * 100 / blocks); percent != shown) {
            ui_.show(texts_.flash(fileIndex_, fileCount_, percent));
            shown = percent;
        }
    }
    const std::size_t rest = size - blocks * kBlock;
    if (rest > 0) {
        if (Failure why = await(Await::next, {}, bounds_.reply); why != Failure::none) return why;
        took(blocks * kBlock);
        if (Failure why = write(data.data() + blocks * kBlock, rest); why != Failure::none) return why;
        ui_.show(texts_.flash(fileIndex_, fileCount_, 100));
    }
    const Failure why = await(Await::written, {}, bounds_.reply);
    if (why == Failure::none) took(size);
    return why;
}

unsigned Session::sumBound(std::size_t size) const {
    const std::uint64_t bound = bounds_.sumBase + std::uint64_t{bounds_.sumPerSector} * (size / 65536 + 1);
    return static_cast<unsigned>(std::min<std::uint64_t>(bound, 0xFFFFFFFFu));
}

// Nothing is erased unless the phone has taken address and size whole.
Failure Session::range(const std::string& address, std::size_t size) {
    Failure why = command(std::string(protocol::kDestination) + "=" + address, Await::echoOk, bounds_.reply);
    if (why == Failure::none) why = command(std::string(protocol::kSize) + "=0x" + sizeText(size), Await::echoOk, bounds_.reply);
    return why;
}

Failure Session::compare(const std::vector<std::uint8_t>& data, bool& same) {
    dl::FileSum file;
    file.add(data.data(), data.size());
    file.finish();
    std::uint32_t sum = 0, crc = 0;
    Failure why = send(protocol::kChecksum, kCrLf);
    if (why == Failure::none) why = awaitValue(protocol::kChecksum, sumBound(data.size()), sum);
    if (why == Failure::none) why = send(protocol::kCrc, kCrLf);
    if (why == Failure::none) why = awaitValue(protocol::kCrc, sumBound(data.size()), crc);
    if (why != Failure::none) return why;
    same = sum == file.checksum() && (crc & 0xFFFFu) == file.crc();
    if (!same) sums_ = texts_.sums(sum, static_cast<std::uint16_t>(crc), file.checksum(), file.crc());
    return Failure::none;
}

bool Session::check(const std::string& fileName, const std::string& address) {
    if (ended_ || !link_) return false;
    ++checks_;
    step_ = Step::check;
    std::vector<std::uint8_t> data;
    Failure why = Failure::none;
    if (fileName.empty()) why = Failure::fileMissing;
    else if (!isAddressText(address)) why = Failure::badArguments;
    else switch (files_(fileName, data)) {
        case FileStatus::ok: break;
        case FileStatus::missing: why = Failure::fileMissing; break;
        case FileStatus::unreadable: why = Failure::fileUnreadable; break;
        case FileStatus::tooLarge: why = Failure::fileTooLarge; break;
        }
    bool same = false;
    if (why == Failure::none) {
        ui_.colour(colours::kBlue);
        ui_.show(texts_.checking);
        why = range(address, data.size());
    }
    if (why == Failure::none) why = compare(data, same);
    if (why != Failure::none) {
        failRun(why);
        return false;
    }
    if (same) return true;
    failedCheck_ = checks_;
    differs_ = address + texts_.differsFrom + bareName(fileName);
    // The loader is fine: it is told that the work is over.
    command(protocol::kTerminate, Await::okLine, bounds_.endReply);
    failRun(Failure::notThisPhone);
    return false;
}

FileOutcome Session::flashFile(const std::string& fileName, const std::string& address) {
    if (ended_ || !link_) return FileOutcome::notInRun;
    // An empty argument means the run can never reach its last file; it
    // ends here instead of holding the port and the window.
    if (fileName.empty() || !isAddressText(address)) {
        fileAtFault_ = fileIndex_ + 1;
        return failRun(fileName.empty() ? Failure::fileMissing : Failure::badArguments);
    }
    ++fileIndex_;
    step_ = Step::address;

    std::vector<std::uint8_t> data;
    switch (files_(fileName, data)) {
    case FileStatus::ok: break;
    case FileStatus::missing:
        // The other files still go in; the run will not claim success.
        ui_.colour(colours::kRed);
        ui_.show(texts_.fileNotFound);
        anyMissing_ = true;
        if (firstMissing_ == 0) firstMissing_ = fileIndex_;
        return fileIndex_ == fileCount_ ? endRun() : FileOutcome::skipped;
    case FileStatus::unreadable: return failRun(Failure::fileUnreadable);
    case FileStatus::tooLarge: return failRun(Failure::fileTooLarge);
    }

    Failure why = range(address, data.size());
    if (why != Failure::none) return failRun(why);

    ui_.colour(colours::kRed);
    std::string status = texts_.erase(fileIndex_, fileCount_);
    ui_.show(status);
    step_ = Step::erase;
    setState(FileState::erased);
    why = command(protocol::kErase, Await::echo, bounds_.reply);
    if (why == Failure::none) why = await(Await::erase, {}, eraseBound(data.size()), &status, bounds_.eraseQuiet);
    if (why != Failure::none) return failRun(why);
    ui_.colour(colours::kDarkGreen);
    step_ = Step::data;
    why = command(protocol::kBegin, Await::echo, bounds_.reply);
    if (why == Failure::none) why = transfer(data);
    if (why != Failure::none) return failRun(why);
    setState(FileState::written);

    // The phone's own reading of what it wrote.
    step_ = Step::verify;
    ui_.show(texts_.verify(fileIndex_, fileCount_));
    bool same = false;
    why = compare(data, same);
    if (why != Failure::none) return failRun(why);
    if (!same) {
        command(protocol::kTerminate, Await::okLine, bounds_.endReply);
        return failRun(Failure::checkFailed);
    }
    setState(FileState::verified);

    return fileIndex_ == fileCount_ ? endRun() : FileOutcome::written;
}

void Session::setState(FileState state) {
    if (fileIndex_ >= 1 && static_cast<std::size_t>(fileIndex_) <= states_.size())
        states_[static_cast<std::size_t>(fileIndex_ - 1)] = state;
}

FileOutcome Session::endRun() {
    if (anyMissing_) {
        failure_ = Failure::fileMissing;
        ui_.colour(colours::kRed);
        ui_.show(texts_.fileNotFound);
    } else {
        ui_.colour(colours::kBrightGreen);
        ui_.show(texts_.done);
    }
    // The end of the work needs no answer; a reply is taken when it comes.
    step_ = Step::end;
    command(protocol::kTerminate, Await::okLine, bounds_.endReply);
    closeLink();
    // A missing file holds the caller as any failure does; "Done!" is
    // left on screen while the caller goes on.
    if (anyMissing_) showFailureFor();
    else ui_.leaveShown(bounds_.endPause);
    ended_ = true;
    return anyMissing_ ? FileOutcome::failed : FileOutcome::finished;
}

FileOutcome Session::failRun(Failure why) {
    failure_ = why;
    if (fileAtFault_ == 0 && step_ != Step::check) fileAtFault_ = fileIndex_;
    ui_.colour(colours::kRed);
    // The line under the status first: both are there when the status shows.
    if (why == Failure::checkFailed) {
        ui_.detail(sums_);
        ui_.show(texts_.checkFailed(fileIndex_, fileCount_));
    } else {
        if (why == Failure::notThisPhone) ui_.detail(differs_);
        else if (!phoneSaid_.empty()) ui_.detail(texts_.phoneSays + phoneSaid_);
        ui_.show(failureText(why));
    }
    closeLink();
    showFailureFor();
    ended_ = true;
    return FileOutcome::failed;
}

Report Session::report() const {
    Report r;
    r.files = states_;
    r.taken = taken_;
    r.phoneSaid = phoneSaid_;
    if (!ended_) {
        r.outcome = Outcome::incomplete;
        return r;
    }
    const bool atFile = step_ == Step::address || step_ == Step::erase || step_ == Step::data ||
                        step_ == Step::verify;
    switch (failure_) {
    case Failure::none: r.outcome = Outcome::verified; return r;
    case Failure::cancelled: r.outcome = Outcome::cancelled; break;
    case Failure::portError:
    case Failure::lineLost: r.outcome = Outcome::portError; break;
    case Failure::noAnswer:
    case Failure::wrongAnswer: r.outcome = Outcome::noAnswer; break;
    case Failure::eraseError:
    case Failure::refused: r.outcome = Outcome::refused; break;
    case Failure::checkFailed: r.outcome = Outcome::checkFailed; break;
    case Failure::notThisPhone:
        r.outcome = Outcome::notThisPhone;
        r.step = Step::check;
        r.file = failedCheck_;
        return r;
    case Failure::loaderInvalid:
        // The loader is the run's first file, in a sense: it cannot be sent.
        r.outcome = Outcome::fileMissing;
        r.step = Step::loader;
        return r;
    case Failure::fileUnreadable:
    case Failure::fileTooLarge:
    case Failure::badArguments:
    case Failure::fileMissing:
        r.outcome = Outcome::fileMissing;
        r.step = step_ == Step::check ? Step::check : Step::none;
        r.file = step_ == Step::check ? checks_ : fileAtFault_ ? fileAtFault_ : firstMissing_;
        return r;
    }
    r.step = step_;
    if (step_ == Step::check) r.file = checks_;
    else if (atFile) r.file = fileAtFault_;
    return r;
}

}  // namespace flasher
