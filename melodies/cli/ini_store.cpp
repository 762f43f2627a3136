/*
 * Keeps an INI file as a vector of lines without their line ends and does every lookup on that
 * text. load fills the vector once. read and write find the section's header line, then the key
 * between it and the next header. write edits or inserts a single line and marks the store dirty.
 * save rewrites the whole file only when it is dirty, through a temporary file renamed over the
 * original, so the lines no write touched stay exactly as they were.
 */
#include "cli/ini_store.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace melodies::cli {

namespace {

// Only space and tab count as blanks; a trailing CR is removed separately by trim.
bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Folds only ASCII A to Z, so other bytes such as code page 1251 letters must match exactly.
bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The section a header line names, or nothing when the line is no header.
bool headerName(std::string_view line, std::string_view& name) {
    line = trim(line);
    if (line.size() < 2 || line.front() != '[') return false;
    const auto close = line.find(']');
    if (close == std::string_view::npos) return false;
    name = trim(line.substr(1, close - 1));
    return true;
}

// Would the profile functions change this value on the way back?
bool needsQuotes(std::string_view v) {
    if (v.empty()) return false;
    if (blank(v.front()) || blank(v.back())) return true;
    return v.size() >= 2 && v.front() == v.back() && (v.front() == '"' || v.front() == '\'');
}

Status errnoFailure(const char* what, const std::string& path) {
    return Status::failure(std::string(what) + " \"" + path + "\": " + std::strerror(errno) + ".");
}

}  // namespace

IniStore::IniStore(std::string path) : path_(std::move(path)) {}

// A missing file leaves an empty, clean store with existed_ false. The text is split on LF and one
// CR is dropped from each line; a final line end adds no empty line, so "a\r\nb\r\n" gives ["a",
// "b"].
Status IniStore::load() {
    lines_.clear();
    dirty_ = false;
    struct stat st {};
    existed_ = ::stat(path_.c_str(), &st) == 0;
    if (!existed_) return {};
    std::ifstream in(path_, std::ios::binary);
    if (!in) return errnoFailure("Cannot read", path_);
    std::ostringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    std::size_t at = 0;
    while (at < all.size()) {
        std::size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines_.push_back(std::move(line));
        at = end + 1;
    }
    return {};
}

// The first header with the name wins; a later section of the same name is never read or written.
long IniStore::findSection(std::string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        std::string_view name;
        if (headerName(lines_[i], name) && sameText(name, section)) return static_cast<long>(i);
    }
    return -1;
}

// A section runs up to the next header line or the end of the file.
long IniStore::sectionEnd(long header) const {
    std::size_t i = static_cast<std::size_t>(header) + 1;
    std::string_view name;
    while (i < lines_.size() && !headerName(lines_[i], name)) ++i;
    return static_cast<long>(i);
}

// Lines without '=' are skipped, and the first key that matches is used.
long IniStore::findKey(long header, std::string_view key) const {
    const long end = sectionEnd(header);
    for (long i = header + 1; i < end; ++i) {
        const std::string_view line = lines_[static_cast<std::size_t>(i)];
        const auto eq = line.find('=');
        if (eq != std::string_view::npos && sameText(trim(line.substr(0, eq)), key)) return i;
    }
    return -1;
}

std::optional<std::string> IniStore::read(std::string_view section, std::string_view key) {
    const long header = findSection(section);
    if (header < 0) return std::nullopt;
    const long at = findKey(header, key);
    if (at < 0) return std::nullopt;
    const std::string_view line = lines_[static_cast<std::size_t>(at)];
    // The key was found through its '=', so find cannot fail here; the value is everything after
    // the first '='.
    std::string_view value = trim(line.substr(line.find('=') + 1));
    if (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\''))
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// Always succeeds. A missing section is appended, with a blank line before it unless the file ends
// with one. Rewriting a key with the same value leaves the store clean, so save writes nothing.
Status IniStore::write(std::string_view section, std::string_view key, std::string_view value) {
    std::string v(value);
    if (needsQuotes(v)) v = "\"" + v + "\"";
    const std::string line = std::string(key) + "=" + v;
    long header = findSection(section);
    if (header < 0) {
        if (!lines_.empty() && !trim(lines_.back()).empty()) lines_.emplace_back();
        lines_.push_back("[" + std::string(section) + "]");
        header = static_cast<long>(lines_.size()) - 1;
    }
    if (const long at = findKey(header, key); at >= 0) {
        // The key keeps the spelling it has in the file.
        std::string& old = lines_[static_cast<std::size_t>(at)];
        const std::string kept = std::string(trim(std::string_view(old).substr(0, old.find('=')))) + "=" + v;
        if (old == kept) return {};
        old = kept;
    } else {
        // After the section's last non-blank line.
        long end = sectionEnd(header);
        while (end - 1 > header && trim(lines_[static_cast<std::size_t>(end - 1)]).empty()) --end;
        lines_.insert(lines_.begin() + end, line);
    }
    dirty_ = true;
    return {};
}

// Every line, the last one too, ends in CR LF. A failed write or rename removes the temporary
// file, and the original file is left as it was.
Status IniStore::save() {
    if (!dirty_) return {};
    const std::string temp = path_ + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines_) out << line << "\r\n";
        out.flush();
        if (!out) {
            std::remove(temp.c_str());
            return errnoFailure("Cannot write", path_);
        }
    }
    if (std::rename(temp.c_str(), path_.c_str()) != 0) {
        std::remove(temp.c_str());
        return errnoFailure("Cannot write", path_);
    }
    dirty_ = false;
    existed_ = true;
    return {};
}

}  // namespace melodies::cli
