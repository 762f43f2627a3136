/*
 * Implements the portable platform layer. StdFileSystem opens files as StdFile objects over C
 * stdio and handles folders through stat, mkdir and std::filesystem, reporting failures as Status
 * text built from errno. MemorySettings and MemoryMachineValues keep their values in public maps
 * that tests can preload or inspect, and the settings store its names case-folded.
 * RecordingFlasher logs each call and marks where the latest run's entries begin, so outcome()
 * judges only the calls made since the last initFlash.
 */
#include "testing/stdplatform.hpp"

#include <sys/stat.h>

#include <filesystem>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <direct.h>
#endif

namespace melodies {

namespace {

// Folds only ASCII A to Z, so section and key names match in any case while other bytes, UTF-8
// included, stay as they are.
std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// Builds, for example, Cannot read file "a.mmf". followed by the system text for code.
Status errnoFailure(const char* what, const std::string& path, int code) {
    return Status::failure(std::string(what) + " \"" + path + "\". " + std::strerror(code));
}

class StdFile : public File {
public:
    StdFile(std::FILE* f, std::string path) : f_(f), path_(std::move(path)) {}
    // Each StdFile owns its stream and closes it once; copying is deleted so that two objects
    // never close the same FILE.
    ~StdFile() override { std::fclose(f_); }
    StdFile(const StdFile&) = delete;
    StdFile& operator=(const StdFile&) = delete;

    Status read(void* buffer, std::size_t size, std::size_t& got) override {
        // A short count with no stream error means end of file, which still succeeds with got
        // below size.
        got = std::fread(buffer, 1, size, f_);
        if (got < size && std::ferror(f_)) return errnoFailure("Cannot read file", path_, errno);
        return {};
    }
    Status write(const void* data, std::size_t size) override {
        if (size != 0 && std::fwrite(data, 1, size, f_) != size)
            return errnoFailure("Cannot write file", path_, errno);
        // Flushes after every write, so the bytes have left the stdio buffer before success is
        // reported.
        if (std::fflush(f_) != 0) return errnoFailure("Cannot write file", path_, errno);
        return {};
    }
    Status seek(std::uint64_t offset) override {
        // fseek takes a long, so larger offsets are refused before the cast can wrap.
        if (offset > static_cast<std::uint64_t>(LONG_MAX) ||
            std::fseek(f_, static_cast<long>(offset), SEEK_SET) != 0)
            return errnoFailure("Cannot seek in file", path_, errno);
        return {};
    }
    // Measures by seeking to the end and then back to the saved position. It returns -1 when the
    // position cannot be read or the seek fails.
    std::int64_t size() override {
        const long here = std::ftell(f_);
        if (here < 0 || std::fseek(f_, 0, SEEK_END) != 0) return -1;
        const long end = std::ftell(f_);
        std::fseek(f_, here, SEEK_SET);
        return end;
    }

private:
    std::FILE* f_;
    std::string path_;
};

}  // namespace

std::unique_ptr<File> StdFileSystem::open(const std::string& path, OpenMode mode, Status& status) {
    // Create maps to "wb", which makes the file or empties an existing one; Read and Update need a
    // file that already exists.
    const char* how = mode == OpenMode::Read ? "rb" : mode == OpenMode::Update ? "r+b" : "wb";
    // A folder is refused before fopen with EISDIR, so Read and Update on one always give this
    // message.
    if (mode != OpenMode::Create && directoryExists(path)) {
        status = errnoFailure("Cannot open file", path, EISDIR);
        return nullptr;
    }
    std::FILE* f = std::fopen(path.c_str(), how);
    if (!f) {
        status = errnoFailure(mode == OpenMode::Create ? "Cannot create file" : "Cannot open file", path, errno);
        return nullptr;
    }
    status = {};
    return std::make_unique<StdFile>(f, path);
}

bool StdFileSystem::fileExists(const std::string& path) {
    struct stat st {};
    // Only regular files count; an empty path gives false without calling stat.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> StdFileSystem::folders(const std::string& dir, std::string_view prefix) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overloads stop a missing or unreadable folder from throwing; such a folder
    // gives an empty list, and an entry whose type cannot be read is skipped.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        // Keeps names that start with prefix, matched with case: prefix "Mel" keeps "Melodies1"
        // but not "mel2". An empty prefix keeps every folder.
        if (e.is_directory(ec) && name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    return names;
}

bool StdFileSystem::directoryExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status StdFileSystem::makeDirectory(const std::string& path) {
    // An existing folder succeeds at once. Only one level is made, so the parent must already
    // exist.
    if (directoryExists(path)) return {};
#ifdef _WIN32
    const int rc = ::_mkdir(path.c_str());
#else
    const int rc = ::mkdir(path.c_str(), 0777);
#endif
    // A failed mkdir still counts as success when the folder exists afterwards, for example when
    // another process made it in between.
    if (rc != 0 && !directoryExists(path)) return errnoFailure("Cannot create folder", path, errno);
    return {};
}

Status StdFileSystem::replaceFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
    std::remove(to.c_str());  // the C library's rename replaces nothing there
#endif
    if (std::rename(from.c_str(), to.c_str()) != 0) return errnoFailure("Cannot rename file", from, errno);
    return {};
}

// Failures are ignored, a missing file included.
void StdFileSystem::removeFile(const std::string& path) { std::remove(path.c_str()); }

// Adds one '/' unless dir already ends with one: join("a", "b") and join("a/", "b") both give
// "a/b". An empty dir gives name alone.
std::string StdFileSystem::join(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    std::string r = dir;
    if (r.back() != '/') r += '/';
    r += name;
    return r;
}

std::optional<std::string> MemorySettings::read(std::string_view section, std::string_view key) {
    const auto it = values.find({lower(section), lower(key)});
    if (it == values.end()) return std::nullopt;
    return it->second;
}

Status MemorySettings::write(std::string_view section, std::string_view key, std::string_view value) {
    // A refused write stores nothing and leaves exists() as it was.
    if (failWrites) return Status::failure("Access is denied.");
    // A later write to the same section and key, in any case, replaces the earlier value.
    values[{lower(section), lower(key)}] = std::string(value);
    exists_ = true;
    return {};
}

std::optional<std::int32_t> MemoryMachineValues::readInt32(std::string_view name) {
    const auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
}

bool MemoryMachineValues::writeInt32(std::string_view name, std::int32_t value) {
    values[std::string(name)] = value;
    return true;
}

// Marks where this run's checks and files begin in the logs and clears the failed check, so
// outcome() reads only the calls made since.
bool RecordingFlasher::initFlash(const FlashRun& run) {
    inits.push_back(run);
    runChecks_ = checks.size();
    runFiles_ = files.size();
    failedCheck_ = 0;
    return accept;
}

bool RecordingFlasher::flashCheck(const std::string& path, const std::string& address) {
    checks.emplace_back(path, address);
    const bool same = checkWith ? checkWith(path, address) : checkAnswer;
    // Keeps only the run's first failure, counted from 1 within the run: if the second check
    // answers false, failedCheck_ becomes 2 and later failures leave it unchanged.
    if (!same && failedCheck_ == 0) failedCheck_ = static_cast<int>(checks.size() - runChecks_);
    return same;
}

void RecordingFlasher::flashFile(const std::string& path, const std::string& address) {
    files.emplace_back(path, address);
}

// Reads accept and the logs as they stand now. It tries in order a set outcomeAnswer, no run at
// all (a default report), a refused announce, a failed check, and last the count of files handed
// over.
RunReport RecordingFlasher::outcome() {
    if (outcomeAnswer) return *outcomeAnswer;
    RunReport report;
    if (inits.empty()) return report;
    const int count = inits.back().fileCount;
    // A negative fileCount gives an empty file list.
    report.files.assign(static_cast<std::size_t>(count > 0 ? count : 0), FileState::Untouched);
    if (!accept) {
        report.outcome = RunOutcome::NoAnswer;
        report.step = RunStep::Announce;
        return report;
    }
    if (failedCheck_ > 0) {
        report.outcome = RunOutcome::NotThisPhone;
        report.step = RunStep::Check;
        report.file = failedCheck_;
        return report;
    }
    // Files handed over count as Verified in order: with fileCount 3 and two flashFile calls the
    // states are Verified, Verified, Untouched and the outcome is Incomplete.
    const std::size_t handed = files.size() - runFiles_;
    for (std::size_t i = 0; i < handed && i < report.files.size(); ++i) report.files[i] = FileState::Verified;
    report.outcome = handed >= report.files.size() ? RunOutcome::Verified : RunOutcome::Incomplete;
    return report;
}

}  // namespace melodies
