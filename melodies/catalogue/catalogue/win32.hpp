// Windows bindings of the workspace's platform interfaces: INI files through
// the profile functions, the registry key through the registry API, files
// through the Win32 file API, the flasher hand-off through InitFlash and
// FlashFile of flasher.dll, and the platform's error texts.
#pragma once

#include <windows.h>

#include <string>

#include "catalogue/platform.hpp"
#include "image/flasher.hpp"

namespace melodies::win32 {

// Folder of the running executable, without a trailing separator.
std::string programDirectory();
// The system's text for an error code (FormatMessage), without the line break.
std::string errorText(DWORD code);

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

// REG_DWORD values under one key, opened (created when missing) per call.
class RegistryValues : public MachineValues {
public:
    explicit RegistryValues(HKEY root = HKEY_LOCAL_MACHINE,
                            std::string subkey = "SOFTWARE\\QxSoft\\C100")
        : root_(root), subkey_(std::move(subkey)) {}
    std::optional<std::int32_t> readInt32(std::string_view name) override;
    bool writeInt32(std::string_view name, std::int32_t value) override;

private:
    HKEY root_;
    std::string subkey_;
};

class Win32FileSystem : public FileSystem {
public:
    std::unique_ptr<File> open(const std::string& path, OpenMode mode, Status& status) override;
    bool fileExists(const std::string& path) override;
    bool directoryExists(const std::string& path) override;
    Status makeDirectory(const std::string& path) override;
    std::string join(const std::string& dir, std::string_view name) override;
};

// The hand-off to flasher.dll. The default binds the functions imported from
// flasher.dll at load time; tests pass those of a stand-in library.
class FlasherDll : public Flasher {
public:
    using InitFlashFn = BOOL(__stdcall*)(HWND, int, int, BOOL, BOOL, HICON, BOOL);
    using FlashFileFn = void(__stdcall*)(const char*, const char*);

    FlasherDll(HWND owner, HICON icon);
    FlasherDll(HWND owner, HICON icon, InitFlashFn init, FlashFileFn file)
        : owner_(owner), icon_(icon), init_(init), file_(file) {}
    void setOwner(HWND owner) { owner_ = owner; }
    void setIcon(HICON icon) { icon_ = icon; }
    bool initFlash(const FlashRun& run) override;
    void flashFile(const std::string& path, const std::string& address) override;

private:
    HWND owner_;
    HICON icon_;
    InitFlashFn init_;
    FlashFileFn file_;
};

}  // namespace melodies::win32
