/*
 * Tests the stock constants and helpers. It covers the length total, default names, the region
 * order and its inverse, each profile's offsets and files, the derived tables and their raw bytes,
 * version recognition and the table-sector check. Several tests cross-check one constant table
 * against another or against literal copies, so editing one constant without its partner fails
 * here.
 */
#include "stock/stock.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(StockLengths, SumToTheRegionLength) {
    // Sums in 64 bits so the total cannot wrap. It must equal kStockRegionLength exactly, or the
    // last melody would not end at the region's end.
    const auto sum = std::accumulate(stock::kStockLengths.begin(), stock::kStockLengths.end(),
                                     std::uint64_t{0});
    EXPECT_EQ(sum, stock::kStockRegionLength);
    EXPECT_EQ(stock::stockLength(53), 1261u);
    EXPECT_EQ(stock::stockLength(11), 30016u);  // the largest stock melody
    EXPECT_EQ(*std::max_element(stock::kStockLengths.begin(), stock::kStockLengths.end()), 30016u);
}

TEST(DefaultNames, FirstLastAndThoseWithPunctuation) {
    const struct { int slot; const char* name; } cases[] = {
        {1, "Arabesque"}, {3, "Jesu Joy of Man's Desiring"}, {38, "Cat"}, {39, "Mel45"},
        {53, "JavaOpening"}, {54, "Alarm"}, {96, "Cool[123]"}, {114, "Last"},
    };
    for (const auto& c : cases) EXPECT_STREQ(stock::defaultName(c.slot), c.name) << c.slot;
    // Slots 0 and 115 lie just outside 1..114 and must give an empty string.
    EXPECT_STREQ(stock::defaultName(0), "");
    EXPECT_STREQ(stock::defaultName(115), "");
}

TEST(RegionOrder, IsSlotsOneToFiftyTwoThenFiftyFourToTheEndThenFiftyThree) {
    // The round trip over every slot shows the two mappings are inverses; the fixed points below
    // pin slot 53's move to the end.
    for (int slot = 1; slot <= stock::kSlotCount; ++slot)
        EXPECT_EQ(stock::slotAtRegionPosition(stock::regionOrder(slot)), slot);
    EXPECT_EQ(stock::slotAtRegionPosition(0), 1);
    EXPECT_EQ(stock::slotAtRegionPosition(51), 52);
    EXPECT_EQ(stock::slotAtRegionPosition(52), 54);
    EXPECT_EQ(stock::slotAtRegionPosition(112), 114);
    EXPECT_EQ(stock::slotAtRegionPosition(113), 53);
}

TEST(Profiles, OffsetsAndFiles) {
    const struct {
        int index; const char* version; const char* mtd; const char* mtnd; const char* slotFile;
        const char* nameFile; const char* patch; std::uint32_t slotOff, nameOff, gap, second, region;
    } cases[] = {
        {0, "C100XEDA2", "MTDA", "MTNDA", "mtda.bin", "ntda.bin", "64da.bin", 0x2064, 0x6A3C, 0x4C24, 0xB6F8, 0x1418CCE},
        {1, "C100XEDB2", "MTDB", "MTNDB", "mtdb.bin", "ntdb.bin", "64db.bin", 0x4044, 0x894C, 0x6B3C, 0xF520, 0x141AB9E},
        {2, "C100XEDD1", "MTDD", "MTNDD", "mtdd.bin", "ntdd.bin", "64dd.bin", 0x4398, 0x8C9C, 0x6E8C, 0xFBC0, 0x141AF0E},
    };
    // Each profile is compared field by field with a literal copy, so any change to the profile
    // data must be repeated in the cases above.
    for (const auto& c : cases) {
        const auto* fw = stock::profile(c.index);
        ASSERT_NE(fw, nullptr);
        EXPECT_STREQ(fw->version, c.version);
        EXPECT_STREQ(fw->slotTableResource, c.mtd);
        EXPECT_STREQ(fw->nameTableResource, c.mtnd);
        EXPECT_STREQ(fw->slotTableFile, c.slotFile);
        EXPECT_STREQ(fw->nameTableFile, c.nameFile);
        EXPECT_STREQ(fw->patchFile, c.patch);
        EXPECT_EQ(fw->slotTableOffset, c.slotOff);
        EXPECT_EQ(fw->nameTableOffset, c.nameOff);
        EXPECT_EQ(fw->nameTableGap, c.gap);
        EXPECT_EQ(fw->secondNameTableOffset, c.second);
        // For index 1: 0x894C + 0x98 + 0x6B3C = 0xF520.
        EXPECT_EQ(fw->secondNameTableOffset, fw->nameTableOffset + stock::kNameTableBytes + fw->nameTableGap);
        EXPECT_EQ(fw->regionStart, c.region);
        EXPECT_EQ(stock::profileByVersion(c.version), fw);
        // Every table fits in its 64 KiB sector image.
        EXPECT_LE(fw->slotTableOffset + stock::kSlotTableBytes, stock::kSectorImageSize);
        EXPECT_LE(fw->secondNameTableOffset + stock::kNameTableBytes, stock::kSectorImageSize);
    }
    EXPECT_EQ(stock::profile(-1), nullptr);
    EXPECT_EQ(stock::profile(3), nullptr);
    // A version text that matches no profile gives nullptr.
    EXPECT_EQ(stock::profileByVersion("C100XEDC1"), nullptr);
}

TEST(StockSlotTable, RecordsFromTheSpecifiedRegions) {
    const struct { int fw; int slot; std::uint32_t address; std::uint32_t length; } cases[] = {
        {1, 1, 0x141AB9E, 15410},
        {1, 53, 0x14A7AC3, 1261},
        {1, 2, 0x141AB9E + 15410, 7157},
        {1, 54, 0x141AB9E + 15410 + 7157 + 11415 + 16001 + 26455 + 17006 + 22539 + 9672 + 4149 +
                    22099 + 30016 + 23603 + 7634 + 3850 + 684 + 1068 + 991 + 1371 + 1414 + 1388 +
                    2656 + 975 + 14927 + 1116 + 670 + 18989 + 29574 + 15050 + 26589 + 16101 + 21277 +
                    19288 + 15346 + 26128 + 7968 + 13822 + 13099 + 7225 + 157 + 157 + 157 + 157 +
                    157 + 157 + 1147 + 843 + 871 + 9469 + 220 + 373 + 157 + 157,
         1427},
        {0, 1, 0x1418CCE, 15410},
        {0, 53, 0x1418CCE + 578578 - 1261, 1261},
        {2, 1, 0x141AF0E, 15410},
        {2, 53, 0x141AF0E + 578578 - 1261, 1261},
        {2, 114, 0x141AF0E + 578578 - 1261 - 157, 157},
    };
    for (const auto& c : cases) {
        const auto table = stock::stockSlotTable(*stock::profile(c.fw));
        EXPECT_EQ(table[c.slot - 1], (stock::SlotRecord{c.address, c.length}))
            << "firmware " << c.fw << " slot " << c.slot;
    }
}

TEST(StockSlotTable, MelodiesLieBackToBackWithoutGapsInEveryFirmware) {
    for (const auto& fw : stock::kProfiles) {
        const auto table = stock::stockSlotTable(fw);
        std::uint32_t expected = fw.regionStart;
        for (int position = 0; position < stock::kSlotCount; ++position) {
            const auto& r = table[stock::slotAtRegionPosition(position) - 1];
            EXPECT_EQ(r.address, expected) << fw.version << " position " << position;
            // Each position must start where the previous one ended, and the last must end at
            // regionStart + kStockRegionLength.
            expected = r.address + r.length;
        }
        EXPECT_EQ(expected, fw.regionStart + stock::kStockRegionLength);
    }
}

TEST(ResourceBytes, AreLittleEndianRecordsInSlotOrder) {
    const struct { int fw; int slot; std::uint32_t nameAddress; } cases[] = {
        {0, 1, 0x13F57F8}, {1, 1, 0x13F770C}, {2, 1, 0x13F7A5C},
        {0, 7, 0x13F34CF}, {1, 25, 0x13F54B0}, {2, 38, 0x13F7B95},
    };
    for (const auto& c : cases) {
        const auto& fw = *stock::profile(c.fw);
        const auto names = stock::nameTableBytes(fw);
        ASSERT_EQ(names.size(), 152u);
        EXPECT_EQ(stock::getLe32(&names[(c.slot - 1) * 4]), c.nameAddress);
        const auto slots = stock::slotTableBytes(fw);
        ASSERT_EQ(slots.size(), 912u);
        const auto rec = stock::stockSlotTable(fw)[c.slot - 1];
        EXPECT_EQ(stock::getLe32(&slots[(c.slot - 1) * 8]), rec.address);
        EXPECT_EQ(stock::getLe32(&slots[(c.slot - 1) * 8 + 4]), rec.length);
    }
    // Index 1's slot 1 address, 0x0141AB9E, must appear lowest byte first.
    const auto b2 = stock::slotTableBytes(*stock::profile(1));
    EXPECT_EQ(b2[0], 0x9E);
    EXPECT_EQ(b2[1], 0xAB);
    EXPECT_EQ(b2[2], 0x41);
    EXPECT_EQ(b2[3], 0x01);
}

// The one recognition that the dump extraction, flashread and the pre-flash
// check share, as a table of what the flash holds at the two known places.
TEST(Recognition, VersionTextAtItsOwnPlaceOnly) {
    // Each case maps a flash address to the text stored there. Any other address reads as erased
    // 0xFF bytes, and an empty expected version means nullptr.
    struct Case {
        std::map<std::uint32_t, std::string> texts;
        const char* version;
    };
    // kFlashBase plus the versionDumpOffset of the profiles at index 1 and 2.
    const std::uint32_t b2 = 0x1000000 + 3734110, d1 = 0x1000000 + 3734918;
    const Case cases[] = {
        {{{b2, "C100XEDB2"}}, "C100XEDB2"},
        {{{d1, "C100XEDD1"}}, "C100XEDD1"},
        {{{b2, "C100XEDB2"}, {d1, "C100XEDD1"}}, "C100XEDB2"},  // B2 is tried first
        {{{b2, "C100XEDD1"}, {d1, "C100XEDB2"}}, ""},           // each text at its own place only
        {{{b2, "C100XEDA2"}}, ""},
        {{}, ""},
        {{{b2, "C100XEDB"}}, ""},  // a dump that ends inside the text
    };
    for (const Case& c : cases) {
        const stock::FirmwareProfile* fw = stock::recogniseFirmware([&](std::uint32_t a, std::size_t n) {
            auto it = c.texts.find(a);
            // substr cuts the text to the requested length. A shorter stored text yields fewer
            // bytes, as a dump that ends early would.
            return it == c.texts.end() ? std::string(n, '\xFF') : it->second.substr(0, n);
        });
        EXPECT_EQ(fw ? std::string(fw->version) : "", c.version);
    }
}

TEST(Recognition, SectorsMustHoldTheFirmwaresTablesWhereItKeepsThem) {
    const stock::FirmwareProfile& b2 = *stock::profileByVersion("C100XEDB2");
    const stock::FirmwareProfile& d1 = *stock::profileByVersion("C100XEDD1");
    // Builds two erased 64 KiB images holding a profile's slot table and both copies of its name
    // table at that profile's offsets.
    auto sectors = [](const stock::FirmwareProfile& fw) {
        std::vector<std::uint8_t> slot(65536, 0xFF), name(65536, 0xFF);
        const auto s = stock::slotTableBytes(fw);
        const auto n = stock::nameTableBytes(fw);
        std::copy(s.begin(), s.end(), slot.begin() + fw.slotTableOffset);
        std::copy(n.begin(), n.end(), name.begin() + fw.nameTableOffset);
        std::copy(n.begin(), n.end(), name.begin() + fw.secondNameTableOffset);
        return std::make_pair(slot, name);
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&, std::vector<std::uint8_t>&)> change;
        const stock::FirmwareProfile* read_as;
        const char* why;  // empty: in place
    };
    // Reading index 1's sectors as index 2 finds erased bytes at index 2's slot offset, so slot
    // 1's address is 0xFFFFFFFF. Offset 8 x 113 is slot 114's record, and offset 12 is slot 2's
    // length field.
    const Case cases[] = {
        {"stock tables", [](auto&, auto&) {}, &b2, ""},
        {"a melody image at the top of the budget",
         [&](auto& s, auto&) { stock::putLe32(s.data() + b2.slotTableOffset, 0x16E0000); }, &b2, ""},
        {"read as another firmware", [](auto&, auto&) {}, &d1, "slot 1's record"},
        {"erased slot record",
         [&](auto& s, auto&) { std::fill_n(s.begin() + b2.slotTableOffset + 8 * 113, 8, 0xFF); }, &b2,
         "slot 114's record"},
        {"empty melody", [&](auto& s, auto&) { stock::putLe32(s.data() + b2.slotTableOffset + 12, 0); }, &b2,
         "slot 2's record"},
        {"melody running off the flash",
         [&](auto& s, auto&) {
             stock::putLe32(s.data() + b2.slotTableOffset, 0x1FFFF00);
             // 0x1FFFF00 + 0x200 = 0x2000100, past the flash end of 0x2000000, although the
             // address itself lies inside the flash.
             stock::putLe32(s.data() + b2.slotTableOffset + 4, 0x200);
         },
         &b2, "slot 1's record"},
        {"second name table erased",
         [&](auto&, auto& n) { std::fill_n(n.begin() + b2.secondNameTableOffset + 4 * 37, 4, 0xFF); }, &b2,
         "name of slot 38"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh sectors for every case, so one case's change never carries into the next.
        auto [slot, name] = sectors(b2);
        c.change(slot, name);
        std::string why;
        // Success is expected exactly when the case gives no reason. An empty reason is found in
        // any text, so the check on the next line always passes for those cases.
        EXPECT_EQ(stock::tablesInPlace(*c.read_as, slot.data(), slot.size(), name.data(), name.size(), why), std::string(c.why).empty());
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

}  // namespace
