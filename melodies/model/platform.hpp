// The few things the portable workspace needs from the platform, each behind
// a narrow interface: an INI file, the program's registry key, files and
// folders, and the window that shows progress and pumps messages. The
// Windows bindings live in win32/; testing/stdplatform.hpp
// has portable ones for tests and native tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/status.hpp"

namespace melodies {

// One INI file (cfg.ini or mel.ini beside the program), read and written key
// by key. A missing file or key reads as nullopt; the file is created by the
// first write.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual std::optional<std::string> read(std::string_view section, std::string_view key) = 0;
    virtual Status write(std::string_view section, std::string_view key, std::string_view value) = 0;
    // Whether the file itself exists (the first-run warning asks this).
    virtual bool exists() = 0;
};

// Typed access with the stores' conventions: integers in decimal, booleans
// written "1"/"0" and read as integers (non-zero is true). An integer key
// that is present but not a number reads as 0, as the profile functions do.
std::string readText(SettingsStore& store, std::string_view section, std::string_view key,
                     std::string_view fallback);
int readInt(SettingsStore& store, std::string_view section, std::string_view key, int fallback);
bool readBool(SettingsStore& store, std::string_view section, std::string_view key, bool fallback);
Status writeInt(SettingsStore& store, std::string_view section, std::string_view key, long long value);
Status writeBool(SettingsStore& store, std::string_view section, std::string_view key, bool value);

// The program's registry key (HKEY_LOCAL_MACHINE "SOFTWARE\QxSoft\C100" on
// Windows), created when missing. Failures are silent by design: a value
// that cannot be read is nullopt, a write that fails returns false.
class MachineValues {
public:
    virtual ~MachineValues() = default;
    virtual std::optional<std::int32_t> readInt32(std::string_view name) = 0;
    virtual bool writeInt32(std::string_view name, std::int32_t value) = 0;
};

// An open file. Reads return fewer bytes than asked only at the end.
class File {
public:
    virtual ~File() = default;
    virtual Status read(void* buffer, std::size_t size, std::size_t& got) = 0;
    virtual Status write(const void* data, std::size_t size) = 0;
    virtual Status seek(std::uint64_t offset) = 0;
    // Size in bytes, or -1 when it cannot be taken.
    virtual std::int64_t size() = 0;
};

enum class OpenMode {
    Read,    // existing file, read only (shared with other readers)
    Update,  // existing file, read and write; never created
    Create,  // created, or truncated when it exists; write
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // nullptr and a failure in `status` when the file cannot be opened.
    virtual std::unique_ptr<File> open(const std::string& path, OpenMode mode, Status& status) = 0;
    virtual bool fileExists(const std::string& path) = 0;
    virtual bool directoryExists(const std::string& path) = 0;
    // Creates a folder; an existing one is fine.
    virtual Status makeDirectory(const std::string& path) = 0;
    // Gives the file `from` the name `to`, replacing a file of that name:
    // the last step of a write that must never leave half a file under
    // `to`. The two lie in one folder.
    virtual Status replaceFile(const std::string& from, const std::string& to) = 0;
    // Removes a file; one that is not there, or cannot go, is left alone.
    virtual void removeFile(const std::string& path) = 0;
    // dir + separator + name ("C:\prog" + "mel.ini" -> "C:\prog\mel.ini").
    virtual std::string join(const std::string& dir, std::string_view name) = 0;
    // The names of the folders in `dir` whose names begin with `prefix`
    // (none when `dir` cannot be listed).
    virtual std::vector<std::string> folders(const std::string& /*dir*/, std::string_view /*prefix*/) { return {}; }
    // How a path is kept in an INI file beside the program (mel.ini, cfg.ini
    // "dir"), whose texts other programs read in the system's ANSI code
    // page: on Windows the path itself where that code page writes every
    // character of it, else its short (8.3) form. A path that has neither
    // fails with a text that says so and asks for a rename.
    virtual Status storedPath(const std::string& path, std::string& stored) {
        stored = path;
        return {};
    }
    // A path as an INI file keeps it, back in the form the program uses
    // (the long name again where a short one was kept).
    virtual std::string loadedPath(const std::string& stored) { return stored; }
};

// File size probe: opens the file for reading only and returns its size in
// bytes, or -1 when it cannot be opened (or is too large for 32 bits).
std::int32_t probeSize(FileSystem& fs, const std::string& path);

// What the workspace shows while it works. The window implements it; every
// call has a do-nothing default so tests override only what they watch.
class WorkspaceView {
public:
    virtual ~WorkspaceView() = default;
    virtual void setStatusPanel(int /*panel*/, const std::string& /*text*/) {}
    virtual void setStatusHint(const std::string& /*text*/) {}
    // Let pending window messages be processed. May re-enter the workspace
    // (a second extraction request, the close sequence): it copes.
    virtual void pumpMessages() {}
    virtual void stopPreview() {}
    virtual void setFlashEnabled(bool /*enabled*/) {}
    virtual void showProgress(bool /*visible*/) {}
    virtual void setProgress(int /*position 0..99*/) {}
    virtual void showError(const std::string& /*text*/) {}
    // While a song is converted (seconds, with no messages pumped): the
    // window takes no input and shows that it is busy.
    virtual void setBusy(bool /*busy*/) {}
    // A result the user should read (not a failure).
    virtual void showMessage(const std::string& /*text*/) {}
    // A question before something that cannot be undone: true to go on.
    // Unanswered (no window to ask in) is no.
    virtual bool ask(const std::string& /*question*/) { return false; }
    // The same, for a question the owner may turn off for this program
    // folder: `dontAskAgain` says the owner ticked "Don't ask again".
    virtual bool askOrSkip(const std::string& question, bool& dontAskAgain) {
        dontAskAgain = false;
        return ask(question);
    }
};

}  // namespace melodies
