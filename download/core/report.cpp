/*
 * Writes the report file named by DOWNLOAD_REPORT. report_path reads the variable, and the
 * constructor creates the file when the path is not empty. write copies a text line by line: it
 * trims trailing carriage returns and blanks, drops empty lines and rules, ends each kept line in
 * CRLF, and flushes after every call.
 */
#include "report.hpp"

#include <cstdlib>

namespace dl {

namespace {

bool is_rule(const std::string& line) {
    // Only ten or more copies of one rule character make a rule, so a short "----" is still
    // written.
    if (line.size() < 10) return false;
    const char c = line[0];
    if (c != '-' && c != '~' && c != '!') return false;
    return line.find_first_not_of(c) == std::string::npos;
}

}  // namespace

std::string report_path() {
    const char* path = std::getenv(kReportVariable);
    return path ? path : "";
}

ReportFile::ReportFile(const std::string& path) : path_(path) {
    if (!path_.empty()) file_ = std::fopen(path_.c_str(), "wb");
}

ReportFile::~ReportFile() {
    if (file_) std::fclose(file_);
}

void ReportFile::write(const std::string& text) {
    if (!file_) return;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty() && !is_rule(line)) {
            line += "\r\n";
            std::fwrite(line.data(), 1, line.size(), file_);
        }
        from = end + 1;
    }
    std::fflush(file_);
}

void ReportFile::error(const std::string& text) {
    write(text);
    error_ = true;
}

}  // namespace dl
