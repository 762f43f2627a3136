/*
 * ReplyReader turns the bytes coming off the line into lines and judges each one against the reply
 * that is awaited. A call to await sets what is expected, the command whose echo should come back,
 * and clears the echo flag, so it must come before feeding. feed hands bytes one at a time to
 * take, which gathers a line and passes it to judge at CR or LF. The reader stops at the first
 * verdict other than "more".
 */
#include "flasher/reply.hpp"

namespace flasher {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// Whether the line's first word is `word`.
bool firstWordIs(std::string_view line, std::string_view word) {
    std::size_t at = 0;
    while (at < line.size() && isSpace(line[at])) ++at;
    line.remove_prefix(at);
    // The word must be followed by a blank or by the end of the line, so "OKAY" does not count as
    // "OK".
    return line.starts_with(word) && (line.size() == word.size() || isSpace(line[word.size()]));
}

// "0x" and 1 to 8 hexadecimal digits, alone on the line (blanks around it
// allowed): its value.
bool valueLine(std::string_view line, std::uint32_t& value) {
    while (!line.empty() && isSpace(line.front())) line.remove_prefix(1);
    while (!line.empty() && isSpace(line.back())) line.remove_suffix(1);
    // A length of 3 to 10 allows 1 to 8 digits, so the 32-bit value cannot overflow. For example,
    // "0x1F" gives 1 and then 0x1F, which is 31.
    if (line.size() < 3 || line.size() > 10 || line[0] != '0' || line[1] != 'x') return false;
    std::uint32_t v = 0;
    for (char c : line.substr(2)) {
        int digit = 0;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else return false;
        v = (v << 4) | static_cast<std::uint32_t>(digit);
    }
    value = v;
    return true;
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
        // The returned count stops just after the deciding byte, so later bytes stay in the
        // caller's buffer for the next await.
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
    // During an erase each '%' is a progress mark and is never stored in the line.
    if (b == '%' && what_ == Await::erase) return Verdict::mark;
    // A line that reaches kMaxLine without an end is judged wrong, and its text is kept in last_
    // to be shown.
    if (partial_.size() == kMaxLine) {
        last_ = std::move(partial_);
        partial_.clear();
        return Verdict::wrong;
    }
    partial_.push_back(static_cast<char>(b));
    return Verdict::more;
}

Verdict ReplyReader::judge() {
    // "ERROR" is tested before the kind of reply, so it means a refusal even where an echo is
    // expected.
    if (firstWordIs(last_, "ERROR")) return Verdict::refused;
    switch (what_) {
    case Await::okLine:
    case Await::erase:
        // Whatever else the loader has to say on the way is no answer yet.
        return firstWordIs(last_, "OK") ? Verdict::done : Verdict::more;
    case Await::echo:
        return last_ == command_ ? Verdict::done : Verdict::wrong;
    case Await::echoOk:
        // echoOk takes two lines, the command's exact echo and then "OK". await resets echoSeen_.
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
    case Await::value:
        if (!echoSeen_) {
            if (last_ != command_) return Verdict::wrong;
            echoSeen_ = true;
            return Verdict::more;
        }
        return valueLine(last_, value_) ? Verdict::done : Verdict::wrong;
    }
    return Verdict::wrong;
}

}  // namespace flasher
