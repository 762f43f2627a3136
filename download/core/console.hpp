// The console of the download tool: formatted output, the key poll of the
// ENQ wait and the file-name prompt.
#pragma once

#include <cstddef>
#include <string>

namespace dl {

class Console {
public:
    virtual ~Console() = default;
    virtual void write(const char* text, std::size_t length) = 0;
    // The next key pressed, or -1 when none is waiting. Never waits.
    virtual int poll_key() = 0;
    // One typed line without its line end; false at the end of the input.
    virtual bool read_line(std::string& line) = 0;
    // Key polling may need the terminal in a raw mode while the ENQ wait runs.
    virtual void begin_key_poll() {}
    virtual void end_key_poll() {}

    void print(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    void puts(const std::string& text) { write(text.data(), text.size()); }
};

// The systems' consoles write to the standard output, each piece at once (a
// prompt is on the screen before its answer is waited for); they add their
// own keyboard.
class StdoutConsole : public Console {
public:
    void write(const char* text, std::size_t length) override;
};

}  // namespace dl
