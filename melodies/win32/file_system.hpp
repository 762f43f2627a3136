// Files and folders through the Win32 file API, by their Unicode names
// (paths are UTF-8 inside the program).
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "model/platform.hpp"

namespace melodies::win32 {

// GetShortPathNameW's shape: a path's short (8.3) form, 0 when there is none.
using ShortPathFn = std::function<DWORD(const wchar_t* path, wchar_t* out, DWORD size)>;

// The path in `codePage` when that code page writes every character of
// it; else its short form, when the drive gives the file (or, for a file not
// yet there, its folder) a short name that the code page writes; else
// nothing.
std::optional<std::string> ansiPath(const std::wstring& path, UINT codePage, const ShortPathFn& shortPath);

class Win32FileSystem : public FileSystem {
public:
    // `codePage`: the one INI files are read in (the system's ANSI code
    // page); `shortPath`: where short names come from. Tests pass others.
    explicit Win32FileSystem(UINT codePage = CP_ACP, ShortPathFn shortPath = {});
    std::unique_ptr<File> open(const std::string& path, OpenMode mode, Status& status) override;
    bool fileExists(const std::string& path) override;
    bool directoryExists(const std::string& path) override;
    Status makeDirectory(const std::string& path) override;
    Status replaceFile(const std::string& from, const std::string& to) override;
    void removeFile(const std::string& path) override;
    std::string join(const std::string& dir, std::string_view name) override;
    std::vector<std::string> folders(const std::string& dir, std::string_view prefix) override;
    Status storedPath(const std::string& path, std::string& stored) override;
    std::string loadedPath(const std::string& stored) override;

private:
    UINT codePage_;
    ShortPathFn shortPath_;
};

}  // namespace melodies::win32
