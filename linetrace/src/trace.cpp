/*
 * Records the traffic of one serial line as text entries and reads such text back. The writer
 * gathers bytes of one direction that arrive no more than kJoinUs after the previous bytes into
 * entries of up to kEntryBytes, formats each finished entry into text_, and writes text_ to the
 * file once endEntry finds it at kWriteAt or more, and at flush. speed and note close the open
 * entry before adding their own line, so the file stays in time order. resolvePath turns the
 * variable's value into a file name that is not yet taken. parse reverses the writer's format into
 * Entry records, skipping blank and "#" lines.
 */
#include "linetrace/trace.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace linetrace {

namespace {

// Formatted text reaches the file in writes of about this size.
constexpr std::size_t kWriteAt = 256 * 1024;

// The empty path is refused before stat; only a directory counts, so a value naming an existing
// file is used as that file.
bool isFolder(const std::string& path) {
    struct stat st{};
    return !path.empty() && stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR;
}

// Any successful stat counts as taken, a folder included; any failure counts as free.
bool exists(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0;
}

// Both separators count on every platform, so "C:\traces\" is treated as a folder on POSIX as
// well.
bool endsInSeparator(const std::string& s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

// An empty folder gives the bare name, which is then relative to the current folder.
std::string inFolder(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (endsInSeparator(folder)) return folder + name;
    // The folder's own separator, so a Windows path stays one.
    return folder + (folder.find('\\') != std::string::npos ? "\\" : "/") + name;
}

// "name.txt" -> "name-2.txt" for the n-th try.
std::string numbered(const std::string& path, int n) {
    // The first try is the path itself, so a free name is never numbered.
    if (n < 2) return path;
    // A dot counts only after the last separator: "dir.v1/trace" with n = 2 gives
    // "dir.v1/trace-2", not "dir-2.v1/trace".
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.rfind('.');
    const bool hasDot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string tail = "-" + std::to_string(n);
    // "name.txt" with n = 3 gives "name-3.txt"; a path without an extension gets the number at its
    // end.
    return hasDot ? path.substr(0, dot) + tail + path.substr(dot) : path + tail;
}

}  // namespace

std::string resolvePath(const char* value, const std::string& folder, const std::string& program, std::time_t now) {
    // Null, empty and "0" all mean no trace, and the caller gets an empty string.
    if (!value || !*value || std::strcmp(value, "0") == 0) return {};
    char stamp[32];
    std::tm local{};
#ifdef _WIN32
    // localtime_s and localtime_r fill the caller's std::tm instead of a shared one; note the
    // swapped argument order of the Windows call.
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    // The stamp is 15 characters, e.g. "20270115-083000", well inside the 32-byte buffer.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string name = program + "-trace-" + stamp + ".txt";
    const std::string v = value;
    std::string path;
    if (v == "1") path = inFolder(folder, name);
    else if (endsInSeparator(v) || isFolder(v)) path = inFolder(v, name);
    else path = v;
    // Tries path, path-2, ... path-999 and returns the first one that does not exist.
    for (int n = 1; n < 1000; ++n) {
        const std::string candidate = numbered(path, n);
        if (!exists(candidate)) return candidate;
    }
    // When every name up to -999 is taken, the unnumbered path is returned as it is.
    return path;
}

Writer::Writer(std::FILE* file, std::string path)
    : file_(file), path_(std::move(path)), start_(std::chrono::steady_clock::now()) {
    // One entry line is under 90 characters, so reserving kWriteAt plus 4096 lets text_ reach the
    // write threshold without growing.
    text_.reserve(kWriteAt + 4096);
}

std::unique_ptr<Writer> Writer::open(const std::string& path, const std::string& program, std::string* error) {
    // "wb" creates or truncates the file; binary mode keeps "\n" as a single LF on Windows.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        // errno is read right after fopen fails, before another call can change it.
        if (error) *error = std::strerror(errno);
        return nullptr;
    }
    // The constructor is private, so the object is made with new here; the header goes into text_
    // and reaches the file with the first large write or at flush.
    std::unique_ptr<Writer> w(new Writer(f, path));
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    // The header's start time is UTC, while resolvePath stamps the file name in local time.
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char when[64];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &utc);
    w->text_ += "# serial trace of " + program + ", started " + when + "\n";
    w->text_ += "# time_us: microseconds since the start; > host to phone, < phone to host, = line speed (bit/s)\n";
    // Every header line starts with "#", so parse skips them.
    w->text_ += "#      time_us dir bytes (hex) | text\n";
    return w;
}

Writer::~Writer() {
    // Closes the open entry and writes all pending text before closing; file_ is never null here
    // because open only builds a Writer after fopen succeeded.
    flush();
    std::fclose(file_);
}

// steady_clock, so a change of the wall clock does not move the times; zero is the moment the
// Writer was built.
std::uint64_t Writer::nowUs() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_).count());
}

void Writer::sent(const void* data, std::size_t size) { bytes('>', static_cast<const std::uint8_t*>(data), size); }

void Writer::received(const void* data, std::size_t size) {
    bytes('<', static_cast<const std::uint8_t*>(data), size);
}

void Writer::bytes(char dir, const std::uint8_t* data, std::size_t size) {
    // An empty call returns before touching the entry, so it neither closes the entry nor moves
    // lastUs_.
    if (size == 0) return;
    const std::uint64_t now = nowUs();
    // Bytes at 1000 us and at 2500 us join (gap 1500 ≤ 2000); bytes that follow at 5200 us start a
    // new entry (gap 2700). A direction change always starts a new entry.
    if (dir != dir_ || now - lastUs_ > kJoinUs) endEntry();
    for (std::size_t i = 0; i < size; ++i) {
        // A full entry is closed mid-call: 10 bytes and then 30 bytes give entries of 16, 16 and
        // 8. The first entry keeps the first call's time, and the later entries take the second
        // call's time.
        if (entrySize_ == kEntryBytes) endEntry();
        if (entrySize_ == 0) {
            dir_ = dir;
            entryUs_ = now;
        }
        entry_[entrySize_++] = data[i];
    }
    // The gap is measured from the last piece, not from the entry's start, so a steady stream of
    // close pieces keeps joining until kEntryBytes cuts it.
    lastUs_ = now;
}

// Also called with nothing pending, only to reset dir_ and to check the write threshold.
void Writer::endEntry() {
    if (entrySize_ > 0) {
        char head[32];
        // The time is right-aligned in 14 columns; parse skips the leading spaces.
        std::snprintf(head, sizeof head, "%14llu %c   ", static_cast<unsigned long long>(entryUs_), dir_);
        text_ += head;
        static const char kDigits[] = "0123456789ABCDEF";
        for (std::size_t i = 0; i < entrySize_; ++i) {
            text_ += kDigits[entry_[i] >> 4];
            text_ += kDigits[entry_[i] & 15];
            text_ += ' ';
        }
        // The text column lines up for full entries.
        text_.append((kEntryBytes - entrySize_) * 3, ' ');
        text_ += '|';
        for (std::size_t i = 0; i < entrySize_; ++i) {
            const std::uint8_t b = entry_[i];
            // Only 0x20 to 0x7E are shown as they are: "OK\n\r" appears as "OK..".
            text_ += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
        }
        text_ += "|\n";
        entrySize_ = 0;
    }
    // With dir_ at 0, the next bytes always open a new entry, even in the same direction, e.g.
    // after a note or a speed line.
    dir_ = 0;
    if (text_.size() >= kWriteAt) {
        std::fwrite(text_.data(), 1, text_.size(), file_);
        text_.clear();
    }
}

void Writer::speed(std::uint32_t baud) {
    // Closes the open entry first, so the "=" line comes after the bytes sent before the change.
    endEntry();
    char line[64];
    // The layout (digits, spaces, "=", spaces, digits) is the one parse expects for a speed entry.
    std::snprintf(line, sizeof line, "%14llu =   %lu\n", static_cast<unsigned long long>(nowUs()),
                  static_cast<unsigned long>(baud));
    text_ += line;
}

void Writer::note(std::string_view text) {
    endEntry();
    char head[32];
    std::snprintf(head, sizeof head, "# %llu ", static_cast<unsigned long long>(nowUs()));
    text_ += head;
    // Line breaks become spaces, so a note stays one "#" line and none of its text can be read
    // back as an entry.
    for (char c : text) text_ += c == '\n' || c == '\r' ? ' ' : c;
    text_ += '\n';
}

void Writer::flush() {
    // Closes the open entry, so bytes recorded after a flush start a new entry even without a
    // pause.
    endEntry();
    if (!text_.empty()) std::fwrite(text_.data(), 1, text_.size(), file_);
    text_.clear();
    std::fflush(file_);
}

// Uppercase pairs separated by single spaces, with no trailing space; zero bytes give an empty
// string.
std::string hex(const std::uint8_t* data, std::size_t size) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        if (i) out += ' ';
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
    return out;
}

namespace {

// Accepts both cases, so hand-edited lowercase traces read back; -1 marks any other character.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool parse(std::string_view text, std::vector<Entry>& entries, std::string* error) {
    // The list is cleared first; after a failure it holds the entries read before the bad line.
    entries.clear();
    std::size_t lineNo = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (!text.empty()) {
        // lineNo counts every line, comments included, so an error names the line as it is in the
        // file.
        ++lineNo;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without "\n" is still read, and a final "\n" adds no empty line.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // A CR before the LF is dropped, so CR LF files read the same.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t at = 0;
        while (at < line.size() && line[at] == ' ') ++at;
        // Blank lines, lines of spaces and lines whose first non-space is "#" are skipped.
        if (at == line.size() || line[at] == '#') continue;
        Entry e;
        e.line = lineNo;
        e.number = entries.size() + 1;
        bool anyDigit = false;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
            e.timeUs = e.timeUs * 10 + static_cast<std::uint64_t>(line[at++] - '0');
            anyDigit = true;
        }
        // The time must be digits followed by a space: "> 41" fails here.
        if (!anyDigit || at >= line.size() || line[at] != ' ') return fail("no time in microseconds");
        while (at < line.size() && line[at] == ' ') ++at;
        if (at >= line.size()) return fail("no direction");
        // The direction is the single character after the spaces.
        e.dir = line[at++];
        if (e.dir == '=') {
            while (at < line.size() && line[at] == ' ') ++at;
            std::uint64_t baud = 0;
            bool any = false;
            // The loop stops once baud reaches 100000000, so the largest value, 99999999 * 10 + 9
            // = 999999999, still fits in 32 bits; any digits left over are not read.
            while (at < line.size() && line[at] >= '0' && line[at] <= '9' && baud < 100000000) {
                baud = baud * 10 + static_cast<std::uint64_t>(line[at++] - '0');
                any = true;
            }
            if (!any) return fail("a speed entry without a bit rate");
            e.baud = static_cast<std::uint32_t>(baud);
        } else if (e.dir == '>' || e.dir == '<') {
            // Reads pairs of hex digits separated by spaces until "|" or the end of the line; the
            // text column after "|" is never checked.
            for (;;) {
                while (at < line.size() && line[at] == ' ') ++at;
                if (at >= line.size() || line[at] == '|') break;
                const int hi = hexDigit(line[at]);
                const int lo = at + 1 < line.size() ? hexDigit(line[at + 1]) : -1;
                // A pair must be followed by a space or the end of the line: "41 4" fails on "4",
                // and "XY" fails as not hexadecimal.
                if (hi < 0 || lo < 0 || (at + 2 < line.size() && line[at + 2] != ' '))
                    return fail("\"" + std::string(line.substr(at, 3)) + "\" is not a byte in hexadecimal");
                e.bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
                at += 2;
            }
            // "12 >" is refused: a data entry needs at least one byte.
            if (e.bytes.empty()) return fail("an entry without bytes");
        } else {
            return fail(std::string("unknown direction \"") + e.dir + "\" (>, < or =)");
        }
        entries.push_back(std::move(e));
    }
    // A text without entries, empty or comments only, is refused with a message that names no
    // line.
    if (entries.empty()) {
        if (error) *error = "no entries: not a serial trace";
        return false;
    }
    return true;
}

}  // namespace linetrace
