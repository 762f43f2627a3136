// Files and folders through the Win32 file API.
#pragma once

#include <windows.h>

#include <string>

#include "model/platform.hpp"

namespace melodies::win32 {

class Win32FileSystem : public FileSystem {
public:
    std::unique_ptr<File> open(const std::string& path, OpenMode mode, Status& status) override;
    bool fileExists(const std::string& path) override;
    bool directoryExists(const std::string& path) override;
    Status makeDirectory(const std::string& path) override;
    std::string join(const std::string& dir, std::string_view name) override;
};

}  // namespace melodies::win32
