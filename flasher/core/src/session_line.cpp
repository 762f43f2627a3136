// The session's side of the line: commands out, and the waits for their
// replies however the line cuts them into pieces, each within its bound.
#include "flasher/session.hpp"

#include "session_parts.hpp"

#include <algorithm>

namespace flasher {

using session::kCrLf;
using session::kMaxCommand;

namespace {

constexpr unsigned kPumpEveryMs = 25;  // window messages are dispatched this often while waiting
constexpr unsigned kWaitSlice = 25;    // longest single wait on the line

// Whether a line, blanks before it left out, begins with the word "ERROR".
bool isErrorLine(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return line.starts_with("ERROR") && (line.size() == 5 || line[5] == ' ' || line[5] == '\t');
}

// The phone's line as it can be shown: printable ASCII, at most 120 characters.
std::string printable(std::string_view line) {
    std::string out;
    for (char c : line.substr(0, 120)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return out;
}

}  // namespace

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
    const Failure why = write(buffer, text.size() + ending.size());
    // The loader needs a moment after every command, whether it went out or not.
    clock_.sleepMs(10);
    return why;
}

Failure Session::write(const std::uint8_t* data, std::size_t size) {
    return link_->write(data, size) ? Failure::none : Failure::lineLost;
}

// Reads what the line brings when nothing read is left, waiting at most
// `waitMs` for it.
Failure Session::receive(unsigned waitMs) {
    if (inAt_ < inEnd_) return Failure::none;
    const int n = link_->read(in_, sizeof in_, waitMs);
    if (n < 0) return Failure::lineLost;
    inAt_ = 0;
    inEnd_ = static_cast<std::size_t>(n);
    return Failure::none;
}

// Waits for the reply `what` to the command `command`, however it is cut
// into pieces: at most `boundMs` in all and, where `quietMs` is given, at
// most that long without a byte. Erase marks are appended to `status` as
// dots and shown. Window messages are dispatched while it waits.
Failure Session::await(Await what, std::string_view command, unsigned boundMs, std::string* status, unsigned quietMs) {
    reader_.await(what, command);
    if (quietMs == 0) quietMs = boundMs;
    const std::uint64_t start = clock_.nowMs();
    std::uint64_t lastByte = start;
    for (;;) {
        while (inAt_ < inEnd_) {
            Verdict verdict = Verdict::more;
            inAt_ += reader_.feed(in_ + inAt_, inEnd_ - inAt_, verdict);
            switch (verdict) {
            case Verdict::more: break;
            case Verdict::mark:
                if (status) {
                    *status += '.';
                    ui_.show(*status);
                }
                break;
            case Verdict::done: return Failure::none;
            case Verdict::wrong:
                phoneSaid_ = printable(reader_.line());
                return Failure::wrongAnswer;
            case Verdict::refused:
                phoneSaid_ = printable(reader_.line());
                return what == Await::erase ? Failure::eraseError : Failure::refused;
            }
        }
        const std::uint64_t now = clock_.nowMs();
        if (now - start >= boundMs || now - lastByte >= quietMs) return Failure::noAnswer;
        if (now - lastPump_ >= kPumpEveryMs) {
            lastPump_ = now;
            ui_.pump();
        }
        const std::uint64_t left = std::min<std::uint64_t>(boundMs - (now - start), quietMs - (now - lastByte));
        if (Failure why = receive(static_cast<unsigned>(std::min<std::uint64_t>(left, kWaitSlice)));
            why != Failure::none)
            return why;
        if (inEnd_ > inAt_) lastByte = clock_.nowMs();
    }
}

// The boot ROM acknowledges each record with "."; other text before it is
// dropped, unless it is a line beginning "ERROR": the boot ROM refuses the
// record (or the program), and says why.
Failure Session::awaitDot() {
    const std::uint64_t start = clock_.nowMs();
    std::string text;  // since the last line end
    for (;;) {
        while (inAt_ < inEnd_) {
            const char c = static_cast<char>(in_[inAt_++]);
            if (c == '\r' || c == '\n') {
                if (isErrorLine(text)) {
                    phoneSaid_ = printable(text);
                    return Failure::refused;
                }
                text.clear();
            } else if (c == '.' && !isErrorLine(text)) {
                return Failure::none;
            } else if (text.size() < ReplyReader::kMaxLine) {
                text.push_back(c);
            }
        }
        const std::uint64_t spent = clock_.nowMs() - start;
        if (spent >= bounds_.loaderLine) return Failure::noAnswer;
        if (Failure why = receive(static_cast<unsigned>(std::min<std::uint64_t>(bounds_.loaderLine - spent, kWaitSlice)));
            why != Failure::none)
            return why;
    }
}

// The reply to "AT##C" or "AT##R": the echo, then a value line "0x...".
Failure Session::awaitValue(std::string_view command, unsigned boundMs, std::uint32_t& value) {
    if (Failure why = await(Await::value, command, boundMs); why != Failure::none) return why;
    value = reader_.value();
    return Failure::none;
}

// A loader command and the whole of its reply.
Failure Session::command(std::string_view text, Await what, unsigned boundMs) {
    const Failure why = send(text, kCrLf);
    return why == Failure::none ? await(what, text, boundMs) : why;
}

}  // namespace flasher
