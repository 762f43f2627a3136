// cfg.ini and mel.ini through the profile functions.
#pragma once

#include <windows.h>

#include <string>

#include "model/platform.hpp"

namespace melodies::win32 {

// An INI file read and written with Get/WritePrivateProfileStringA, so its
// values are bytes in the system's ANSI code page as other programs read
// them. A value with spaces at either end, or wrapped in quotes, is written
// in quotes so that it reads back exactly. `path` is UTF-8; a folder whose
// name that code page cannot write is reached by its short name.
class IniFile : public SettingsStore {
public:
    explicit IniFile(std::string path);
    std::optional<std::string> read(std::string_view section, std::string_view key) override;
    Status write(std::string_view section, std::string_view key, std::string_view value) override;
    bool exists() override;
    const std::string& path() const { return path_; }

private:
    std::string path_;  // UTF-8, for messages
    std::string ansi_;  // what the profile functions are given
};

}  // namespace melodies::win32
