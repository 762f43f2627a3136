// The data-file checksum and CRC that the loader's flash checksum and CRC
// are compared with. Bytes are taken as 32-bit little-endian words (a short
// last word is filled with 0xFF), summed modulo 2^32; the CRC is the X.25
// register (reflected 0x1021, start 0xFFFF) without the final complement.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dl {

// The residue the CRC leaves on data that ends with its own check value.
constexpr std::uint16_t kRequiredCrc = 0xF0B8;

class FileSum {
public:
    void add(const unsigned char* data, std::size_t length);
    // Pads the last word with 0xFF and returns the sums; add no more after it.
    void finish();
    std::uint32_t checksum() const { return sum_; }
    std::uint16_t crc() const { return crc_; }

private:
    void take(unsigned char byte);
    std::uint32_t sum_ = 0;
    std::uint32_t word_ = 0;
    unsigned filled_ = 0;
    std::uint16_t crc_ = 0xFFFF;
};

std::uint16_t crc_step(std::uint16_t crc, unsigned char byte);

}  // namespace dl
