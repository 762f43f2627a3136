// Portable implementations of the platform interfaces: files through the C
// library, an INI store kept in memory, registry values kept in memory, and
// a flasher that records its calls. Used by the native tests and tools;
// the Windows program uses those of win32/.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/platform.hpp"
#include "model/flasher.hpp"

namespace melodies {

class StdFileSystem : public FileSystem {
public:
    std::unique_ptr<File> open(const std::string& path, OpenMode mode, Status& status) override;
    bool fileExists(const std::string& path) override;
    bool directoryExists(const std::string& path) override;
    Status makeDirectory(const std::string& path) override;
    Status replaceFile(const std::string& from, const std::string& to) override;
    void removeFile(const std::string& path) override;
    std::string join(const std::string& dir, std::string_view name) override;
    std::vector<std::string> folders(const std::string& dir, std::string_view prefix) override;
};

class MemorySettings : public SettingsStore {
public:
    std::optional<std::string> read(std::string_view section, std::string_view key) override;
    Status write(std::string_view section, std::string_view key, std::string_view value) override;
    bool exists() override { return exists_; }

    // Section and key names compare without regard to case, as in INI files.
    std::map<std::pair<std::string, std::string>, std::string> values;
    bool failWrites = false;  // every write fails (a read-only file)

private:
    bool exists_ = false;  // a write has made the file
};

class MemoryMachineValues : public MachineValues {
public:
    std::optional<std::int32_t> readInt32(std::string_view name) override;
    bool writeInt32(std::string_view name, std::int32_t value) override;
    std::map<std::string, std::int32_t> values;
};

// Records the calls. What initFlash, flashCheck and outcome answer is set by
// the test; unless outcomeAnswer is set, outcome() answers what a flasher
// would after these calls: an announced run whose files all came is
// Verified, a failed check is NotThisPhone (nothing written), fewer files
// than announced is Incomplete, a refused initFlash is NoAnswer.
class RecordingFlasher : public Flasher {
public:
    bool initFlash(const FlashRun& run) override;
    bool flashCheck(const std::string& path, const std::string& address) override;
    void flashFile(const std::string& path, const std::string& address) override;
    RunReport outcome() override;
    bool accept = true;       // what initFlash answers
    bool checkAnswer = true;  // what flashCheck answers, unless checkWith is set
    std::function<bool(const std::string& path, const std::string& address)> checkWith;
    std::optional<RunReport> outcomeAnswer;  // what outcome answers, when set
    std::vector<FlashRun> inits;
    std::vector<std::pair<std::string, std::string>> checks;
    std::vector<std::pair<std::string, std::string>> files;

private:
    // The last run: its checks and files start at these indexes.
    std::size_t runChecks_ = 0;
    std::size_t runFiles_ = 0;
    int failedCheck_ = 0;  // 1-based check that answered false in the last run
};

}  // namespace melodies
