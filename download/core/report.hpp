// The run's report file: when the environment variable DOWNLOAD_REPORT names
// a file, the tool also writes its verdict lines there (each file's and each
// check's, under a line that names it) or, when it stops, its error. The
// flasher library reads it after the run; a person reads the console.
#pragma once

#include <cstdio>
#include <string>

namespace dl {

inline constexpr const char* kReportVariable = "DOWNLOAD_REPORT";

class ReportFile {
public:
    // Creates (or empties) the file at `path`; an empty path: no report.
    explicit ReportFile(const std::string& path);
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // False when a path was given and the file cannot be written.
    bool usable() const { return path_.empty() || file_ != nullptr; }
    // Appends the text's lines, leaving out empty lines and the rules of
    // "-", "~" or "!" that frame them on the console; written at once, so
    // that a run cut short still leaves what it had.
    void write(const std::string& text);
    bool wrote_error() const { return error_; }
    // An error: as write(), remembered so that the driver adds no other.
    void error(const std::string& text);

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    bool error_ = false;
};

// The path named by DOWNLOAD_REPORT, or empty.
std::string report_path();

}  // namespace dl
