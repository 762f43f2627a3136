#include "standin/loader_file.hpp"

#include <algorithm>

namespace standin {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void putHex(std::string& out, std::uint8_t b) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
}

// Module name carried by the header record.
constexpr char kHeaderText[] = "--root.s37";

}  // namespace

std::vector<std::uint8_t> loaderProgram() {
    std::vector<std::uint8_t> program(kLoaderBytes);
    for (std::size_t i = 0; i < program.size(); ++i) program[i] = kBranchToSelf[i % 4];
    return program;
}

std::string sRecord(char type, std::uint32_t address, int addressBytes, const std::uint8_t* data,
                    std::size_t size) {
    // Byte count covers address, data and checksum; the checksum is the
    // ones' complement of the low byte of the sum of all counted bytes.
    const auto count = static_cast<std::uint8_t>(addressBytes + size + 1);
    std::string line = {'S', type};
    unsigned sum = count;
    putHex(line, count);
    for (int i = addressBytes - 1; i >= 0; --i) {
        const auto b = static_cast<std::uint8_t>(address >> (8 * i));
        sum += b;
        putHex(line, b);
    }
    for (std::size_t i = 0; i < size; ++i) {
        sum += data[i];
        putHex(line, data[i]);
    }
    putHex(line, static_cast<std::uint8_t>(~sum));
    return line;
}

std::string loaderFile(const std::vector<std::uint8_t>& program, std::uint32_t address) {
    static constexpr char kEol[] = "\r\n";
    std::string out;
    out += sRecord('0', 0, 2, reinterpret_cast<const std::uint8_t*>(kHeaderText),
                   sizeof kHeaderText - 1);
    out += kEol;
    std::size_t records = 0;
    for (std::size_t pos = 0; pos < program.size(); pos += kLoaderRecordBytes, ++records) {
        const std::size_t n = std::min(kLoaderRecordBytes, program.size() - pos);
        out += sRecord('2', address + static_cast<std::uint32_t>(pos), 3, program.data() + pos, n);
        out += kEol;
    }
    // S5 counts the data records in 16 bits; past that S6 takes 24.
    out += records <= 0xFFFF ? sRecord('5', static_cast<std::uint32_t>(records), 2, nullptr, 0)
                             : sRecord('6', static_cast<std::uint32_t>(records), 3, nullptr, 0);
    out += kEol;
    out += sRecord('8', address, 3, nullptr, 0);
    out += kEol;
    return out;
}

}  // namespace standin
