/*
 * Implements the file system interface on POSIX calls. Files are stdio streams wrapped in a
 * PosixFile, which reports errors as Status messages naming the path. Existence checks, folder
 * listing, folder creation, renaming and joining go straight to stat, opendir, mkdir and rename.
 * Paths kept in the INI files pass through storedPath and loadedPath: an absolute native path
 * becomes Wine's Z: form, and a drive path becomes a native one again through the Wine prefix's
 * dosdevices links. absolutePath resolves a command-line path through realpath when the path
 * exists.
 */
#include "cli/posix_files.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace melodies::cli {

namespace {

// Builds the message as the text in what, the path in quotes, the strerror text for code and a
// period, in the form Cannot open file "/x": <text>.
Status errnoFailure(const char* what, const std::string& path, int code) {
    return Status::failure(std::string(what) + " \"" + path + "\": " + std::strerror(code) + ".");
}

// Owns the stdio stream it is given and closes it on destruction; copying is deleted so the stream
// is closed exactly once.
class PosixFile : public File {
public:
    PosixFile(std::FILE* f, std::string path) : f_(f), path_(std::move(path)) {}
    ~PosixFile() override { std::fclose(f_); }
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    // A short count without a stream error means end of file and still succeeds, so callers see
    // the end as got below size.
    Status read(void* buffer, std::size_t size, std::size_t& got) override {
        got = std::fread(buffer, 1, size, f_);
        if (got < size && std::ferror(f_)) return errnoFailure("Cannot read file", path_, errno);
        return {};
    }
    // Each write is flushed at once, so a later size() through fstat, or another reader, sees the
    // bytes; a zero size skips fwrite but still flushes.
    Status write(const void* data, std::size_t size) override {
        if (size != 0 && std::fwrite(data, 1, size, f_) != size) return errnoFailure("Cannot write file", path_, errno);
        if (std::fflush(f_) != 0) return errnoFailure("Cannot write file", path_, errno);
        return {};
    }
    // fseek takes a long, so offsets above LONG_MAX are refused rather than truncated.
    Status seek(std::uint64_t offset) override {
        if (offset > static_cast<std::uint64_t>(LONG_MAX) || std::fseek(f_, static_cast<long>(offset), SEEK_SET) != 0)
            return errnoFailure("Cannot seek in file", path_, errno);
        return {};
    }
    // The size comes from fstat on the stream's descriptor, or is -1 when fstat fails.
    std::int64_t size() override {
        struct stat st {};
        if (::fstat(::fileno(f_), &st) != 0) return -1;
        return st.st_size;
    }

private:
    std::FILE* f_;
    std::string path_;
};

// Lowers ASCII A to Z only and returns a one-character string, e.g. 'D' gives "d".
std::string lowerLetter(char c) { return std::string(1, static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c)); }

// True for a letter followed by a colon, as in "C:" or "z:\a"; nothing after the colon is checked.
bool isDrivePath(const std::string& s) {
    return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

}  // namespace

std::unique_ptr<File> PosixFileSystem::open(const std::string& path, OpenMode mode, Status& status) {
    const char* how = mode == OpenMode::Read ? "rb" : mode == OpenMode::Update ? "r+b" : "wb";
    // In read and update modes a directory is refused up front with EISDIR; in Create mode fopen
    // decides alone.
    if (mode != OpenMode::Create && directoryExists(path)) {
        status = errnoFailure("Cannot open file", path, EISDIR);
        return nullptr;
    }
    std::FILE* f = std::fopen(path.c_str(), how);
    if (!f) {
        status = errnoFailure(mode == OpenMode::Create ? "Cannot create file" : "Cannot open file", path, errno);
        return nullptr;
    }
    // The status is reset on success so a failure left from an earlier call does not stick.
    status = {};
    return std::make_unique<PosixFile>(f, path);
}

bool PosixFileSystem::fileExists(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts; an empty path is false
    // without a call.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> PosixFileSystem::folders(const std::string& dir, std::string_view prefix) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return names;
    // Keeps each entry whose name starts with prefix and that is a folder, in readdir order; a
    // folder that cannot be opened gives an empty list.
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) == 0 && directoryExists(join(dir, name))) names.push_back(name);
    }
    ::closedir(d);
    return names;
}

bool PosixFileSystem::directoryExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status PosixFileSystem::makeDirectory(const std::string& path) {
    if (directoryExists(path)) return {};
    // A failed mkdir still succeeds when the folder exists by then; only the last component is
    // made, so the parent must already exist.
    if (::mkdir(path.c_str(), 0777) != 0 && !directoryExists(path))
        return errnoFailure("Cannot create folder", path, errno);
    return {};
}

Status PosixFileSystem::replaceFile(const std::string& from, const std::string& to) {
    // rename replaces an existing target in one step; an error names the source path.
    if (std::rename(from.c_str(), to.c_str()) != 0) return errnoFailure("Cannot rename file", from, errno);
    return {};
}

// Failures are ignored.
void PosixFileSystem::removeFile(const std::string& path) { ::unlink(path.c_str()); }

std::string PosixFileSystem::join(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    // E.g. join("/a", "b") and join("/a/", "b") both give "/a/b"; an empty dir gives the name
    // alone.
    return dir.back() == '/' ? dir + std::string(name) : dir + "/" + std::string(name);
}

Status PosixFileSystem::storedPath(const std::string& path, std::string& stored) {
    // A path read from mel.ini that this system cannot reach ("C:\...") goes
    // back as it came.
    stored = path.empty() || path.front() != '/' ? path : wineForm(path);
    return {};
}

// Rejects any byte from 0x80 up, any control byte below 0x20 and the backslash; an empty path
// passes.
bool keepableByWine(const std::string& path) {
    for (const char c : path)
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

std::string PosixFileSystem::loadedPath(const std::string& stored) { return nativeForm(stored); }

// Every slash turns into a backslash and nothing else changes, so "/" becomes "Z:\".
std::string wineForm(const std::string& path) {
    std::string out = "Z:";
    for (const char c : path) out += c == '/' ? '\\' : c;
    return out;
}

std::string nativeForm(const std::string& stored, const std::string& winePrefix) {
    // Anything that does not start with a drive letter and a colon comes back as it is.
    if (!isDrivePath(stored)) return stored;
    std::string rest = stored.substr(2);
    for (char& c : rest)
        if (c == '\\') c = '/';
    // The part after the colon gets a leading slash if it lacks one, so "C:foo" and "C:\foo" both
    // give "/foo" before the drive is mapped.
    if (rest.empty() || rest.front() != '/') rest.insert(rest.begin(), '/');
    const std::string letter = lowerLetter(stored[0]);
    // Drive Z: is the root itself: "Z:\home\a.mmf" gives "/home/a.mmf", and "z:" matches too
    // because the letter was lowered.
    if (letter == "z") return rest;
    // Another drive: where the Wine prefix maps it.
    std::string prefix = winePrefix;
    if (prefix.empty()) {
        if (const char* p = std::getenv("WINEPREFIX"); p && *p) prefix = p;
        else if (const char* home = std::getenv("HOME"); home && *home) prefix = std::string(home) + "/.wine";
    }
    // With no prefix to look in, the kept form is returned unchanged; the same happens when the
    // dosdevices entry does not resolve.
    if (prefix.empty()) return stored;
    const std::string device = prefix + "/dosdevices/" + letter + ":";
    std::vector<char> target(PATH_MAX + 1);
    // realpath follows the drive's dosdevices link, e.g. prefix/dosdevices/d: pointing to /mnt/d,
    // so "D:\x" gives "/mnt/d/x".
    if (::realpath(device.c_str(), target.data()) == nullptr) return stored;
    std::string root = target.data();
    // A drive mapped to the root is cleared so the result does not start with "//".
    if (root == "/") root.clear();
    return root + rest;
}

std::string absolutePath(const std::string& path) {
    if (path.empty()) return path;
    std::vector<char> full(PATH_MAX + 1);
    // A path that exists comes back resolved by realpath, with links, "." and ".." gone.
    if (::realpath(path.c_str(), full.data())) return full.data();
    if (path.front() == '/') return path;
    std::vector<char> here(PATH_MAX + 1);
    // A path that does not exist is joined to the working directory without resolving, e.g.
    // "new.mmf" in /home/me gives "/home/me/new.mmf"; if getcwd fails the path is returned as
    // given.
    if (!::getcwd(here.data(), here.size())) return path;
    return std::string(here.data()) + "/" + path;
}

}  // namespace melodies::cli
