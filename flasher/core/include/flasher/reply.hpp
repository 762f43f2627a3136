// The phone's replies as the flasher reads them: lines put together from
// bytes that arrive in whatever pieces the cable delivers them, and the
// verdict on each reply the flasher awaits after a command.
//
// No waiting and no input or output here: the caller feeds the bytes it has
// read, and the reader takes them up to the byte that decides the reply, so
// whatever follows stays with the caller for the next reply. A reply ends
// at a line end, never at a pause.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace flasher {

// What the flasher awaits after a command. The loader echoes a command as
// a line ending CR LF; its own lines end LF CR. A line ends at either byte,
// and the empty line between the two is no line.
enum class Await {
    okLine,   // any lines, up to one whose first word is "OK": "AT", "AT##V", "AT##P", "AT##T"
    echoOk,   // the command's echo, then "OK": "AT##L", "AT##S"
    echo,     // the command's echo alone: "AT##E", "AT##B" (their news follows after a pause)
    erase,    // "%" progress marks, up to a line whose first word is "OK"
    next,     // "NEXT": the phone asks for the next block
    written,  // "OK": the last block is programmed
    value,    // the command's echo, then a value line "0x" + hex digits: "AT##C", "AT##R"
};

enum class Verdict {
    more,     // the reply is not complete yet
    mark,     // an erase progress mark; the reply goes on
    done,     // the awaited reply is complete
    wrong,    // a line that is not the awaited one, or a line too long to be any
    refused,  // a line whose first word is "ERROR"
};

class ReplyReader {
public:
    // Longest line the phone sends; a longer run of bytes without a line
    // end is garbage.
    static constexpr std::size_t kMaxLine = 255;

    // Starts awaiting a reply. `command` is the command as sent, without
    // its line end; its echo must match it byte for byte.
    void await(Await what, std::string_view command = {});
    // Takes bytes up to and including the first one that gives a verdict
    // other than `more` (which is then in `verdict`); returns how many it
    // took. When all are taken without one, `verdict` is `more`. After
    // `done`, `wrong` or `refused` the next reply must be awaited anew.
    std::size_t feed(const std::uint8_t* data, std::size_t size, Verdict& verdict);
    // The last complete line (for messages and tests).
    const std::string& line() const { return last_; }
    // The value of the last value line (Await::value).
    std::uint32_t value() const { return value_; }

private:
    Verdict take(std::uint8_t b);
    Verdict judge();

    Await what_ = Await::okLine;
    std::string command_;
    bool echoSeen_ = false;
    std::string partial_;
    std::string last_;
    std::uint32_t value_ = 0;
};

}  // namespace flasher
