/*
 * Helpers shared by a run's stages: the framed stop that prints to the console, passes the bare
 * message to the report and throws Stop, the forwarding of text to the report, the unattended yes
 * to questions, and stage names.
 */
#include "run_state.hpp"

#include <cstdio>

namespace dl {

std::string rule(char c) { return std::string(79, c) + "\n"; }

void report(DownloadRun& s, const std::string& text) {
    if (s.report) s.report->write(text);
}

void fail_framed(DownloadRun& s, const std::string& message) {
    s.con.puts("\n" + rule('-') + message + rule('-'));
    // The report gets the message without its rules. error() marks it so that the driver adds no
    // second error.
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
    // The answer is printed, not read, so the run goes on as if y had been typed.
    s.con.print("%c\n", 'y');
}

void pause_ms(DownloadRun& s, int ms) { s.line.pause_ms(ms); }

const char* stage_name(Stage stage) {
    switch (stage) {
    case Stage::CommandLine: return "command line";
    case Stage::FindLoader: return "loader file";
    case Stage::PrepareChecks: return "check files";
    case Stage::OpenPort: return "port";
    case Stage::Announce: return "announce";
    case Stage::ImageHeaders: return "image headers";
    case Stage::Probe: return "probe";
    case Stage::BootRom: return "boot ROM";
    case Stage::LoaderUpload: return "loader upload";
    case Stage::SpeedChange: return "speed change";
    case Stage::Greeting: return "greeting";
    case Stage::Checks: return "checks";
    case Stage::Files: return "files";
    case Stage::Terminate: return "terminate";
    case Stage::Done: return "done";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "?";
}

}  // namespace dl
