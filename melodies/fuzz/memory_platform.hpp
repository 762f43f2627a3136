// In-memory platform pieces for the fuzz targets: INI stores filled from an
// INI text as the profile functions read it, and files whose contents and
// sizes the target makes up.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "model/platform.hpp"
#include "testing/stdplatform.hpp"

namespace melfuzz {

// "[section]" lines open a section, "key=value" lines set a key in it (the
// first one wins, blanks around key and value dropped, as the profile
// functions read a file); `into` picks the store of a section.
inline void readIniText(std::string_view text,
                        const std::function<melodies::SettingsStore*(std::string_view section)>& into) {
    melodies::SettingsStore* store = nullptr;
    std::string section;
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
        return s;
    };
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = trim(text.substr(0, lf));
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (!line.empty() && line.front() == '[') {
            const std::size_t close = line.find(']');
            section = std::string(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            store = into(section);
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!store || eq == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, eq));
        if (!store->read(section, key)) store->write(section, key, trim(line.substr(eq + 1)));
    }
}

// A file of `size` bytes whose contents come from `byteAt`; writes go
// nowhere but are counted.
class MadeUpFile final : public melodies::File {
public:
    MadeUpFile(std::int64_t size, std::function<void(std::uint64_t, std::uint8_t*, std::size_t)> fill,
               std::uint64_t* written = nullptr)
        : size_(size), fill_(std::move(fill)), written_(written) {}
    melodies::Status read(void* buffer, std::size_t size, std::size_t& got) override {
        const std::uint64_t end = size_ < 0 ? 0 : static_cast<std::uint64_t>(size_);
        got = at_ >= end ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(size, end - at_));
        if (got) fill_(at_, static_cast<std::uint8_t*>(buffer), got);
        at_ += got;
        return {};
    }
    melodies::Status write(const void*, std::size_t size) override {
        if (written_) *written_ += size;
        return {};
    }
    melodies::Status seek(std::uint64_t offset) override {
        at_ = offset;
        return {};
    }
    std::int64_t size() override { return size_; }

private:
    std::int64_t size_;
    std::function<void(std::uint64_t, std::uint8_t*, std::size_t)> fill_;
    std::uint64_t* written_;
    std::uint64_t at_ = 0;
};

}  // namespace melfuzz
