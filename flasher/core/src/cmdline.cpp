/*
 * Builds the command line for the tool. The constructor writes the fixed switches with the port
 * and, optionally, the fast speed. add and addCheck then append one "name:address" entry per file,
 * with checks prefixed "/k:". Before it is appended, each name passes through stageName, which
 * keeps staged_ free of case-insensitive duplicates and of the tool's and loader's own names.
 */
#include "flasher/cmdline.hpp"

#include "flasher/protocol.hpp"

#include <algorithm>
#include <cctype>

namespace flasher {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Names of up to 64 letters, digits, '.', '_' and '-' pass, unless they start with '.' or '-';
// anything else is renamed by stageName.
bool isPlainName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name.front() == '.' || name.front() == '-') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '-';
    });
}

}  // namespace

std::string bareName(std::string_view path) {
    // Cuts after the last backslash, slash or colon, so "C:\fw\a.bin" and "C:a.bin" both give
    // "a.bin".
    const auto cut = path.find_last_of("\\/:");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

ToolCommand::ToolCommand(int port, bool fastSpeed) {
    line_ = "/c:0 /f:" + std::string(kLoaderName) + " /l /" + std::to_string(port) + " ";
    if (fastSpeed) line_ += "/s:460 ";
}

std::string ToolCommand::add(std::string_view fileName, std::string_view address) {
    // A malformed address appends nothing, stages no name and returns an empty string.
    if (!isAddressText(address)) return {};
    std::string name = stageName(fileName);
    line_ += name + ":" + std::string(address) + " ";
    return name;
}

std::string ToolCommand::addCheck(std::string_view fileName, std::string_view address) {
    if (!isAddressText(address)) return {};
    std::string name = stageName(fileName);
    line_ += "/k:" + name + ":" + std::string(address) + " ";
    ++checks_;
    return name;
}

std::string ToolCommand::stageName(std::string_view fileName) {
    const auto taken = [this](const std::string& candidate) {
        const std::string key = lower(candidate);
        return key == lower(kToolName) || key == lower(kLoaderName) ||
               std::any_of(staged_.begin(), staged_.end(), [&](const std::string& s) { return lower(s) == key; });
    };
    std::string name = bareName(fileName);
    // k starts at the staged count plus one and rises until the name is free: with two names
    // staged, a clashing third becomes "file3.bin", or "file4.bin" if that is taken.
    for (std::size_t k = staged_.size() + 1; taken(name) || !isPlainName(name); ++k)
        name = "file" + std::to_string(k) + ".bin";
    staged_.push_back(name);
    return name;
}

}  // namespace flasher
