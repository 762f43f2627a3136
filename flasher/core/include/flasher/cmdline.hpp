// Download-tool mode: the names under which the files of a run are staged
// beside the tool, and the tool's command line, grown file by file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace flasher {

// The tool takes at most this many files.
inline constexpr int kMaxToolFiles = 10;
inline constexpr const char* kToolName = "download.EXE";
inline constexpr const char* kLoaderName = "1000k_cs0.s37";

// The bare name of a path: the text after its last "\", "/" or ":".
std::string bareName(std::string_view path);

class ToolCommand {
public:
    ToolCommand(int port, bool fastSpeed);

    // Adds the next file of the run and returns the name to stage it under:
    // its own bare name, or "fileN.bin" when that name is not plain (blanks,
    // colons, other characters the command line could misread), names the
    // tool or the loader, or is taken by an earlier file of the run, so that
    // no file replaces another. Empty when the address is not an address.
    std::string add(std::string_view fileName, std::string_view address);
    // The same for a file whose range the tool checks before its first
    // erase: it goes on the line as "/k:" + name + ":" + address.
    std::string addCheck(std::string_view fileName, std::string_view address);
    int checks() const { return checks_; }

    const std::string& line() const { return line_; }
    const std::vector<std::string>& staged() const { return staged_; }

private:
    std::string stageName(std::string_view fileName);

    std::string line_;
    std::vector<std::string> staged_;
    int checks_ = 0;
};

}  // namespace flasher
