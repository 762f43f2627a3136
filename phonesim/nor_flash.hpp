// The phone's 16 MiB NOR flash, 0x1000000..0x1FFFFFF, over a byte buffer the
// caller owns (a mapped file in the program, a vector in tests).
//
// Programming can only clear bits; only erasing a 64 KiB sector sets them
// again. Every change is recorded, so a report can say which ranges this
// session erased and programmed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace phonesim {

inline constexpr std::uint32_t kFlashBase = 0x1000000;
inline constexpr std::uint32_t kFlashSize = 0x1000000;
inline constexpr std::uint32_t kSectorSize = 0x10000;

// Half-open address range [begin, end).
struct Range {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

// Adds r to a sorted list of disjoint ranges, merging neighbours.
void addRange(std::vector<Range>& list, Range r);

class NorFlash {
public:
    explicit NorFlash(std::span<std::uint8_t> bytes);  // must be kFlashSize bytes

    // True when [address, address + size) lies inside the flash.
    static bool contains(std::uint64_t address, std::uint64_t size);

    std::uint8_t read(std::uint32_t address) const;
    std::uint32_t readLe32(std::uint32_t address) const;  // address..address+3 inside
    std::span<const std::uint8_t> view(std::uint32_t address, std::uint32_t size) const;

    // Erases every sector that [address, address + size) touches, then puts
    // back the bytes of those sectors that lie outside the range, as the
    // loader does: the net effect is 0xFF over exactly the range. Returns
    // the touched sectors' start addresses.
    std::vector<std::uint32_t> sectorsOf(std::uint32_t address, std::uint32_t size) const;
    void eraseKeeping(std::uint32_t sector, std::uint32_t address, std::uint32_t size);

    // NOR programming: each byte becomes old AND new.
    void program(std::uint32_t address, std::span<const std::uint8_t> data);
    void programFill(std::uint32_t address, std::uint32_t size, std::uint8_t value);

    // A worn cell: the byte at `address` keeps the value it has; erasing and
    // programming no longer change it, so what is written there reads back
    // wrong.
    void wear(std::uint32_t address);
    const std::vector<std::uint32_t>& worn() const { return worn_; }

    const std::vector<Range>& erased() const { return erased_; }
    const std::vector<Range>& programmed() const { return programmed_; }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
    std::span<std::uint8_t> bytes_;
    std::vector<Range> erased_;
    std::vector<Range> programmed_;
    std::vector<std::uint32_t> worn_;
    // Runs a change of [begin, end) with the worn cells in it kept as they were.
    template <typename Change>
    void keepingWorn(std::uint64_t begin, std::uint64_t end, Change change);
};

// Checksum and CRC of bytes as the host computes them over its file: the
// data padded with 0xFF to a multiple of four; the checksum is the sum of
// the little-endian 32-bit words, the CRC the reflected 0x8408 register
// started at 0xFFFF without a final complement.
struct Sums {
    std::uint32_t checksum = 0;
    std::uint16_t crc = 0xFFFF;
};
Sums computeSums(std::span<const std::uint8_t> data);

}  // namespace phonesim
