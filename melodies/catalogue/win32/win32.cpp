/*
 * Implements the Windows side of the workspace's platform interfaces: INI values through the
 * private-profile functions, REG_DWORD values through a key opened per call, files through
 * CreateFileA handles owned by Win32File, and the flasher hand-off through two stored function
 * pointers. Failures become Status texts built by lastFailure, which joins an action, the quoted
 * path and errorText of the current GetLastError code. Functions that read text of unknown length
 * grow their buffer and call again until the result fits.
 */
#include "catalogue/win32.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "flasher/flasher.h"

namespace melodies::win32 {

namespace {

std::string str(std::string_view s) { return std::string(s); }

// The error code is taken before any string is built, so the text describes the call that just
// failed; callers must call this right after that call.
Status lastFailure(const char* what, const std::string& path) {
    const DWORD code = GetLastError();
    return Status::failure(std::string(what) + " \"" + path + "\". " + errorText(code));
}

// Would the profile functions change this value on the way back (trimmed
// blanks, a pair of quotes taken off)?
bool needsQuotes(std::string_view v) {
    // An empty value is written as is and reads back empty.
    if (v.empty()) return false;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    // A leading or trailing blank would be trimmed on reading, so " tune" is written as "\"
    // tune\"".
    if (blank(v.front()) || blank(v.back())) return true;
    // A value like 'abc' or "abc" would lose its outer pair on reading, so it gets a second pair;
    // a lone quote character (size 1) is left alone.
    return v.size() >= 2 && v.front() == v.back() && (v.front() == '"' || v.front() == '\'');
}

// Owns the handle: the destructor closes it, and copying is deleted so it is closed exactly once.
class Win32File : public File {
public:
    Win32File(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
    ~Win32File() override { CloseHandle(h_); }
    Win32File(const Win32File&) = delete;
    Win32File& operator=(const Win32File&) = delete;

    Status read(void* buffer, std::size_t size, std::size_t& got) override {
        got = 0;
        auto* p = static_cast<char*>(buffer);
        // Loops until `size` bytes are in or the file ends; a successful read of 0 bytes means end
        // of file, so a short file returns success with got < size.
        while (got < size) {
            // Each call asks for at most 1 GiB so the count fits in a DWORD.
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
            // A write that reports success but moves 0 bytes is also treated as failure, so the
            // loop cannot spin without progress.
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
        // -1 signals that the size could not be read; callers check for a negative value.
        if (!GetFileSizeEx(h_, &size)) return -1;
        return size.QuadPart;
    }

private:
    HANDLE h_;
    std::string path_;
};

}  // namespace

std::string programDirectory() {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        // A return equal to the buffer size means the path was cut off, so the buffer doubles and
        // the call repeats.
        const DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return ".";
        if (n < buffer.size()) {
            std::string path(buffer.data(), n);
            const auto cut = path.find_last_of("\\/");
            // Cuts at the last separator: "C:\Prog\mel.exe" gives "C:\Prog"; no separator or no
            // path at all gives ".".
            return cut == std::string::npos ? "." : path.substr(0, cut);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string errorText(DWORD code) {
    char* text = nullptr;
    // FormatMessageA allocates the text itself, which is why it is released with LocalFree below.
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string result;
    if (n != 0 && text) result.assign(text, n);
    if (text) LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
        result.pop_back();
    // When the system has no text, the code itself is shown, e.g. "System error 5.".
    if (result.empty()) result = "System error " + std::to_string(code) + ".";
    return result;
}

// ---------------------------------------------------------------- INI files

std::optional<std::string> IniFile::read(std::string_view section, std::string_view key) {
    // A default no file holds tells a missing key from an empty value.
    static const char kMissing[] = "\x01\x02<missing>\x02\x01";
    const std::string s = str(section), k = str(key);
    std::vector<char> buffer(1024);
    for (;;) {
        const DWORD n = GetPrivateProfileStringA(s.c_str(), k.c_str(), kMissing, buffer.data(),
                                                 static_cast<DWORD>(buffer.size()), path_.c_str());
        // The function returns size - 1 when the value was cut off, so n + 1 < size means it fit;
        // otherwise the buffer grows fourfold from 1024 (4096, 16384, ...) up to 64 MiB, where the
        // cut value is returned.
        if (n + 1 < buffer.size() || buffer.size() >= (64u << 20)) {
            std::string value(buffer.data(), n);
            // Only a result equal to the default means the key is missing; an empty value in the
            // file returns "".
            if (value == kMissing) return std::nullopt;
            return value;
        }
        buffer.resize(buffer.size() * 4);
    }
}

Status IniFile::write(std::string_view section, std::string_view key, std::string_view value) {
    std::string v = str(value);
    // Quoting here is what lets read return exactly the value given.
    if (needsQuotes(v)) v = "\"" + v + "\"";
    if (!WritePrivateProfileStringA(str(section).c_str(), str(key).c_str(), v.c_str(), path_.c_str()))
        return lastFailure("Cannot write", path_);
    return {};
}

bool IniFile::exists() {
    const DWORD attributes = GetFileAttributesA(path_.c_str());
    // True only for a file; a folder with the same name counts as absent.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// ---------------------------------------------------------------- registry

std::optional<std::int32_t> RegistryValues::readInt32(std::string_view name) {
    HKEY key = nullptr;
    // RegCreateKeyExA creates the key when it is missing, so even a read can create it; the key is
    // closed before returning on every path after it opens.
    if (RegCreateKeyExA(root_, subkey_.c_str(), 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0, value = 0, size = sizeof value;
    const LONG rc = RegQueryValueExA(key, str(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    // Only a 4-byte REG_DWORD is accepted; the bits are reinterpreted, so 0xFFFFFFFF reads as -1.
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

bool RegistryValues::writeInt32(std::string_view name, std::int32_t value) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root_, subkey_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // A negative value is stored as its two's-complement DWORD, which readInt32 turns back into
    // the same number.
    const DWORD v = static_cast<DWORD>(value);
    const LONG rc = RegSetValueExA(key, str(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// ---------------------------------------------------------------- files

std::unique_ptr<File> Win32FileSystem::open(const std::string& path, OpenMode mode, Status& status) {
    // Readers let others keep the file open, as the user's editor may.
    DWORD access = GENERIC_READ, share = FILE_SHARE_READ | FILE_SHARE_WRITE, disposition = OPEN_EXISTING;
    const char* what = "Cannot open file";
    // Update and Create open with no sharing, so no other process can hold the file while it is
    // changed; Create also truncates an existing file.
    if (mode == OpenMode::Update) {
        access = GENERIC_READ | GENERIC_WRITE;
        share = 0;
    } else if (mode == OpenMode::Create) {
        access = GENERIC_WRITE;
        share = 0;
        disposition = CREATE_ALWAYS;
        what = "Cannot create file";
    }
    const HANDLE h = CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        status = lastFailure(what, path);
        return nullptr;
    }
    // Cleared on success so an earlier failure in the caller's status does not linger.
    status = {};
    return std::make_unique<Win32File>(h, path);
}

bool Win32FileSystem::fileExists(const std::string& path) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Win32FileSystem::directoryExists(const std::string& path) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

Status Win32FileSystem::makeDirectory(const std::string& path) {
    // Succeeds when the folder already exists; only the last level is created, and a file of that
    // name fails.
    if (CreateDirectoryA(path.c_str(), nullptr) || directoryExists(path)) return {};
    return lastFailure("Cannot create folder", path);
}

std::string Win32FileSystem::join(const std::string& dir, std::string_view name) {
    // Adds a backslash unless dir already ends in either separator: "C:\Prog" and "C:\Prog\" both
    // join "FWMEL" into "C:\Prog\FWMEL".
    if (dir.empty()) return str(name);
    std::string r = dir;
    if (r.back() != '\\' && r.back() != '/') r += '\\';
    r += name;
    return r;
}

// ---------------------------------------------------------------- flasher

FlasherDll::FlasherDll(HWND owner, HICON icon) : FlasherDll(owner, icon, &::InitFlash, &::FlashFile) {}

bool FlasherDll::initFlash(const FlashRun& run) {
    // owner_ is read at each call, so a later setOwner takes effect for the next run; the flags
    // become TRUE or FALSE.
    return init_(owner_, run.port, run.fileCount, run.fastSpeed ? TRUE : FALSE, run.english ? TRUE : FALSE, icon_,
                 run.useDownloadTool ? TRUE : FALSE) != FALSE;
}

void FlasherDll::flashFile(const std::string& path, const std::string& address) {
    file_(path.c_str(), address.c_str());
}

}  // namespace melodies::win32
