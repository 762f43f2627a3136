#include "win32/file_system.hpp"

#include <algorithm>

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

}  // namespace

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
    const HANDLE h = CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        status = lastFailure(what, path);
        return nullptr;
    }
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
    if (CreateDirectoryA(path.c_str(), nullptr) || directoryExists(path)) return {};
    return lastFailure("Cannot create folder", path);
}

std::string Win32FileSystem::join(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    std::string r = dir;
    if (r.back() != '\\' && r.back() != '/') r += '\\';
    r += name;
    return r;
}

}  // namespace melodies::win32
