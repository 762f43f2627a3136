// Files and folders on a POSIX system, with paths kept in mel.ini and
// cfg.ini the way the melody manager under Wine keeps them: Wine's drive Z:
// is the root of the file system, so "/home/me/a.mmf" is kept as
// "Z:\home\me\a.mmf", which melodies.exe reads back as the same file, and
// a kept "Z:\..." (or a path of another drive that the Wine prefix maps to
// a folder) is read back as the native path.
#pragma once

#include <string>

#include "model/platform.hpp"

namespace melodies::cli {

class PosixFileSystem : public FileSystem {
public:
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
};

// The kept (Wine) form of an absolute native path, and back; `winePrefix`
// is the Wine prefix whose dosdevices map drive letters other than Z:
// (empty: $WINEPREFIX, else ~/.wine).
std::string wineForm(const std::string& path);
std::string nativeForm(const std::string& stored, const std::string& winePrefix = {});

// Whether melodies.exe under Wine reads the path back from mel.ini as it
// is: only ASCII (it reads the INI files in the system's ANSI code page,
// and which one Wine gives it depends on the locale), and no "\".
bool keepableByWine(const std::string& path);

// An absolute, clean form of a path given on the command line.
std::string absolutePath(const std::string& path);

}  // namespace melodies::cli
