// cfg.ini and mel.ini through the profile functions.
#pragma once

#include <windows.h>

#include <string>

#include "model/platform.hpp"

namespace melodies::win32 {

// An INI file read and written with Get/WritePrivateProfileStringA. A value
// with spaces at either end, or wrapped in quotes, is written in quotes so
// that it reads back exactly.
class IniFile : public SettingsStore {
public:
    explicit IniFile(std::string path) : path_(std::move(path)) {}
    std::optional<std::string> read(std::string_view section, std::string_view key) override;
    Status write(std::string_view section, std::string_view key, std::string_view value) override;
    bool exists() override;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace melodies::win32
