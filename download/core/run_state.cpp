#include "run_state.hpp"

#include <cstdio>

namespace dl {

std::string rule(char c) { return std::string(79, c) + "\n"; }

void report(DownloadRun& s, const std::string& text) {
    if (s.report) s.report->write(text);
}

void fail_framed(DownloadRun& s, const std::string& message) {
    s.con.puts("\n" + rule('-') + message + rule('-'));
    if (s.report) s.report->error(message);
    throw Stop{};
}

void fail_link(DownloadRun& s, int code) {
    char line[96];
    std::snprintf(line, sizeof line, "ERROR 5: Lost the serial link to mobile. Status = %d\n", code);
    s.con.puts("\n" + rule('-') + line + rule('-'));
    if (s.report) s.report->error(line);
    throw Stop{};
}

void ask(DownloadRun& s, const char* question) {
    s.con.print("\n%s", question);
    s.con.print("%c\n", 'y');
}

void pause_ms(DownloadRun& s, int ms) {
    if (s.port)
        idle_wait(s.port, ms);
    else
        busy_wait_ms(ms);
}

}  // namespace dl
