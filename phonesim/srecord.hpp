// Motorola S-record lines as the boot ROM takes them: one record per line,
// the line end already removed. Every record's byte count and checksum are
// checked; anything that does not parse is refused with a reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace phonesim {

struct SRecord {
    int type = -1;  // 0..9
    std::uint32_t address = 0;
    std::vector<std::uint8_t> data;

    bool isData() const { return type >= 1 && type <= 3; }
    bool isCount() const { return type == 5 || type == 6; }
    bool isStart() const { return type >= 7 && type <= 9; }
};

// Parses one record; on failure returns false and says why in `error`.
bool parseSRecord(std::string_view line, SRecord& out, std::string& error);

}  // namespace phonesim
