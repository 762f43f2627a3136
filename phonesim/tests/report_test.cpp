/*
 * Checks the text report made from a flash image and the firmware detection behind it. The fixture
 * keeps a flash-sized buffer of 0xFF bytes, writes little-endian words and NUL-ended text into it
 * at flash addresses, and wraps it in a NorFlash. The first test lays out one profile's version
 * text, two name tables, a slot table and an erase and a program, then looks for report lines. The
 * second checks that firmware is known only by its version text at its profile's offset, and that
 * a profile passed in directly is reported as given.
 */
#include "report.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

using namespace phonesim;

namespace {

class Report : public testing::Test {
protected:
    Report() : mem(kFlashSize, 0xFF), flash(mem) {}
    // Addresses are flash addresses: kFlashBase is subtracted to index mem; the value is stored
    // little-endian.
    void put32(std::uint32_t address, std::uint32_t v) { stock::putLe32(&mem[address - kFlashBase], v); }
    void putText(std::uint32_t address, const char* s) {
        // Copies the terminating NUL as well, so the text ends there in the 0xFF-filled flash.
        std::memcpy(&mem[address - kFlashBase], s, std::strlen(s) + 1);
    }
    std::vector<std::uint8_t> mem;
    NorFlash flash;
};

TEST_F(Report, ReadsNamesAndSlotsThroughTheFirmwareTables) {
    const stock::FirmwareProfile& fw = stock::kProfiles[1];
    putText(kFlashBase + fw.versionDumpOffset, fw.version);
    const std::uint32_t names = stock::kNameTableSector + fw.nameTableOffset;
    const std::uint32_t names2 = stock::kNameTableSector + fw.secondNameTableOffset;
    const std::uint32_t slots = stock::kSlotTableSector + fw.slotTableOffset;
    // 38 name pointers in both tables, each to its own "Tune n" 16 bytes apart; the report numbers
    // them from 1, so entry 37 shows as 38 at 0x1700000 + 16*37 = 0x1700250.
    for (int i = 0; i < 38; ++i) {
        put32(names + 4 * i, 0x1700000 + 16 * i);
        put32(names2 + 4 * i, 0x1700000 + 16 * i);
        putText(0x1700000 + 16 * i, ("Tune " + std::to_string(i + 1)).c_str());
    }
    // Only the last entry of the second table differs; the report prints it next to the first
    // table's name, escaping the 0xC0 byte.
    put32(names2 + 4 * 37, 0x1700400);
    putText(0x1700400, "Other\xC0");
    // 114 slots of 8 bytes, an address and then 100+s. Slot index 4 (shown as 5) gets no "MMMD"
    // and slot 113 points past the flash, which makes the 2 flagged slots.
    for (int s = 0; s < 114; ++s) {
        put32(slots + 8 * s, 0x1710000 + 0x100 * s);
        put32(slots + 8 * s + 4, 100 + s);
        if (s != 4) putText(0x1710000 + 0x100 * s, "MMMD");
    }
    put32(slots + 8 * 113, 0x2100000);
    // One 0x10000-byte erase and a 912-byte program at 0x1800000; 912 = 0x390, so the programmed
    // range ends at 0x180038F.
    flash.eraseKeeping(0x1800000, 0x1800000, 0x10000);
    flash.program(0x1800000, std::vector<std::uint8_t>(912, 0));

    const std::string r = makeReport(flash, nullptr, PhoneStats{});
    EXPECT_NE(r.find("Firmware: C100XEDB2"), std::string::npos) << r;
    EXPECT_NE(r.find("    1  0x1700000  \"Tune 1\""), std::string::npos) << r;
    EXPECT_NE(r.find("   38  0x1700250  \"Tune 38\"  [second table: 0x1700400 \"Other\\xC0\"]"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("differs in 1 slot(s)"), std::string::npos) << r;
    EXPECT_NE(r.find("     1  0x1710000      100"), std::string::npos) << r;
    EXPECT_NE(r.find("     5  0x1710400      104  "), std::string::npos) << r;
    EXPECT_NE(r.find("** no MMMD"), std::string::npos) << r;
    EXPECT_NE(r.find("** outside the flash"), std::string::npos) << r;
    EXPECT_NE(r.find("2 slot(s) flagged"), std::string::npos) << r;
    EXPECT_NE(r.find("Erased this session:\n  0x1800000..0x180FFFF  65536 bytes"), std::string::npos) << r;
    EXPECT_NE(r.find("Programmed this session:\n  0x1800000..0x180038F  912 bytes"), std::string::npos) << r;
}

TEST_F(Report, FirmwareRecognitionAndOverride) {
    std::string how;
    // An all-0xFF flash holds no version text, so nothing is detected and the report says so.
    EXPECT_EQ(detectFirmware(flash, how), nullptr);
    EXPECT_NE(makeReport(flash, nullptr, {}).find("not recognised"), std::string::npos);
    // Recognised as the hosts recognise it: a version text anywhere but at
    // its firmware's known place counts for nothing (C100XEDA2 has none).
    const stock::FirmwareProfile& edd1 = stock::kProfiles[2];
    // Version texts elsewhere in the flash count for nothing; only the one at the profile's
    // versionDumpOffset makes a match.
    putText(0x1234567, "C100XEDA2");
    putText(0x1234600, edd1.version);
    EXPECT_EQ(detectFirmware(flash, how), nullptr);
    putText(kFlashBase + edd1.versionDumpOffset, edd1.version);
    const auto* fw = detectFirmware(flash, how);
    ASSERT_NE(fw, nullptr);
    EXPECT_STREQ(fw->version, "C100XEDD1");
    char at[32];
    // `how` names the address where the version text was found, as seven hex digits.
    std::snprintf(at, sizeof at, "version text at 0x%07X", kFlashBase + edd1.versionDumpOffset);
    EXPECT_EQ(how, at);
    // A profile handed in directly is used even though the name and slot tables are still erased.
    const std::string r = makeReport(flash, stock::profileByVersion("C100XEDD1"), {});
    EXPECT_NE(r.find("Firmware: C100XEDD1 (given on the command line)"), std::string::npos);
    EXPECT_NE(r.find("(address outside the flash)"), std::string::npos);  // erased tables: 0xFFFFFFFF
}

}  // namespace
