/*
 * Keeps the phone's 16 MiB flash as a span over a buffer the caller owns, applying NOR rules:
 * programming ANDs new bytes into old ones, and erasing fills part of a sector with 0xFF. Every
 * erase and program is merged by addRange into a sorted list of disjoint ranges for the report.
 * keepingWorn wraps both kinds of change so that addresses marked by wear keep their bytes.
 * computeSums is separate from the flash state and gives the host's checksum and CRC over a run of
 * bytes.
 */
#include "nor_flash.hpp"

#include <algorithm>
#include <stdexcept>

namespace phonesim {

// Rebuilds the list in one pass. Ranges wholly before r are copied, r goes in before the first
// range wholly after it, and any overlapping or touching range is folded into r. Example: [0,4)
// and [8,12) plus [4,8): [0,4) touches at 4 and widens r to [0,8), then [8,12) touches at 8 and
// widens it to [0,12), which is placed at the end.
void addRange(std::vector<Range>& list, Range r) {
    // An empty or reversed range adds nothing.
    if (r.begin >= r.end) return;
    std::vector<Range> out;
    out.reserve(list.size() + 1);
    bool placed = false;
    for (const Range& x : list) {
        if (x.end < r.begin) {
            out.push_back(x);
        } else if (r.end < x.begin) {
            if (!placed) out.push_back(r), placed = true;
            out.push_back(x);
        } else {
            r.begin = std::min(r.begin, x.begin);
            r.end = std::max(r.end, x.end);
        }
    }
    if (!placed) out.push_back(r);
    list = std::move(out);
}

NorFlash::NorFlash(std::span<std::uint8_t> bytes) : bytes_(bytes) {
    if (bytes.size() != kFlashSize) throw std::invalid_argument("flash image must be 16 MiB");
}

bool NorFlash::contains(std::uint64_t address, std::uint64_t size) {
    // The sum is taken in 64 bits, so address + size cannot wrap around and appear to fit.
    return address >= kFlashBase && address + size <= std::uint64_t(kFlashBase) + kFlashSize;
}

std::uint8_t NorFlash::read(std::uint32_t address) const { return bytes_[address - kFlashBase]; }

std::uint32_t NorFlash::readLe32(std::uint32_t address) const {
    const std::uint8_t* p = bytes_.data() + (address - kFlashBase);
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::span<const std::uint8_t> NorFlash::view(std::uint32_t address, std::uint32_t size) const {
    return std::span<const std::uint8_t>(bytes_).subspan(address - kFlashBase, size);
}

std::vector<std::uint32_t> NorFlash::sectorsOf(std::uint32_t address, std::uint32_t size) const {
    std::vector<std::uint32_t> out;
    if (size == 0) return out;
    // The first sector starts at the address rounded down to 64 KiB. Example: address 0x1012345
    // and size 0x10000 end at 0x1022345, giving sectors 0x1010000 and 0x1020000.
    const std::uint32_t first = address & ~(kSectorSize - 1);
    const std::uint64_t end = std::uint64_t(address) + size;
    for (std::uint64_t s = first; s < end; s += kSectorSize) out.push_back(std::uint32_t(s));
    return out;
}

void NorFlash::wear(std::uint32_t address) {
    // Addresses outside the flash, or already listed, are ignored, so each worn address appears
    // once.
    if (contains(address, 1) && std::find(worn_.begin(), worn_.end(), address) == worn_.end())
        worn_.push_back(address);
}

template <typename Change>
void NorFlash::keepingWorn(std::uint64_t begin, std::uint64_t end, Change change) {
    std::vector<std::pair<std::uint32_t, std::uint8_t>> kept;
    for (std::uint32_t a : worn_)
        if (a >= begin && a < end) kept.emplace_back(a, read(a));
    change();
    for (const auto& [a, value] : kept) bytes_[a - kFlashBase] = value;
}

void NorFlash::eraseKeeping(std::uint32_t sector, std::uint32_t address, std::uint32_t size) {
    // Only the part of the sector that lies inside the requested range is filled. Example: sector
    // 0x1010000 with range 0x1012345 of size 0x10000 gives 0x1012345..0x1020000. Callers pass each
    // sector from sectorsOf in turn.
    const std::uint64_t lo = std::max<std::uint64_t>(sector, address);
    const std::uint64_t hi =
        std::min<std::uint64_t>(std::uint64_t(sector) + kSectorSize, std::uint64_t(address) + size);
    if (lo >= hi) return;
    keepingWorn(lo, hi, [&] { std::fill(bytes_.begin() + (lo - kFlashBase), bytes_.begin() + (hi - kFlashBase), 0xFF); });
    addRange(erased_, {std::uint32_t(lo), std::uint32_t(hi)});
}

void NorFlash::program(std::uint32_t address, std::span<const std::uint8_t> data) {
    std::uint8_t* p = bytes_.data() + (address - kFlashBase);
    keepingWorn(address, std::uint64_t(address) + data.size(), [&] {
        // AND can only clear bits: programming 0xF0 over 0x3C leaves 0x30, and only an erase
        // brings back 0xFF.
        for (std::size_t i = 0; i < data.size(); ++i) p[i] &= data[i];
    });
    addRange(programmed_, {address, std::uint32_t(address + data.size())});
}

void NorFlash::programFill(std::uint32_t address, std::uint32_t size, std::uint8_t value) {
    std::uint8_t* p = bytes_.data() + (address - kFlashBase);
    keepingWorn(address, std::uint64_t(address) + size, [&] {
        for (std::uint32_t i = 0; i < size; ++i) p[i] &= value;
    });
    addRange(programmed_, {address, address + size});
}

Sums computeSums(std::span<const std::uint8_t> data) {
    Sums s;
    // Rounds the length up to a multiple of four. Example: 5 bytes become 8, and the last three
    // are taken as 0xFF.
    const std::size_t padded = (data.size() + 3) & ~std::size_t(3);
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < padded; ++i) {
        std::uint8_t b = i < data.size() ? data[i] : 0xFF;
        // Bytes are placed little-endian, and the word is added to the checksum once its fourth
        // byte is in.
        word |= std::uint32_t(b) << (8 * (i & 3));
        if ((i & 3) == 3) {
            s.checksum += word;
            word = 0;
        }
        // Bitwise reflected CRC that takes the lowest bit of each byte first.
        for (int k = 0; k < 8; ++k) {
            const bool bit = ((s.crc ^ b) & 1) != 0;
            s.crc = static_cast<std::uint16_t>(s.crc >> 1);
            if (bit) s.crc ^= 0x8408;
            b >>= 1;
        }
    }
    return s;
}

}  // namespace phonesim
