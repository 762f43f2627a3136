// The traffic transcript (--transcript): its file, a timestamped line an
// event or chunk, and readable lines for the bytes: text-like chunks quoted
// with escapes, binary chunks as hex, 32 bytes a line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace phonesim {

std::string describeBytes(std::span<const std::uint8_t> bytes);

// The transcript's file; without one (not opened), its lines go nowhere.
class Transcript {
public:
    Transcript() = default;
    Transcript(const Transcript&) = delete;
    Transcript& operator=(const Transcript&) = delete;
    ~Transcript();

    // Creates the file and writes its heading. False when it cannot.
    bool open(const std::string& path);
    // A line at `us` microseconds since the start; `dir` is "H>P" (host to
    // phone), "P>H" or "==" (an event).
    void line(std::int64_t us, const char* dir, const std::string& text);
    void flush();

private:
    std::FILE* f_ = nullptr;
};

}  // namespace phonesim
