/*
 * Feeds bytes into FileSum's little-endian word sum and its CRC register.
 */
#include "checksum.hpp"

namespace dl {

std::uint16_t crc_step(std::uint16_t crc, unsigned char byte) {
    unsigned reg = crc;
    unsigned b = byte;
    for (int i = 0; i < 8; ++i) {
        if ((reg ^ b) & 1u)
            reg = (reg >> 1) ^ 0x8408u;
        else
            reg >>= 1;
        b >>= 1;
    }
    return static_cast<std::uint16_t>(reg);
}

void FileSum::take(unsigned char byte) {
    crc_ = crc_step(crc_, byte);
    // Each byte fills the next higher byte of the word, so the bytes 01 02 03 04 make the word
    // 0x04030201.
    word_ |= static_cast<std::uint32_t>(byte) << (8 * filled_);
    if (++filled_ == 4) {
        sum_ += word_;
        word_ = 0;
        filled_ = 0;
    }
}

void FileSum::add(const unsigned char* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) take(data[i]);
}

void FileSum::finish() {
    while (filled_ != 0) take(0xFF);
}

}  // namespace dl
