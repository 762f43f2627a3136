#include "flasher/outcome.hpp"

#include <cstdlib>

namespace flasher {

namespace {

// The number after "File " or "Check " at the start of a report's heading
// line ("File 2: mtdb.bin at 0x016D0000"); 0 when the line is none.
int headingNumber(std::string_view line, std::string_view word) {
    if (!line.starts_with(word)) return 0;
    line.remove_prefix(word.size());
    int n = 0;
    std::size_t i = 0;
    while (i < line.size() && i < 3 && line[i] >= '0' && line[i] <= '9') n = n * 10 + (line[i++] - '0');
    return i > 0 && i < line.size() && line[i] == ':' ? n : 0;
}

bool contains(std::string_view line, std::string_view word) { return line.find(word) != std::string_view::npos; }

enum class ToolVerdict { none, match, mismatch };

// What the tool's report says, file by file and check by check.
struct Reading {
    std::vector<ToolVerdict> files;
    std::vector<ToolVerdict> checks;
    int lastFileBegun = 0;   // the last file whose exchange the tool began
    int lastCheckBegun = 0;  // the same for the checks
    std::string phoneSaid;   // the phone's line after "ERROR 4:"
};

Reading readReport(std::string_view text, std::size_t files, std::size_t checks) {
    Reading r;
    r.files.assign(files, ToolVerdict::none);
    r.checks.assign(checks, ToolVerdict::none);
    std::vector<ToolVerdict>* current = nullptr;
    std::size_t at = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (const int n = headingNumber(line, "File "); n > 0) {
            current = &r.files;
            at = static_cast<std::size_t>(n - 1);
            r.lastFileBegun = n;
        } else if (const int k = headingNumber(line, "Check "); k > 0) {
            current = &r.checks;
            at = static_cast<std::size_t>(k - 1);
            r.lastCheckBegun = k;
        } else if (line.starts_with("ERROR 4:")) {
            std::string_view said = line.substr(8);
            while (!said.empty() && said.front() == ' ') said.remove_prefix(1);
            r.phoneSaid.assign(said);
        } else if (current && at < current->size() && (contains(line, "SUCCESSFUL") || contains(line, "mismatch"))) {
            (*current)[at] = contains(line, "SUCCESSFUL") ? ToolVerdict::match : ToolVerdict::mismatch;
        }
    }
    return r;
}

// The 1-based first mismatch; 0 when there is none.
int firstMismatch(const std::vector<ToolVerdict>& verdicts) {
    for (std::size_t i = 0; i < verdicts.size(); ++i)
        if (verdicts[i] == ToolVerdict::mismatch) return static_cast<int>(i + 1);
    return 0;
}

// A file with a verdict was written (and verified when it matched).
FileState writtenState(ToolVerdict verdict) {
    return verdict == ToolVerdict::match ? FileState::verified : FileState::written;
}

}  // namespace

Report toolReport(int exitCode, std::string_view text, int files, int checks) {
    Report r;
    r.toolReport.assign(text);
    r.files.assign(static_cast<std::size_t>(files > 0 ? files : 0), FileState::untouched);
    const Reading reading = readReport(text, r.files.size(), static_cast<std::size_t>(checks > 0 ? checks : 0));
    r.phoneSaid = reading.phoneSaid;
    switch (exitCode) {
    case 0:
        // Every verdict a match, whatever the report holds.
        r.outcome = Outcome::verified;
        r.files.assign(r.files.size(), FileState::verified);
        return r;
    case 2:
        r.outcome = Outcome::checkFailed;
        r.step = Step::verify;
        r.file = firstMismatch(reading.files);
        for (std::size_t i = 0; i < r.files.size(); ++i) r.files[i] = writtenState(reading.files[i]);
        return r;
    case 3:
        r.outcome = Outcome::notThisPhone;
        r.step = Step::check;
        r.file = firstMismatch(reading.checks);
        return r;
    default: break;
    }
    // A stop: the files with a verdict were written; the one the tool had
    // begun may have been erased.
    for (std::size_t i = 0; i < r.files.size(); ++i) {
        if (reading.files[i] != ToolVerdict::none) r.files[i] = writtenState(reading.files[i]);
        else if (static_cast<int>(i + 1) == reading.lastFileBegun) r.files[i] = FileState::erased;
    }
    // Stopped while checking: the tool's report says which check.
    const bool inChecks = reading.lastFileBegun == 0 && reading.lastCheckBegun > 0;
    r.outcome = r.phoneSaid.empty() ? Outcome::toolFailed : Outcome::refused;
    r.step = inChecks ? Step::check : Step::none;
    r.file = inChecks ? reading.lastCheckBegun : reading.lastFileBegun;
    return r;
}

}  // namespace flasher
