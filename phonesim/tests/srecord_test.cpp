#include "srecord.hpp"

#include <gtest/gtest.h>

#include "phone_rig.hpp"

using namespace phonesim;

TEST(SRecord, ParsesAndChecksEveryRecord) {
    struct Case {
        std::string line;
        bool ok;
        int type;
        std::uint32_t address;
        std::size_t dataSize;
    } cases[] = {
        {"S00D00002D2D726F6F742E733337C9", true, 0, 0, 10},
        {"S804400000BB", true, 8, 0x400000, 0},
        {test::makeRecord(2, 0x400020, {1, 2, 3}), true, 2, 0x400020, 3},
        {test::makeRecord(1, 0x1234, {9}), true, 1, 0x1234, 1},
        {test::makeRecord(3, 0x00400000, {}), true, 3, 0x400000, 0},
        {test::makeRecord(5, 948, {}), true, 5, 948, 0},
        {"s804400000BB", false, 0, 0, 0},             // lower-case S
        {"S804400000BC", false, 0, 0, 0},             // checksum
        {"S805400000BB", false, 0, 0, 0},             // count
        {"S80440000GBB", false, 0, 0, 0},             // digit
        {"S804400000B", false, 0, 0, 0},              // odd length
        {"S4030000FC", false, 0, 0, 0},               // no such type
        {"S", false, 0, 0, 0},
        {"S804400000BB\r", false, 0, 0, 0},           // a CR is not part of a record
        {"S8034000BC", false, 0, 0, 0},               // too short for a 24-bit address
        {test::makeRecord(8, 0x400000, {1}), false, 0, 0, 0},  // start record with data
    };
    for (const Case& c : cases) {
        SRecord r;
        std::string why;
        EXPECT_EQ(parseSRecord(c.line, r, why), c.ok) << c.line << " " << why;
        if (c.ok) {
            EXPECT_EQ(r.type, c.type) << c.line;
            EXPECT_EQ(r.address, c.address) << c.line;
            EXPECT_EQ(r.data.size(), c.dataSize) << c.line;
        }
    }
    SRecord r;
    std::string why;
    EXPECT_TRUE(parseSRecord("S804400000bb", r, why)) << why;  // hex digits of either case
}
