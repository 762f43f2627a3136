// A trace of one serial line, as a program that talks to the phone saw it:
// what it sent, what it received, and when it changed the line speed.
//
// The file is text, one entry a line, so an owner can read it and send it
// in, and `phonesim --replay` can play the phone's side of it back:
//
//   # serial trace of download, started 2026-12-13 10:40:00 UTC
//   #   time_us dir bytes (hex)                        | text
//          1204 <   81                                 |.|
//          1290 >   7E                                 |~|
//         15002 =   115200
//
// time_us: microseconds since the trace was opened; ">" host to phone,
// "<" phone to host, "=" the host set the line speed (bit/s). Bytes that
// follow each other in one direction without a pause share an entry of
// up to kEntryBytes bytes; the text column shows printable bytes as they
// are and others as ".". Lines that begin with "#" are comments.
//
// Recording costs the line nothing: entries are formatted into memory and
// reach the file in large writes, and at close.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace linetrace {

// The environment variable that switches a trace on (see resolvePath).
inline constexpr const char* kVariable = "SERIAL_TRACE";

// Bytes of one entry at most; a longer run of bytes takes several entries.
inline constexpr std::size_t kEntryBytes = 16;
// A pause longer than this starts a new entry.
inline constexpr std::uint64_t kJoinUs = 2000;

// The file a trace goes to, from the variable's value:
// - unset, empty or "0": no trace (empty result);
// - "1": `folder` / program-trace-YYYYMMDD-HHMMSS.txt (local time `now`);
// - a value ending in "/" or "\", or naming an existing folder: the same
//   name in that folder;
// - anything else: that file (relative to the current folder).
// An existing file is never replaced: "-2", "-3", ... go before ".txt".
std::string resolvePath(const char* value, const std::string& folder, const std::string& program, std::time_t now);

class Writer {
public:
    // Opens (creates) the file and writes the header; null when it cannot,
    // with the reason in *error.
    static std::unique_ptr<Writer> open(const std::string& path, const std::string& program,
                                        std::string* error = nullptr);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void sent(const void* data, std::size_t size);
    void received(const void* data, std::size_t size);
    void speed(std::uint32_t baud);
    // A comment line ("# text"), for what the program did (port opened, ...).
    void note(std::string_view text);
    // Everything recorded so far into the file.
    void flush();
    const std::string& path() const { return path_; }

private:
    Writer(std::FILE* file, std::string path);
    std::uint64_t nowUs() const;
    void bytes(char dir, const std::uint8_t* data, std::size_t size);
    void endEntry();

    std::FILE* file_;
    std::string path_;
    std::chrono::steady_clock::time_point start_;
    std::string text_;  // formatted, not yet written
    // The entry being filled.
    char dir_ = 0;
    std::uint64_t entryUs_ = 0;
    std::uint64_t lastUs_ = 0;
    std::uint8_t entry_[kEntryBytes];
    std::size_t entrySize_ = 0;
};

// One entry read back.
struct Entry {
    std::size_t number = 0;  // 1-based, counting entries (not comments)
    std::size_t line = 0;    // line of the file
    std::uint64_t timeUs = 0;
    char dir = 0;            // '>', '<' or '='
    std::vector<std::uint8_t> bytes;
    std::uint32_t baud = 0;  // '=' entries
};

// Reads a trace; false with the line and the reason in *error for a text
// that is not one.
bool parse(std::string_view text, std::vector<Entry>& entries, std::string* error);

// "41 54 0D" for the bytes.
std::string hex(const std::uint8_t* data, std::size_t size);

}  // namespace linetrace
