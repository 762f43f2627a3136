#include "flasher/protocol.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace flasher {

namespace {

constexpr std::uint8_t kAnnounce = 0x81;  // the boot ROM's "here I am"
constexpr std::uint8_t kAnswer = 0x7E;    // the host's answer to it
constexpr std::uint32_t kBootSpeed = 38400;
constexpr std::uint32_t kLoaderSpeed = 115200;
constexpr std::uint32_t kFastSpeed = 460800;
constexpr std::size_t kBlock = 1024;
constexpr std::size_t kMaxCommand = 255;     // one write, terminator included
constexpr std::size_t kMaxLoaderLines = 50000;
constexpr std::uint64_t kFlashSize = 0x1000000;
constexpr unsigned kPumpEvery = 25;          // polls between message dispatches
constexpr unsigned kOkLineQuiet = 50;        // ms of quiet that end the erase's "OK" line

// Loader lines end LF CR, echoed commands CR LF.
constexpr std::string_view kNext = "NEXT\n\r";
constexpr std::string_view kOk = "OK\n\r";
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kCr = "\r";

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
      fileCount_(fileCount) {}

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
    case Failure::none:
    case Failure::cancelled: break;
    }
    return "";
}

void Session::closeLink() {
    link_.reset();
    portOpen_ = false;
    phoneConnected_ = false;
}

Failure Session::send(std::string_view text, std::string_view ending) {
    std::uint8_t buffer[kMaxCommand];
    if (text.size() + ending.size() > sizeof buffer) return Failure::badArguments;
    std::copy(text.begin(), text.end(), buffer);
    std::copy(ending.begin(), ending.end(), buffer + text.size());
    const bool ok = link_->write(buffer, text.size() + ending.size());
    // The loader needs a moment after every command, whether it went out or not.
    clock_.sleepMs(10);
    return ok ? Failure::none : Failure::lineLost;
}

int Session::readWithin(std::uint8_t* buffer, std::size_t max, unsigned boundMs) {
    const std::uint64_t start = clock_.nowMs();
    for (unsigned polls = 1;; ++polls) {
        const int n = link_->read(buffer, max);
        if (n != 0) return n;
        if (clock_.nowMs() - start >= boundMs) return 0;
        clock_.sleepMs(1);
        if (polls % kPumpEvery == 0) ui_.pump();
    }
}

void Session::drain(Drain how) {
    if (how == Drain::none) return;
    // Settling waits out the rest of a reply that follows its echo in the
    // same write ("OK"), but not the pause the phone makes before new news.
    const std::uint64_t start = clock_.nowMs();
    std::uint8_t buffer[256];
    int quiet = 0;
    while (clock_.nowMs() - start < bounds_.reply) {
        const int n = link_->read(buffer, sizeof buffer);
        if (n < 0) return;
        if (n > 0) {
            quiet = 0;
            continue;
        }
        if (how == Drain::queued || ++quiet > 2) return;
        clock_.sleepMs(1);
    }
}

Failure Session::expect(std::string_view text, Drain how) {
    std::uint8_t got[kMaxCommand];
    std::size_t have = 0;
    const std::uint64_t start = clock_.nowMs();
    while (have < text.size()) {
        const std::uint64_t spent = clock_.nowMs() - start;
        if (spent >= bounds_.reply) return Failure::noAnswer;
        const int n = readWithin(got + have, text.size() - have, bounds_.reply - static_cast<unsigned>(spent));
        if (n < 0) return Failure::lineLost;
        if (n == 0) return Failure::noAnswer;
        // A reply that already differs is wrong however it goes on.
        for (std::size_t i = have; i < have + static_cast<std::size_t>(n); ++i)
            if (got[i] != static_cast<std::uint8_t>(text[i])) return Failure::wrongAnswer;
        have += static_cast<std::size_t>(n);
    }
    drain(how);
    return Failure::none;
}

Failure Session::readReply(unsigned boundMs) {
    std::uint8_t buffer[kMaxCommand];
    int n = readWithin(buffer, sizeof buffer, boundMs);
    if (n < 0) return Failure::lineLost;
    if (n == 0) return Failure::noAnswer;
    // The rest of the reply follows without a pause.
    std::size_t total = static_cast<std::size_t>(n);
    while (total < sizeof buffer) {
        clock_.sleepMs(1);
        n = link_->read(buffer + total, sizeof buffer - total);
        if (n < 0) return Failure::lineLost;
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
    }
    return Failure::none;
}

// The echo of a command is one line ending CR LF; the loader's own lines
// (an "ERROR", say) end LF CR. Reading exactly that line leaves the next
// news in the queue however soon it follows.
Failure Session::readEchoLine() {
    std::string line;
    const std::uint64_t start = clock_.nowMs();
    while (line.size() < kMaxCommand) {
        const std::uint64_t spent = clock_.nowMs() - start;
        if (spent >= bounds_.reply) return Failure::noAnswer;
        std::uint8_t b = 0;
        const int n = readWithin(&b, 1, bounds_.reply - static_cast<unsigned>(spent));
        if (n < 0) return Failure::lineLost;
        if (n == 0) return Failure::noAnswer;
        line.push_back(static_cast<char>(b));
        if (line.size() >= 2 && line.ends_with(kCrLf)) return line.starts_with("AT") ? Failure::none : Failure::wrongAnswer;
        if (line.size() >= 2 && line.ends_with("\n\r")) return Failure::wrongAnswer;
    }
    return Failure::wrongAnswer;
}

bool Session::connectFailed(Failure why, const char* text) {
    failure_ = why;
    if (*text) {
        ui_.colour(colours::red);
        ui_.show(text);
    }
    closeLink();
    if (why != Failure::cancelled) showFailureFor();
    ui_.closeButton(false);
    ended_ = true;
    return false;
}

void Session::showFailureFor() {
    ui_.closeButton(true);
    ui_.takeCancel();  // a press from before the failure ends nothing
    const std::uint64_t start = clock_.nowMs();
    while (clock_.nowMs() - start < bounds_.failurePause) {
        ui_.pump();
        if (ui_.takeCancel()) break;
        clock_.sleepMs(20);
    }
    ui_.closeButton(false);
}

bool Session::connect(const LinkOpener& open, int port, bool fastSpeed, std::string_view loader) {
    ui_.colour(colours::black);
    fileIndex_ = 0;
    ui_.closeButton(true);
    ui_.show(texts_.openingPort);

    std::vector<std::string_view> lines;
    if (!indexLoaderLines(loader, lines)) return connectFailed(Failure::loaderInvalid, texts_.loaderDamaged);

    link_ = open(port);
    if (!link_) {
        // The status colour stays as it was: the port error is no news from the phone.
        failure_ = Failure::portError;
        portOpen_ = false;
        ui_.show(texts_.portError);
        showFailureFor();
        ended_ = true;
        return false;
    }
    ui_.show(texts_.portOpened);
    phoneConnected_ = false;
    ui_.closeButton(true);
    portOpen_ = true;
    ui_.show(texts_.connectPhone);

    Failure why = waitForPhone();
    if (why == Failure::none) why = uploadLoader(lines);
    if (why == Failure::none && fastSpeed) {
        why = send("AT##P=0x70800", kCrLf);
        if (why == Failure::none && !link_->setSpeed(kFastSpeed)) why = Failure::lineLost;
        if (why == Failure::none) why = readReply(bounds_.reply);
    }
    if (why == Failure::none) why = send("AT", kCrLf);
    if (why == Failure::none) why = readReply(bounds_.reply);
    if (why == Failure::none) why = send("AT##V", kCrLf);
    if (why == Failure::none) why = readReply(bounds_.reply);
    if (why != Failure::none) return connectFailed(why, failureText(why));
    return true;
}

Failure Session::waitForPhone() {
    int v = 100;
    int step = 10;
    std::uint8_t buffer[256];
    for (;;) {
        v += step;
        if (v > 240 || v < 100) step = -step;
        ui_.colour(colours::grey(v));
        ui_.pump();
        // A few reads a pass, so that a line full of noise still lets the
        // window work and "Close" be pressed.
        int n = 0;
        for (int reads = 0; reads < 16 && (n = link_->read(buffer, sizeof buffer)) > 0; ++reads) {
            const std::uint8_t* end = buffer + n;
            if (std::find(static_cast<const std::uint8_t*>(buffer), end, kAnnounce) == end) continue;
            // Whatever came with the announce byte is dropped.
            if (!link_->write(&kAnswer, 1)) return Failure::lineLost;
            ui_.colour(colours::blue);
            ui_.show(texts_.phoneConnected);
            if (Failure why = send("AT", kCr); why != Failure::none) return why;
            phoneConnected_ = true;
            ui_.closeButton(false);
            if (Failure why = send("AT**3", kCr); why != Failure::none) return why;
            return link_->setSpeed(kLoaderSpeed) ? Failure::none : Failure::lineLost;
        }
        if (n < 0) return Failure::lineLost;
        clock_.sleepMs(20);
        if (ui_.takeCancel()) return Failure::cancelled;
    }
}

Failure Session::uploadLoader(const std::vector<std::string_view>& lines) {
    std::uint8_t buffer[kMaxCommand];
    const std::size_t count = lines.size();
    std::string shown;
    for (std::size_t k = 1; k <= count; ++k) {
        // Repainting costs time on the line; a text is shown once.
        if (std::string text = texts_.loading(static_cast<int>(k * 100 / count)); text != shown) {
            ui_.show(text);
            shown = std::move(text);
        }
        const std::string_view line = lines[k - 1];
        std::copy(line.begin(), line.end(), buffer);
        buffer[line.size()] = '\n';
        if (!link_->write(buffer, line.size() + 1)) return Failure::lineLost;
        // The boot ROM acknowledges each record with "."; other text is dropped.
        const std::uint64_t start = clock_.nowMs();
        for (;;) {
            const std::uint64_t spent = clock_.nowMs() - start;
            if (spent >= bounds_.loaderLine) return Failure::noAnswer;
            std::uint8_t b = 0;
            const int n = readWithin(&b, 1, bounds_.loaderLine - static_cast<unsigned>(spent));
            if (n < 0) return Failure::lineLost;
            if (n == 0) return Failure::noAnswer;
            if (b == '.') break;
        }
    }
    ui_.colour(colours::darkGreen);
    ui_.show(texts_.loaderComplete);
    clock_.sleepMs(500);
    return Failure::none;
}

// Erase: "%" marks, then a line "OK" (or "ERROR"). The whole line of the
// "OK" is taken, so that nothing of it is left for the data phase.
Failure Session::eraseWait(std::size_t size, std::string& status) {
    const std::uint64_t start = clock_.nowMs();
    const std::uint64_t bound = bounds_.eraseBase + std::uint64_t{bounds_.erasePerSector} * (size / 65536 + 2);
    std::uint64_t lastByte = start;
    std::string line;
    bool ok = false;
    for (unsigned polls = 1;;) {
        std::uint8_t b = 0;
        const int n = link_->read(&b, 1);
        if (n < 0) return Failure::lineLost;
        const std::uint64_t now = clock_.nowMs();
        if (n == 0) {
            // The rest of the "OK" line follows at once; a phone that ends
            // it otherwise than with CR is taken as done when it goes quiet.
            if (ok && now - lastByte >= kOkLineQuiet) return Failure::none;
            if (now - lastByte >= bounds_.eraseQuiet || now - start >= bound) return Failure::noAnswer;
            clock_.sleepMs(1);
            if (++polls % kPumpEvery == 0) ui_.pump();
            continue;
        }
        lastByte = now;
        if (ok) {
            if (b == '\r') return Failure::none;
            continue;
        }
        if (b == '%') {
            status += '.';
            ui_.show(status);
        } else if (b == '\r' || b == '\n') {
            if (line.starts_with("ERROR")) return Failure::eraseError;
            line.clear();
        } else {
            line.push_back(static_cast<char>(b));
            if (line == "O") ok = true;
            if (line.starts_with("ERROR")) return Failure::eraseError;
            if (line.size() > 64) line.clear();
        }
    }
}

Failure Session::transfer(const std::vector<std::uint8_t>& data) {
    const std::size_t size = data.size();
    const std::size_t blocks = size / kBlock;
    int shown = -1;
    for (std::size_t b = 1; b <= blocks; ++b) {
        if (Failure why = expect(kNext, Drain::queued); why != Failure::none) return why;
        if (const int percent = static_cast<int>(b * 100 / blocks); percent != shown) {
            ui_.show(texts_.flash(fileIndex_, fileCount_, percent));
            shown = percent;
        }
        if (!link_->write(data.data() + (b - 1) * kBlock, kBlock)) return Failure::lineLost;
    }
    const std::size_t rest = size - blocks * kBlock;
    if (rest > 0) {
        if (Failure why = expect(kNext, Drain::queued); why != Failure::none) return why;
        ui_.show(texts_.flash(fileIndex_, fileCount_, 100));
        if (!link_->write(data.data() + blocks * kBlock, rest)) return Failure::lineLost;
    }
    return expect(kOk, Drain::queued);
}

FileOutcome Session::flashFile(const std::string& fileName, const std::string& address) {
    if (ended_ || !link_) return FileOutcome::notInRun;
    // An empty argument means the run can never reach its last file; it
    // ends here instead of holding the port and the window.
    if (fileName.empty()) return failRun(Failure::fileMissing);
    if (!isAddressText(address)) return failRun(Failure::badArguments);
    ++fileIndex_;

    std::vector<std::uint8_t> data;
    switch (files_(fileName, data)) {
    case FileStatus::ok: break;
    case FileStatus::missing:
        // The other files still go in; the run will not claim success.
        ui_.colour(colours::red);
        ui_.show(texts_.fileNotFound);
        anyMissing_ = true;
        return fileIndex_ == fileCount_ ? endRun() : FileOutcome::skipped;
    case FileStatus::unreadable: return failRun(Failure::fileUnreadable);
    case FileStatus::tooLarge: return failRun(Failure::fileTooLarge);
    }

    const std::string lengthCommand = "AT##S=0x" + sizeText(data.size());
    const std::string addressCommand = "AT##L=" + address;
    Failure why = send(addressCommand, kCrLf);
    if (why == Failure::none) why = expect(addressCommand + "\r\n", Drain::settle);
    if (why == Failure::none) why = send(lengthCommand, kCrLf);
    if (why == Failure::none) why = expect(lengthCommand + "\r\n", Drain::settle);
    if (why != Failure::none) return failRun(why);

    ui_.colour(colours::red);
    std::string status = texts_.erase(fileIndex_, fileCount_);
    ui_.show(status);
    why = send("AT##E", kCrLf);
    if (why == Failure::none) why = expect("AT##E\r\n", Drain::none);
    if (why == Failure::none) why = eraseWait(data.size(), status);
    if (why == Failure::none) why = send("AT##B", kCrLf);
    if (why != Failure::none) return failRun(why);
    ui_.colour(colours::darkGreen);
    why = readEchoLine();
    if (why == Failure::none) why = transfer(data);
    if (why != Failure::none) return failRun(why);

    return fileIndex_ == fileCount_ ? endRun() : FileOutcome::written;
}

FileOutcome Session::endRun() {
    if (anyMissing_) {
        failure_ = Failure::fileMissing;
        ui_.colour(colours::red);
        ui_.show(texts_.fileNotFound);
    } else {
        ui_.colour(colours::brightGreen);
        ui_.show(texts_.done);
    }
    // The end of the work needs no answer; a reply is taken when it comes.
    if (send("AT##T", kCrLf) == Failure::none) readReply(bounds_.endReply);
    closeLink();
    if (anyMissing_) showFailureFor();
    else clock_.sleepMs(bounds_.endPause);
    ended_ = true;
    return anyMissing_ ? FileOutcome::failed : FileOutcome::finished;
}

FileOutcome Session::failRun(Failure why) {
    failure_ = why;
    ui_.colour(colours::red);
    ui_.show(failureText(why));
    closeLink();
    showFailureFor();
    ended_ = true;
    return FileOutcome::failed;
}

}  // namespace flasher
