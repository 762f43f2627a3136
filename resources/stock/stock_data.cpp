// Stock firmware facts of the three supported firmware versions: the one
// place the rest of the suite takes them from.
#include "stock/stock.hpp"

namespace stock {

// Indexed by slot - 1, so entry 52 is slot kJavaOpeningSlot; defaultName is the bounds-checked way
// in. The array type rejects extra names at compile time, but fewer initialisers would leave the
// last entries as null pointers, which defaultName would return as they are.
const std::array<const char*, kSlotCount> kDefaultNames = {
    "Arabesque", "Harp Concerto", "Jesu Joy of Man's Desiring", "Jungle", "Sound of Spring", "Snow Fight",
    "Blue Jazz", "Violin Sonata No.12", "Chinese Dance", "Happy Birthday", "Wedding March", "Indy",
    "Carmen", "Waltz of the Flowers", "Pure 1", "Pure 2", "Cool 1", "Cool 2",
    "Bell 1", "Bell 2", "Bell 3", "Bell 4", "Bell 5", "Bell 6",
    "Mystery", "Count", "Bird", "Space 1", "Space 2", "Cat's Dance",
    "Christmas Dance", "Raindrop Prelude", "Traumerei", "Violin Concerto", "Peer Gynt", "Chopsticks March",
    "Horse", "Cat", "Mel45", "Mel46", "Mel47", "Mel48",
    "Mel49", "Nb_Melody", "PowerOn", "PowerOff", "CheerfulPowerOn", "CheerfulPowerOff",
    "Connection", "Disconnect", "Devicein", "Deviceout", "JavaOpening", "Alarm",
    "BatteryLow", "SmsFull", "Sms1", "Sms2", "Sms3", "Sms4",
    "Sms5", "Sms6", "Sms7", "Sms8", "Sms9", "Sms10",
    "Cb1", "Cb2", "Cb3", "Ussd", "Folder_Mel1", "Folder_Mel2",
    "Folder_Mel3", "Folder_Mel4", "Folder_Mel5", "Dial", "Busy", "Congestion",
    "Radiopath", "Calldrop", "Error", "Waiting", "Ringing", "Key",
    "Keyerror", "ChimesHigh", "ChimesLow", "Ding", "TaDa", "Notify",
    "Drum", "Claps", "FanFar", "ChordHigh", "ChordLow", "Cool[123]",
    "Cool[456]", "Cool[789]", "Cool[0]", "Piano[1]", "Piano[2]", "Piano[3]",
    "Piano[4]", "Piano[5]", "Piano[6]", "Piano[7]", "Piano[8]", "Piano[9]",
    "Piano[0]", "flipopen", "flipclose", "pureflipopen", "pureflipclose", "Last"};

// Lengths in bytes, indexed by slot - 1. They must sum to kStockRegionLength, 578578, because
// stockSlotTable lays them back to back from regionStart and the tests check where the region
// ends. Entry 52 (slot 53, 1261 bytes) is stored last in the region. A missing initialiser would
// silently become a zero length.
const std::array<std::uint32_t, kSlotCount> kStockLengths = {
    15410, 7157, 11415, 16001, 26455, 17006, 22539, 9672, 4149, 22099,
    30016, 23603, 7634, 3850, 684, 1068, 991, 1371, 1414, 1388,
    2656, 975, 14927, 1116, 670, 18989, 29574, 15050, 26589, 16101,
    21277, 19288, 15346, 26128, 7968, 13822, 13099, 7225, 157, 157,
    157, 157, 157, 157, 1147, 843, 871, 9469, 220, 373,
    157, 157, 1261, 1427, 191, 5927, 456, 424, 380, 1181,
    1075, 3218, 2167, 5409, 196, 427, 345, 307, 153, 157,
    2796, 7788, 7013, 8432, 181, 157, 157, 157, 157, 157,
    157, 157, 157, 157, 157, 355, 398, 542, 559, 439,
    432, 408, 699, 537, 648, 1619, 1615, 1586, 1620, 151,
    151, 151, 151, 151, 151, 151, 151, 151, 151, 12909,
    10801, 181, 181, 157};

namespace {

// Flash addresses of the 38 stock name strings, per firmware.
constexpr std::array<std::uint32_t, kNamedSlots> kNamesA2 = {
        0x13F57F8, 0x13F5802, 0x13F5810, 0x13F582B, 0x13F5832, 0x13F5842,
        0x13F34CF, 0x13F584D, 0x13F5861, 0x13F34FF, 0x13F586F, 0x13F351E,
        0x13F3523, 0x13F587D, 0x13F5892, 0x13F5899, 0x13F58A0, 0x13F58A8,
        0x13F58AF, 0x13F58B6, 0x13F58BD, 0x13F58C4, 0x13F58CB, 0x13F58D2,
        0x13F3590, 0x13F58D9, 0x13F58DF, 0x13F35A8, 0x13F35B0, 0x13F58E4,
        0x13F58F0, 0x13F5900, 0x13F5911, 0x13F591B, 0x13F35FF, 0x13F3609,
        0x13F592B, 0x13F5931};
// Same layout as the table above: entry n - 1 is the flash address of slot n's name string, as
// nameTableBytes writes it.
constexpr std::array<std::uint32_t, kNamedSlots> kNamesB2 = {
        0x13F770C, 0x13F7716, 0x13F7724, 0x13F773F, 0x13F7746, 0x13F7756,
        0x13F53EF, 0x13F7761, 0x13F7775, 0x13F541F, 0x13F7783, 0x13F543E,
        0x13F5443, 0x13F7791, 0x13F77A6, 0x13F77AD, 0x13F77B4, 0x13F77BC,
        0x13F77C3, 0x13F77CA, 0x13F77D1, 0x13F77D8, 0x13F77DF, 0x13F77E6,
        0x13F54B0, 0x13F77ED, 0x13F77F3, 0x13F54C8, 0x13F54D0, 0x13F77F8,
        0x13F7804, 0x13F7814, 0x13F7825, 0x13F782F, 0x13F551F, 0x13F5529,
        0x13F783F, 0x13F7845};
// Same layout again. tablesInPlace only checks that such addresses lie in the flash, so a wrong
// entry here would pass that check.
constexpr std::array<std::uint32_t, kNamedSlots> kNamesD1 = {
        0x13F7A5C, 0x13F7A66, 0x13F7A74, 0x13F7A8F, 0x13F7A96, 0x13F7AA6,
        0x13F573F, 0x13F7AB1, 0x13F7AC5, 0x13F576F, 0x13F7AD3, 0x13F578E,
        0x13F5793, 0x13F7AE1, 0x13F7AF6, 0x13F7AFD, 0x13F7B04, 0x13F7B0C,
        0x13F7B13, 0x13F7B1A, 0x13F7B21, 0x13F7B28, 0x13F7B2F, 0x13F7B36,
        0x13F5800, 0x13F7B3D, 0x13F7B43, 0x13F5818, 0x13F5820, 0x13F7B48,
        0x13F7B54, 0x13F7B64, 0x13F7B75, 0x13F7B7F, 0x13F586F, 0x13F5879,
        0x13F7B8F, 0x13F7B95};

}  // namespace

// Fields in FirmwareProfile order. secondNameTableOffset must equal nameTableOffset + 152 +
// nameTableGap; for the first entry, 0x6A3C + 0x98 + 0x4C24 = 0xB6F8. index must equal the array
// position, since profile() indexes the array directly. The first entry's versionDumpOffset of 0
// makes recogniseFirmware skip it.
const std::array<FirmwareProfile, kFirmwareCount> kProfiles = {{
    {0, "C100XEDA2", "MTDA", "MTNDA", "mtda.bin", "ntda.bin", "64da.bin",
     0x2064, 0x6A3C, 0x4C24, 0xB6F8, 0x1418CCE, 0, kNamesA2},
    {1, "C100XEDB2", "MTDB", "MTNDB", "mtdb.bin", "ntdb.bin", "64db.bin",
     0x4044, 0x894C, 0x6B3C, 0xF520, 0x141AB9E, 3734110, kNamesB2},
    {2, "C100XEDD1", "MTDD", "MTNDD", "mtdd.bin", "ntdd.bin", "64dd.bin",
     0x4398, 0x8C9C, 0x6E8C, 0xFBC0, 0x141AF0E, 3734918, kNamesD1},
}};

}  // namespace stock
