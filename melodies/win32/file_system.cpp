/*
 * Gives the program's file system over the wide-character Win32 API, converting each UTF-8 path to
 * a wide one for the call. Win32File owns one open handle, closes it when destroyed, and reads and
 * writes in chunks. storedPath and loadedPath are a pair: storing writes a path in the INI code
 * page, directly or through ansiPath's short-name fallback, and loading converts it back, turning
 * a short name into the long one. Short names come from a function passed in, so tests can supply
 * their own.
 */
#include "win32/file_system.hpp"

#include <algorithm>
#include <vector>

#include "win32/system.hpp"

namespace melodies::win32 {

namespace {

class Win32File : public File {
public:
    Win32File(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
    ~Win32File() override { CloseHandle(h_); }
    Win32File(const Win32File&) = delete;
    Win32File& operator=(const Win32File&) = delete;

    Status read(void* buffer, std::size_t size, std::size_t& got) override {
        got = 0;
        auto* p = static_cast<char*>(buffer);
        while (got < size) {
            // Each request is capped at 1 GiB so its size fits a DWORD. A zero count means end of
            // file, so `got` can end below `size` with no failure.
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - got, 1u << 30));
            DWORD n = 0;
            if (!ReadFile(h_, p + got, want, &n, nullptr)) return lastFailure("Cannot read file", path_);
            if (n == 0) break;
            got += n;
        }
        return {};
    }
    Status write(const void* data, std::size_t size) override {
        const auto* p = static_cast<const char*>(data);
        std::size_t done = 0;
        while (done < size) {
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
            DWORD n = 0;
            // A call that succeeds but writes nothing counts as a failure, since the loop would
            // otherwise never advance.
            if (!WriteFile(h_, p + done, want, &n, nullptr) || n == 0) return lastFailure("Cannot write file", path_);
            done += n;
        }
        return {};
    }
    Status seek(std::uint64_t offset) override {
        LARGE_INTEGER to;
        to.QuadPart = static_cast<LONGLONG>(offset);
        if (!SetFilePointerEx(h_, to, nullptr, FILE_BEGIN)) return lastFailure("Cannot seek in file", path_);
        return {};
    }
    std::int64_t size() override {
        LARGE_INTEGER size;
        if (!GetFileSizeEx(h_, &size)) return -1;
        return size.QuadPart;
    }

private:
    HANDLE h_;
    std::string path_;
};

// The text in `codePage` when it writes every character of it (a best fit,
// "é" as "e", does not count: the file would not be found again).
std::optional<std::string> inCodePage(const std::wstring& text, UINT codePage) {
    // An empty text needs no conversion, and WideCharToMultiByte would return 0 for it, which the
    // check below would take as a failure.
    if (text.empty()) return std::string();
    const int length = static_cast<int>(text.size());
    // UTF-8 accepts neither WC_NO_BEST_FIT_CHARS nor a used-default flag, so for it only the round
    // trip below checks the text. CP_ACP counts as UTF-8 when the system's ANSI page is UTF-8.
    const bool utf8Page = codePage == CP_UTF8 || (codePage == CP_ACP && GetACP() == CP_UTF8);
    BOOL usedDefault = FALSE;
    const DWORD flags = utf8Page ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL* defaulted = utf8Page ? nullptr : &usedDefault;
    // The first call only measures the bytes needed; the second writes them into `out`.
    const int n = WideCharToMultiByte(codePage, flags, text.data(), length, nullptr, 0, nullptr, defaulted);
    if (n <= 0 || usedDefault) return std::nullopt;
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(codePage, flags, text.data(), length, out.data(), n, nullptr, defaulted);
    if (usedDefault) return std::nullopt;
    // And back again, exactly.
    const int back = MultiByteToWideChar(codePage, 0, out.data(), n, nullptr, 0);
    std::wstring again(static_cast<std::size_t>(back > 0 ? back : 0), L'\0');
    if (back > 0) MultiByteToWideChar(codePage, 0, out.data(), n, again.data(), back);
    if (again != text) return std::nullopt;
    return out;
}

std::optional<std::wstring> shortForm(const std::wstring& path, const ShortPathFn& shortPath) {
    // Success gives the length without the terminator, below the buffer size. A larger answer is
    // the size needed, so the buffer grows to it and the call is repeated, three calls at most.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (int tries = 0; tries < 3; ++tries) {
        const DWORD n = shortPath(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::nullopt;
        if (n < buffer.size()) return std::wstring(buffer.data(), n);
        buffer.resize(n + 1);
    }
    return std::nullopt;
}

DWORD systemShortPath(const wchar_t* path, wchar_t* out, DWORD size) { return GetShortPathNameW(path, out, size); }

// Turns CP_ACP into the system's real page number for the message shown to the owner.
UINT pageNumber(UINT codePage) { return codePage == CP_ACP ? GetACP() : codePage; }

}  // namespace

std::optional<std::string> ansiPath(const std::wstring& path, UINT codePage, const ShortPathFn& shortPath) {
    // Tried in order: the whole path as it is, then the short form of the whole path (there only
    // for an existing file), then the folder's short form with the name.
    if (auto direct = inCodePage(path, codePage)) return direct;
    if (auto s = shortForm(path, shortPath))
        if (auto ansi = inCodePage(*s, codePage)) return ansi;
    // A file that is not there yet: its folder's short form and its own name.
    const auto cut = path.find_last_of(L"\\/");
    // A path with no separator, or with one only at its start, has no folder to shorten.
    if (cut == std::wstring::npos || cut == 0) return std::nullopt;
    // The name keeps its leading separator, so the folder and the name join directly, e.g.
    // "C:\DATA~1" + "\new.bin".
    const auto name = inCodePage(path.substr(cut), codePage);
    if (!name) return std::nullopt;
    const auto folder = shortForm(path.substr(0, cut), shortPath);
    if (!folder) return std::nullopt;
    if (auto ansi = inCodePage(*folder, codePage)) return *ansi + *name;
    return std::nullopt;
}

Win32FileSystem::Win32FileSystem(UINT codePage, ShortPathFn shortPath)
    : codePage_(codePage), shortPath_(shortPath ? std::move(shortPath) : ShortPathFn(systemShortPath)) {}

std::unique_ptr<File> Win32FileSystem::open(const std::string& path, OpenMode mode, Status& status) {
    // Readers let others keep the file open, as the user's editor may.
    DWORD access = GENERIC_READ, share = FILE_SHARE_READ | FILE_SHARE_WRITE, disposition = OPEN_EXISTING;
    const char* what = "Cannot open file";
    if (mode == OpenMode::Update) {
        access = GENERIC_READ | GENERIC_WRITE;
        share = 0;
    } else if (mode == OpenMode::Create) {
        access = GENERIC_WRITE;
        share = 0;
        disposition = CREATE_ALWAYS;
        what = "Cannot create file";
    }
    const HANDLE h =
        CreateFileW(wide(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        status = lastFailure(what, path);
        return nullptr;
    }
    // Success clears `status`, so an earlier failure in the caller's variable does not linger.
    status = {};
    return std::make_unique<Win32File>(h, path);
}

bool Win32FileSystem::fileExists(const std::string& path) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> Win32FileSystem::folders(const std::string& dir, std::string_view prefix) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW(wide(join(dir, "*")).c_str(), &found);
    // A folder that cannot be listed gives an empty list.
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = utf8(found.cFileName);
        // This is a prefix match, so an empty prefix takes every folder, including the "." and
        // ".." entries a non-root folder lists.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name.compare(0, prefix.size(), prefix) == 0)
            names.push_back(name);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return names;
}

bool Win32FileSystem::directoryExists(const std::string& path) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

Status Win32FileSystem::makeDirectory(const std::string& path) {
    // A folder that is already there counts as made.
    if (CreateDirectoryW(wide(path).c_str(), nullptr) || directoryExists(path)) return {};
    return lastFailure("Cannot create folder", path);
}

Status Win32FileSystem::replaceFile(const std::string& from, const std::string& to) {
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
    return lastFailure("Cannot rename file", from);
}

void Win32FileSystem::removeFile(const std::string& path) { DeleteFileW(wide(path).c_str()); }

std::string Win32FileSystem::join(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    std::string r = dir;
    // A separator is added only when `dir` lacks one, so "C:\x" and "C:\x\" both give "C:\x\name".
    if (r.back() != '\\' && r.back() != '/') r += '\\';
    r += name;
    return r;
}

Status Win32FileSystem::storedPath(const std::string& path, std::string& stored) {
    if (auto ansi = ansiPath(wide(path), codePage_, shortPath_)) {
        stored = std::move(*ansi);
        return {};
    }
    return Status::failure(
        "\"" + path + "\" cannot be remembered: mel.ini keeps paths in the system's code page (" +
        std::to_string(pageNumber(codePage_)) +
        "), which cannot write some characters of this name, and the drive keeps no short (8.3) name for the "
        "file.\n\nRename the file, or its folder, using letters of the system's language or Latin letters and "
        "digits, then drop it again. Nothing was changed.");
}

std::string Win32FileSystem::loadedPath(const std::string& stored) {
    if (stored.empty()) return stored;
    const int n = MultiByteToWideChar(codePage_, 0, stored.data(), static_cast<int>(stored.size()), nullptr, 0);
    // Bytes that cannot be converted leave the text exactly as it was stored.
    if (n <= 0) return stored;
    std::wstring path(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codePage_, 0, stored.data(), static_cast<int>(stored.size()), path.data(), n);
    // A short name kept for a Unicode one: the long name again. Short names
    // carry a "~"; other paths stay exactly as they were written.
    if (path.find(L'~') == std::wstring::npos) return utf8(path);
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD got = GetLongPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    // An answer at least as large as the buffer is the size needed, so the buffer is grown once
    // and the call repeated. If the long name still cannot be had, for example because the file is
    // gone, the short path is returned in UTF-8.
    if (got >= buffer.size()) {
        buffer.resize(got + 1);
        got = GetLongPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    }
    if (got > 0 && got < buffer.size()) path.assign(buffer.data(), got);
    return utf8(path);
}

}  // namespace melodies::win32
