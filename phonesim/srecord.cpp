/*
 * Parses one Motorola S-record line into its type, address and data, and refuses anything
 * malformed with a one-line reason. Every later check works on the decoded bytes, where the first
 * byte is the count and the last is the checksum.
 */
#include "srecord.hpp"

namespace phonesim {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool parseSRecord(std::string_view line, SRecord& out, std::string& error) {
    out = SRecord{};
    if (line.size() < 4 || line[0] != 'S' || line[1] < '0' || line[1] > '9') {
        error = "not an S-record";
        return false;
    }
    const int type = line[1] - '0';
    if (type == 4) {
        error = "record type S4";
        return false;
    }
    // The two prefix characters plus whole pairs of hex digits always give an even length, so an
    // odd length cannot split into bytes.
    if ((line.size() & 1) != 0) {
        error = "odd number of hex digits";
        return false;
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 2; i < line.size(); i += 2) {
        const int hi = hexValue(line[i]);
        const int lo = hexValue(line[i + 1]);
        if (hi < 0 || lo < 0) {
            error = "bad hex digit";
            return false;
        }
        bytes.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    const std::size_t count = bytes[0];
    if (count + 1 != bytes.size()) {
        error = "byte count does not match the record length";
        return false;
    }
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) sum += bytes[i];
    // The checksum is the ones' complement of the low byte of the sum of the count, address and
    // data bytes. For S804400000BB: 04+40+00+00 = 0x44, and ~0x44 keeps 0xBB.
    if (static_cast<std::uint8_t>(~sum) != bytes.back()) {
        error = "checksum mismatch";
        return false;
    }
    static const int kAddressBytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
    const std::size_t addressBytes = static_cast<std::size_t>(kAddressBytes[type]);
    // The count covers the address and the checksum, so it must be at least their size; for
    // example, an S2 record needs at least 4.
    if (count < addressBytes + 1) {
        error = "record too short for its address";
        return false;
    }
    std::uint32_t address = 0;
    for (std::size_t i = 0; i < addressBytes; ++i) address = address << 8 | bytes[1 + i];
    out.type = type;
    out.address = address;
    out.data.assign(bytes.begin() + 1 + static_cast<std::ptrdiff_t>(addressBytes), bytes.end() - 1);
    if ((out.isCount() || out.isStart()) && !out.data.empty()) {
        error = "count or start record with data";
        return false;
    }
    return true;
}

}  // namespace phonesim
