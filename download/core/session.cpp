/*
 * Console and report helpers for a run: both fail routines print a framed message, pass it to the
 * report when one is attached, then throw Stop to end the stage.
 */
#include "session.hpp"

#include <cstdio>

namespace dl {

// 79 copies of c and a newline, drawn above and below failure messages.
std::string rule(char c) { return std::string(79, c) + "\n"; }

void report(Session& s, const std::string& text) {
    if (s.report) s.report->write(text);
}

void fail_framed(Session& s, const std::string& message) {
    s.con.puts("\n" + rule('-') + message + rule('-'));
    if (s.report) s.report->error(message);
    throw Stop{};
}

void fail_link(Session& s, int code) {
    char line[96];
    std::snprintf(line, sizeof line, "ERROR 5: Lost the serial link to mobile. Status = %d\n", code);
    s.con.puts("\n" + rule('-') + line + rule('-'));
    if (s.report) s.report->error(line);
    throw Stop{};
}

void ask(Session& s, const char* question) {
    s.con.print("\n%s", question);
    // The answer is always printed as yes; nothing is read.
    s.con.print("%c\n", 'y');
}

// With a port open, the wait goes through the idle hook, whose failure ends it early; without a
// port, it spins.
void pause_ms(Session& s, int ms) {
    if (s.port)
        idle_wait(s.port, ms);
    else
        busy_wait_ms(ms);
}

}  // namespace dl
