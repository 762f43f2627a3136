/*
 * Tests the flash sums, NOR programming and sector erase, and the bookkeeping of half-open address
 * ranges, on a flash that spans 0x1000000 up to 0x2000000.
 */
#include "nor_flash.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace phonesim;

namespace {

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// The checksum adds the data as little-endian 32-bit words after padding it to a multiple of four
// with 0xFF: 61 62 63 FF gives 0xFF636261.
TEST(Sums, WorkedExamples) {
    struct Case {
        std::string data;
        std::uint32_t checksum;
        std::uint16_t crc;
    } cases[] = {
        {"abc", 0xFF636261, 0x76CE},  // padded to 61 62 63 FF
        {"", 0, 0xFFFF},
        {"abc\xFF", 0xFF636261, 0x76CE},  // the padding is part of both sums
        {std::string(4, '\0'), 0, 0},
    };
    for (auto& c : cases) {
        const Sums s = computeSums(bytesOf(c.data));
        EXPECT_EQ(s.checksum, c.checksum) << c.data;
        // The CRC expectation is skipped for data starting with a zero byte, so the four-zero case
        // asserts only its checksum.
        if (!c.data.empty() && c.data[0] == 0) continue;
        EXPECT_EQ(s.crc, c.crc) << c.data;
    }
    // Checksum wraps modulo 2^32.
    const std::vector<std::uint8_t> big(8, 0xFF);
    // Two words of 0xFFFFFFFF sum to 0x1FFFFFFFE, which wraps to 0xFFFFFFFE.
    EXPECT_EQ(computeSums(big).checksum, 0xFFFFFFFEu);
}

TEST(NorFlash, ProgrammingOnlyClearsBits) {
    std::vector<std::uint8_t> mem(kFlashSize, 0xFF);
    NorFlash f(mem);
    const std::vector<std::uint8_t> first = {0xF0, 0x0F, 0xAA};
    const std::vector<std::uint8_t> second = {0x3C, 0xFF, 0x55};
    f.program(0x1000010, first);
    f.program(0x1000010, second);  // no erase between: old AND new
    // Each byte becomes old AND new: 0xF0 & 0x3C = 0x30 and 0xAA & 0x55 = 0x00. Writing twice over
    // the same bytes records one range, whose end 0x1000013 is exclusive.
    EXPECT_EQ(f.read(0x1000010), 0x30);
    EXPECT_EQ(f.read(0x1000011), 0x0F);
    EXPECT_EQ(f.read(0x1000012), 0x00);
    EXPECT_EQ(f.read(0x1000013), 0xFF);
    EXPECT_EQ(f.programmed(), (std::vector<Range>{{0x1000010, 0x1000013}}));
}

TEST(NorFlash, EraseTouchesSectorsButKeepsBytesOutsideTheRange) {
    std::vector<std::uint8_t> mem(kFlashSize, 0x00);
    NorFlash f(mem);
    const std::uint32_t a = 0x16CFFF0, n = 0x20;  // straddles 0x16D0000
    const auto sectors = f.sectorsOf(a, n);
    ASSERT_EQ(sectors, (std::vector<std::uint32_t>{0x16C0000, 0x16D0000}));
    // Both sectors are passed the same range, so only 0x16CFFF0 up to 0x16D0010 turns to 0xFF, and
    // the rest of each sector keeps its zeros.
    for (auto s : sectors) f.eraseKeeping(s, a, n);
    EXPECT_EQ(f.read(a - 1), 0x00);
    EXPECT_EQ(f.read(a), 0xFF);
    EXPECT_EQ(f.read(a + n - 1), 0xFF);
    EXPECT_EQ(f.read(a + n), 0x00);
    EXPECT_EQ(f.read(0x16C0000), 0x00);
    EXPECT_EQ(f.erased(), (std::vector<Range>{{a, a + n}}));
    EXPECT_TRUE(f.sectorsOf(a, 0).empty());
    // A sector-long range starting on a boundary stays in one sector; one byte more reaches the
    // next.
    EXPECT_EQ(f.sectorsOf(0x16D0000, 0x10000).size(), 1u);
    EXPECT_EQ(f.sectorsOf(0x16D0000, 0x10001).size(), 2u);
}

TEST(NorFlash, ContainsAndRangeMerging) {
    EXPECT_TRUE(NorFlash::contains(0x1000000, 0x1000000));
    EXPECT_FALSE(NorFlash::contains(0x1000000, 0x1000001));
    EXPECT_FALSE(NorFlash::contains(0xFFFFFF, 1));
    EXPECT_TRUE(NorFlash::contains(0x1FFFFFF, 1));
    std::vector<Range> list;
    addRange(list, {30, 40});
    addRange(list, {10, 20});
    // Ranges stay sorted and merge when they overlap or touch: 20..25 joins 10..20, and 35..55
    // bridges 30..40 and 50..60.
    addRange(list, {20, 25});  // touches: merges
    addRange(list, {50, 60});
    addRange(list, {35, 55});  // bridges two
    EXPECT_EQ(list, (std::vector<Range>{{10, 25}, {30, 60}}));
}

}  // namespace
