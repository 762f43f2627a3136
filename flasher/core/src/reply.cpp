#include "flasher/reply.hpp"

namespace flasher {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// Whether the line's first word is `word`.
bool firstWordIs(std::string_view line, std::string_view word) {
    std::size_t at = 0;
    while (at < line.size() && isSpace(line[at])) ++at;
    line.remove_prefix(at);
    return line.starts_with(word) && (line.size() == word.size() || isSpace(line[word.size()]));
}

}  // namespace

void ReplyReader::await(Await what, std::string_view command) {
    what_ = what;
    command_.assign(command);
    echoSeen_ = false;
}

std::size_t ReplyReader::feed(const std::uint8_t* data, std::size_t size, Verdict& verdict) {
    verdict = Verdict::more;
    for (std::size_t i = 0; i < size; ++i) {
        verdict = take(data[i]);
        if (verdict != Verdict::more) return i + 1;
    }
    return size;
}

Verdict ReplyReader::take(std::uint8_t b) {
    if (b == '\r' || b == '\n') {
        // The second byte of a CR LF or LF CR pair ends an empty line: none.
        if (partial_.empty()) return Verdict::more;
        last_ = std::move(partial_);
        partial_.clear();
        return judge();
    }
    if (b == '%' && what_ == Await::erase) return Verdict::mark;
    if (partial_.size() == kMaxLine) {
        last_ = std::move(partial_);
        partial_.clear();
        return Verdict::wrong;
    }
    partial_.push_back(static_cast<char>(b));
    return Verdict::more;
}

Verdict ReplyReader::judge() {
    if (firstWordIs(last_, "ERROR")) return Verdict::refused;
    switch (what_) {
    case Await::okLine:
    case Await::erase:
        // Whatever else the loader has to say on the way is no answer yet.
        return firstWordIs(last_, "OK") ? Verdict::done : Verdict::more;
    case Await::echo:
        return last_ == command_ ? Verdict::done : Verdict::wrong;
    case Await::echoOk:
        if (!echoSeen_) {
            if (last_ != command_) return Verdict::wrong;
            echoSeen_ = true;
            return Verdict::more;
        }
        return last_ == "OK" ? Verdict::done : Verdict::wrong;
    case Await::next:
        return last_ == "NEXT" ? Verdict::done : Verdict::wrong;
    case Await::written:
        return last_ == "OK" ? Verdict::done : Verdict::wrong;
    }
    return Verdict::wrong;
}

}  // namespace flasher
