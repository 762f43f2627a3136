// cfg.ini and mel.ini as files of their own on a POSIX system, read and
// written as the Windows profile functions do, so the melody manager under
// Wine and this program share them: sections and keys compared without
// regard to case, blanks around keys and values dropped, a value in a pair
// of quotes read without them, lines ended CR LF. The file is read once;
// writes change the text in memory, and save() puts it back whole (a
// temporary file renamed over it), keeping every other line as it was.
#pragma once

#include <string>
#include <vector>

#include "model/platform.hpp"

namespace melodies::cli {

class IniStore : public SettingsStore {
public:
    explicit IniStore(std::string path);
    // Reads the file; a missing file is an empty one. A file that exists
    // but cannot be read is a failure.
    Status load();
    std::optional<std::string> read(std::string_view section, std::string_view key) override;
    Status write(std::string_view section, std::string_view key, std::string_view value) override;
    bool exists() override { return existed_ || dirty_; }
    // Writes the text back when a write changed it.
    Status save();
    const std::string& path() const { return path_; }

private:
    // Line index of the section's header, or -1.
    long findSection(std::string_view section) const;
    // Line index of the key inside the section starting at `header`, or -1.
    long findKey(long header, std::string_view key) const;
    long sectionEnd(long header) const;

    std::string path_;
    std::vector<std::string> lines_;  // without their line ends
    bool existed_ = false;
    bool dirty_ = false;
};

}  // namespace melodies::cli
