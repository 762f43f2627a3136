/*
 * Checks a loader file as Motorola S-records and rebuilds it for upload. It splits the text at LF,
 * drops one CR per line and any trailing empty lines, then parses and checksums every record. It
 * counts the data records and makes S5/S6 count records agree with that count. It requires a start
 * record (S7–S9) as the last line and rejoins the lines with CR LF. Any failure gives nullopt.
 */
#include "flasher/loaderfile.hpp"

#include "flasher/protocol.hpp"

#include <cstdint>
#include <vector>

namespace flasher {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Address bytes of each record type; 0 where the type does not exist.
constexpr int kAddressBytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

struct Record {
    int type = 0;
    std::uint32_t address = 0;
    std::vector<std::uint8_t> data;
};

bool parseRecord(std::string_view line, Record& r) {
    // After "S" and the type digit come hex pairs, so a valid line has an even length; this also
    // keeps line[i + 1] inside the line.
    if (line.size() < 4 || line[0] != 'S' || line[1] < '0' || line[1] > '9' || line.size() % 2 != 0) return false;
    r.type = line[1] - '0';
    const int addressBytes = kAddressBytes[r.type];
    if (addressBytes == 0) return false;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 2; i < line.size(); i += 2) {
        const int hi = hexValue(line[i]), lo = hexValue(line[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    // Count, address, data, checksum: the count covers all after itself.
    if (std::size_t{bytes[0]} != bytes.size() - 1 || bytes.size() < std::size_t(addressBytes) + 2) return false;
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) sum += bytes[i];
    // The checksum is the ones' complement of the low byte of the sum of the count, address and
    // data bytes.
    if (static_cast<std::uint8_t>(~sum) != bytes.back()) return false;
    r.address = 0;
    // The address bytes are read big-endian.
    for (int i = 0; i < addressBytes; ++i) r.address = r.address << 8 | bytes[1 + std::size_t(i)];
    r.data.assign(bytes.begin() + 1 + addressBytes, bytes.end() - 1);
    return true;
}

}  // namespace

std::optional<LoaderText> checkLoaderFile(std::string_view bytes) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();

    LoaderText out;
    out.standIn = true;
    std::uint32_t dataRecords = 0;
    bool started = false;
    static const std::uint8_t kSelfBranch[4] = {0xFE, 0xFF, 0xFF, 0xEA};
    for (std::string_view line : lines) {
        Record r;
        // Any line after a start record fails, so the start record must come last.
        if (started || !parseRecord(line, r)) return std::nullopt;
        if (r.type >= 1 && r.type <= 3) {
            ++dataRecords;
            for (std::size_t i = 0; i < r.data.size(); ++i)
                if (r.data[i] != kSelfBranch[(r.address + i) & 3]) out.standIn = false;
        } else if (r.type == 5 || r.type == 6) {
            // The count must equal the data records seen so far, cut to 16 bits for S5 or 24 bits
            // for S6: after 70000 data records an S5 must read 70000 & 0xFFFF = 4464.
            if (!r.data.empty() || r.address != (dataRecords & (r.type == 5 ? 0xFFFFu : 0xFFFFFFu)))
                return std::nullopt;
        } else if (r.type >= 7) {
            started = true;
        }
        out.text.append(line);
        out.text.append("\r\n");
    }
    if (dataRecords == 0 || !started) return std::nullopt;
    // What the upload itself will take.
    std::vector<std::string_view> sendable;
    // Applies the upload's own limits to the rebuilt text: no line over 254 characters and at most
    // 50000 lines.
    if (!indexLoaderLines(out.text, sendable)) return std::nullopt;
    return out;
}

}  // namespace flasher
