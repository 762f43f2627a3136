// A file of the C library with one owner: closed when the owner goes, moved
// (never copied) from one owner to the next.
#pragma once

#include <cstdio>
#include <string>
#include <utility>

namespace dl {

class CFile {
public:
    CFile() = default;
    // Takes over an open file (or none).
    explicit CFile(std::FILE* file) : file_(file) {}
    ~CFile() { close(); }
    CFile(CFile&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}
    CFile& operator=(CFile&& other) noexcept {
        if (this != &other) {
            close();
            file_ = std::exchange(other.file_, nullptr);
        }
        return *this;
    }
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // The file at `path` opened in `mode` ("rb", ...); none when it cannot be.
    static CFile open(const std::string& path, const char* mode) { return CFile(std::fopen(path.c_str(), mode)); }

    std::FILE* get() const { return file_; }
    explicit operator bool() const { return file_ != nullptr; }
    void close() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
    }

private:
    std::FILE* file_ = nullptr;
};

}  // namespace dl
