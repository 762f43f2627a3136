// "Flash!" and the large-melody patch as workspace operations: melodies.bin,
// the patched slot and name tables, and the hand-off to the flasher.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/test_support.hpp"

namespace melodies {
namespace {

using testing::Bench;
using testing::Bytes;
using testing::readBytes;
using testing::writeBytes;

// One sector image in bytes. The patch refusal below quotes kSector + 1 as "65537 bytes" and "one
// 64 KB sector", so this is 65536.
constexpr std::uint32_t kSector = stock::kSectorImageSize;

// A program folder with the firmware's sector images, filled with a pattern
// so that a write outside the tables shows.
struct FlashBench : Bench {
    // Every helper below takes its offsets and file names from this profile, which stays
    // referenced for the bench's whole life.
    const stock::FirmwareProfile& fw;
    // The two sectors get different seeds. A byte copied from the wrong image, or written past a
    // table, then differs from what the comparisons expect.
    Bytes slotSector = testing::pattern(kSector, 11);
    Bytes nameSector = testing::pattern(kSector, 12);

    // The firmware index goes to stock::profile and is dereferenced without a check, so it must
    // name a known profile. The tests use 0, 1 and 2.
    explicit FlashBench(int firmware = 1) : fw(*stock::profile(firmware)) {
        // The stock tables where the firmware keeps them: "Flash!" checks them.
        const Bytes slots = stock::slotTableBytes(fw), names = stock::nameTableBytes(fw);
        // The slot table is copied in once. The name table is copied twice, at nameTableOffset and
        // at secondNameTableOffset; nameRecord reads back either copy.
        std::copy(slots.begin(), slots.end(), slotSector.begin() + fw.slotTableOffset);
        std::copy(names.begin(), names.end(), nameSector.begin() + fw.nameTableOffset);
        std::copy(names.begin(), names.end(), nameSector.begin() + fw.secondNameTableOffset);
        // Both sectors are on disk before startup runs, so the workspace starts with the
        // firmware's images already beside the program.
        writeBytes(dir / fw.slotTableFile, slotSector);
        writeBytes(dir / fw.nameTableFile, nameSector);
        ws.startup();
    }
    // Only the firmware is chosen here. Tests set the port, the speed or notUpdateNames on the
    // copy they get back.
    Options options() const {
        Options o;
        o.firmware = fw.index;
        return o;
    }
    // The table images Flash! hands over: patched copies; the owner's own
    // images beside the program stay as they were.
    std::string flashed(const char* file) const { return (dir.path() / kFlashedTablesFolder / file).string(); }
    // Slot records are 8 bytes: a little-endian address, then a length. Slots count from 1, so
    // slot 54 sits at slotTableOffset + 53 * 8 = slotTableOffset + 424.
    stock::SlotRecord slotRecord(int n) {
        const Bytes b = readBytes(flashed(fw.slotTableFile));
        const std::size_t at = fw.slotTableOffset + std::size_t(n - 1) * 8;
        return {stock::getLe32(&b[at]), stock::getLe32(&b[at + 4])};
    }
    // Name records are single 4-byte little-endian addresses; second selects the copy at
    // secondNameTableOffset. For example, slot 3 is read at nameTableOffset + 8.
    std::uint32_t nameRecord(int n, bool second) {
        const Bytes b = readBytes(flashed(fw.nameTableFile));
        return stock::getLe32(&b[(second ? fw.secondNameTableOffset : fw.nameTableOffset) + std::size_t(n - 1) * 4]);
    }
    // Everything outside the tables is as it was.
    void expectOnlyTablesChanged() {
        // The owner's images must still match what the bench wrote. Flash! puts its patched copies
        // in kFlashedTablesFolder, not over these.
        EXPECT_TRUE(readBytes(dir / fw.slotTableFile) == slotSector);
        EXPECT_TRUE(readBytes(dir / fw.nameTableFile) == nameSector);
        Bytes s = readBytes(flashed(fw.slotTableFile));
        Bytes n = readBytes(flashed(fw.nameTableFile));
        // The sizes are asserted before the loops index the copies, so a short file stops the
        // check instead of being read past its end.
        ASSERT_EQ(s.size(), kSector);
        ASSERT_EQ(n.size(), kSector);
        // The original bytes are put back over each table region of the flashed copies. Anything
        // that still differs afterwards was written outside the tables.
        for (std::size_t i = 0; i < stock::kSlotTableBytes; ++i) s[fw.slotTableOffset + i] = slotSector[fw.slotTableOffset + i];
        for (std::size_t i = 0; i < stock::kNameTableBytes; ++i) {
            n[fw.nameTableOffset + i] = nameSector[fw.nameTableOffset + i];
            n[fw.secondNameTableOffset + i] = nameSector[fw.secondNameTableOffset + i];
        }
        EXPECT_TRUE(s == slotSector);
        EXPECT_TRUE(n == nameSector);
    }
};

TEST(Flash, AbAndAThousandBytesInSlot54) {
    FlashBench b(1);  // C100XEDB2
    const std::string tune = b.melody("tune.mmf", 1000);
    // The drop must be accepted; otherwise the slot 54 record checked below would simply be the
    // stock one.
    ASSERT_EQ(b.ws.drop(54, tune, false).outcome, DropOutcome::Accepted);
    // The rename puts slot 1's name first in the image: 'A' (0x41), 'b' (0x62) and a 0 terminator.
    b.ws.catalogue().rename(1, "Ab");
    Options o = b.options();
    o.comPort = 2;
    const FlashResult r = b.ws.flash(o);
    ASSERT_EQ(r.outcome, FlashOutcome::Flashed) << r.status.message();

    Bytes expected = {0x41, 0x62, 0x00};
    const Bytes melody = readBytes(tune);
    expected.insert(expected.end(), melody.begin(), melody.end());
    // melodies.bin holds the names first, then the melodies: 3 + 1000 = 1003 bytes, which is less
    // than one 64 KB block.
    EXPECT_TRUE(readBytes(b.dir / "melodies.bin") == expected);
    EXPECT_EQ(r.build.placement.blocks, 65536u);
    EXPECT_EQ(r.build.placement.base, 0x7F0000);

    // Both copies of slot 1's name record point at the image's first byte, the address
    // melodies.bin is flashed to. Slot 54's melody starts 3 bytes later, after "Ab" and its
    // terminator.
    EXPECT_EQ(b.nameRecord(1, false), 0x017F0000u);
    EXPECT_EQ(b.nameRecord(1, true), 0x017F0000u);
    EXPECT_EQ(b.slotRecord(54), (stock::SlotRecord{0x017F0003, 1000}));
    // Every slot that was not replaced must keep its stock record exactly.
    const auto stockSlots = stock::stockSlotTable(b.fw);
    for (int n = 1; n <= kSlotCount; ++n)
        if (n != 54) {
            EXPECT_EQ(b.slotRecord(n), stockSlots[std::size_t(n - 1)]) << "slot " << n;
        }
    // Slot 1 is left out here because its name record was checked above; every other name record
    // must be the firmware's own.
    for (int n = 2; n <= kNamedSlots; ++n) {
        EXPECT_EQ(b.nameRecord(n, false), b.fw.nameAddresses[std::size_t(n - 1)]) << n;
        EXPECT_EQ(b.nameRecord(n, true), b.fw.nameAddresses[std::size_t(n - 1)]) << n;
    }
    b.expectOnlyTablesChanged();

    // The run's first field is comPort + 1 (2 gives 3), and its second is the number of files
    // handed over.
    ASSERT_EQ(b.flasher.inits.size(), 1u);
    EXPECT_EQ(b.flasher.inits[0], (FlashRun{3, 3, false, true, false}));
    // The files go in this order: the patched slot table, the patched name table, then the image.
    // Each has its flash address as text.
    const std::vector<std::pair<std::string, std::string>> files = {
        {b.flashed("mtdb.bin"), "0x16D0000"}, {b.flashed("ntdb.bin"), "0x13F0000"}, {b.dir / "melodies.bin", "0x17F0000"}};
    EXPECT_EQ(b.flasher.files, files);
    // The Flash! button is disabled for the run and enabled again after it, and the preview is
    // stopped once.
    EXPECT_EQ(b.view.flashEnabled, (std::vector<bool>{false, true}));
    EXPECT_EQ(b.view.previewStops, 1);
}

// One row of the file-count table: whether a name and a melody are replaced, whether names are
// flashed, and the files the flasher must receive.
struct CountCase {
    const char* what;
    bool names;
    bool melodies;
    bool notUpdateNames;
    int fileCount;
    std::vector<std::string> flashed;  // file names, in order
};

class FileCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(FileCountTest, FilesHandedOver) {
    const CountCase& c = GetParam();
    FlashBench b(2);  // C100XEDD1
    // Renaming slot 38 gives a name to flash, and slot 100's 300-byte melody gives one melody.
    // Either one makes the image non-empty.
    if (c.names) b.ws.catalogue().rename(38, "Mine");
    if (c.melodies) b.ws.drop(100, b.melody("k.mmf", 300), false);
    Options o = b.options();
    o.notUpdateNames = c.notUpdateNames;
    // Any question is answered yes, so the names_only_no_names case goes on and flashes the names
    // anyway.
    b.view.answer = true;
    const FlashResult r = b.ws.flash(o);
    ASSERT_EQ(r.outcome, FlashOutcome::Flashed);
    // Exactly one question is asked, and only when there are custom names but names are not to be
    // flashed.
    EXPECT_EQ(b.view.questions.size(), c.names && c.notUpdateNames ? 1u : 0u);
    ASSERT_EQ(b.flasher.inits.size(), 1u);
    EXPECT_EQ(b.flasher.inits[0].fileCount, c.fileCount);
    std::vector<std::string> flashed;
    // Only file names are compared, because the paths differ from bench to bench. Each image here
    // is at most 300 bytes plus a short name, so it lands at 0x17F0000.
    for (const auto& [path, address] : b.flasher.files) {
        flashed.push_back(std::filesystem::path(path).filename().string());
        if (flashed.back() == "melodies.bin") {
            EXPECT_EQ(address, "0x17F0000");
        }
    }
    EXPECT_EQ(flashed, c.flashed);
    // With nothing replaced, an empty melodies.bin is still written but not handed over, and every
    // slot record stays stock.
    if (!c.names && !c.melodies) {
        EXPECT_TRUE(readBytes(b.dir / "melodies.bin").empty());
        for (int n = 1; n <= kSlotCount; ++n)
            EXPECT_EQ(b.slotRecord(n), stock::stockSlotTable(b.fw)[std::size_t(n - 1)]);
    }
}

// Each instantiation is named after its what field. When names are not flashed, the name table
// drops out of the list; the image drops out only when it is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileCountTest,
    ::testing::Values(CountCase{"stock", false, false, false, 2, {"mtdd.bin", "ntdd.bin"}},
                      CountCase{"stock_no_names", false, false, true, 1, {"mtdd.bin"}},
                      CountCase{"names_only", true, false, false, 3, {"mtdd.bin", "ntdd.bin", "melodies.bin"}},
                      // Never flashed from here, the phone's names are the stock
                      // ones: the owner is asked, and yes flashes the names too.
                      CountCase{"names_only_no_names", true, false, true, 3, {"mtdd.bin", "ntdd.bin", "melodies.bin"}},
                      CountCase{"melody_only", false, true, false, 3, {"mtdd.bin", "ntdd.bin", "melodies.bin"}},
                      CountCase{"melody_no_names", false, true, true, 2, {"mtdd.bin", "melodies.bin"}}),
    [](const auto& info) { return std::string(info.param.what); });

// total is the image size in bytes. blocks is the space it gets, in bytes and whole 64 KB blocks.
// address is where that space starts.
struct PlaceCase {
    std::uint64_t total;
    std::uint64_t blocks;
    const char* address;
    bool fits;
};

TEST(Flash, Placement) {
    // In every row, blocks is total rounded down to a block plus one more block: 0 and 65535 take
    // 65536, while 65536 takes 131072. The address is 0x1800000 minus blocks, e.g. 0x1800000 -
    // 0x20000 = 0x17E0000. 1179648 bytes would need 0x130000 and start at 0x16D0000, where the
    // first test flashes mtdb.bin, so that image does not fit.
    const PlaceCase cases[] = {
        {0, 65536, "0x17F0000", true},          {1, 65536, "0x17F0000", true},
        {65535, 65536, "0x17F0000", true},      {65536, 131072, "0x17E0000", true},
        {1179647, 1179648, "0x16E0000", true},  {1179648, 1245184, "0x16D0000", false},
        {8388608, 8454144, "0xFFF0000", false},
    };
    for (const auto& c : cases) {
        const Placement p = placeImage(c.total);
        EXPECT_EQ(p.blocks, c.blocks) << c.total;
        EXPECT_EQ(p.fits(), c.fits) << c.total;
        // The address is checked only for images that fit.
        if (c.fits) {
            EXPECT_EQ(p.addressText(), c.address) << c.total;
        }
    }
    // addressText writes upper-case hex after 0x, with no leading zeros.
    EXPECT_EQ(addressText(0x16D0000), "0x16D0000");
    EXPECT_EQ(addressText(0x1140000), "0x1140000");
}

TEST(Flash, ImageOfExactlyOneBlockGoesOneBlockLower) {
    FlashBench b;
    b.ws.catalogue().rename(2, "xyz");  // 4 bytes of names
    // 4 name bytes plus 65532 melody bytes make exactly 65536. placeImage gives that two blocks,
    // so the image starts at 0x17E0000.
    b.ws.drop(70, b.melody("a.mmf", 65532), false);
    const FlashResult r = b.ws.flash(b.options());
    ASSERT_EQ(r.outcome, FlashOutcome::Flashed);
    EXPECT_EQ(readBytes(b.dir / "melodies.bin").size(), 65536u);
    EXPECT_EQ(b.flasher.files.back().second, "0x17E0000");
    // The melody follows the 4 name bytes, and slot 2's name record points at the image start.
    EXPECT_EQ(b.slotRecord(70), (stock::SlotRecord{0x017E0004, 65532}));
    EXPECT_EQ(b.nameRecord(2, true), 0x017E0000u);
}

TEST(Flash, SeveralSlotsFollowTheImageOrder) {
    FlashBench b(0);  // C100XEDA2
    const Catalogue& c = b.ws.catalogue();
    // The drops come in the order 110, 5, 53, but the image must order the melodies by slot
    // number.
    b.ws.drop(110, b.melody("c.mmf", 500, 3), false);
    b.ws.drop(5, b.melody("a.mmf", 300, 1), false);
    b.ws.drop(53, b.melody("b.mmf", 400, 2), false);
    // Names are ordered by slot too. Slot 3's "Three" plus its terminator (6 bytes) sits at base,
    // slot 9's "Nine" (5 bytes) at base + 6, so the melodies start at base + 11.
    b.ws.catalogue().rename(9, "Nine");
    b.ws.catalogue().rename(3, "Three");
    const FlashResult r = b.ws.flash(b.options());
    ASSERT_EQ(r.outcome, FlashOutcome::Flashed);
    EXPECT_EQ(r.build.replaced, 3);
    const std::uint32_t base = 0x17F0000;
    EXPECT_EQ(b.nameRecord(3, false), base);
    EXPECT_EQ(b.nameRecord(9, true), base + 6);
    const std::uint32_t mel = base + 11;
    // The melodies follow one another: slot 5 at base + 11, slot 53 after its 300 bytes, slot 110
    // after 300 + 400. The total is 11 + 300 + 400 + 500 = 1211.
    EXPECT_EQ(b.slotRecord(5), (stock::SlotRecord{mel, 300}));
    EXPECT_EQ(b.slotRecord(53), (stock::SlotRecord{mel + 300, 400}));
    EXPECT_EQ(b.slotRecord(110), (stock::SlotRecord{mel + 700, 500}));
    const Bytes image = readBytes(b.dir / "melodies.bin");
    ASSERT_EQ(image.size(), 1211u);
    // The bytes at slot 53's place in the image are those of slot 53's own file, so each record
    // points at its own content.
    EXPECT_EQ(Bytes(image.begin() + 11 + 300, image.begin() + 11 + 700), readBytes(c.at(53).file));
    b.expectOnlyTablesChanged();
}

TEST(Flash, PhoneCharacters) {
    EXPECT_EQ(phoneChar(0xA8), 0x45);  // Ё
    EXPECT_EQ(phoneChar(0xB8), 0x65);  // ё
    EXPECT_EQ(phoneChar(0xE6), 0x15);  // ж
    EXPECT_EQ(phoneChar(0xC0), 0x41);  // А
    EXPECT_EQ(phoneChar(0xDF), 0x8E);  // Я
    EXPECT_EQ(phoneChar(0xFF), 0xD2);  // я
    EXPECT_EQ(phoneChar(0xD3), 0xDD);  // У
    // Every other code below 0xC0 passes through unchanged; only the two codes checked above are
    // mapped.
    for (int c = 0; c < 0xC0; ++c)
        if (c != 0xA8 && c != 0xB8) {
            EXPECT_EQ(phoneChar(std::uint8_t(c)), c);
        }

    // A renamed slot 1 reaches the image in phone codes, ended by a 0.
    FlashBench b;
    b.ws.catalogue().rename(1, "\xA8\xE6!");  // "Ёж!"
    ASSERT_EQ(b.ws.flash(b.options()).outcome, FlashOutcome::Flashed);
    EXPECT_EQ(readBytes(b.dir / "melodies.bin"), (Bytes{0x45, 0x15, '!', 0x00}));
}

TEST(Flash, DeletedReplacementKeepsItsStockRecord) {
    FlashBench b;
    const std::string gone = b.melody("gone.mmf", 500);
    const std::string kept = b.melody("kept.mmf", 600);
    b.ws.drop(20, gone, false);
    b.ws.drop(21, kept, false);
    // Slot 20's file is removed after the drop, so at flash time that slot points at a file that
    // no longer exists.
    std::filesystem::remove(gone);
    b.view.answer = true;  // the owner is asked first, and goes on
    const FlashResult r = b.ws.flash(b.options());
    ASSERT_EQ(r.outcome, FlashOutcome::Flashed);
    // One question names the slot by number and stock name. A yes lets the run go on without that
    // slot.
    ASSERT_EQ(b.view.questions.size(), 1u);
    EXPECT_NE(b.view.questions[0].find("slot 20 (Bell 2)"), std::string::npos) << b.view.questions[0];
    // Only slot 21 counts as replaced. Slot 20 keeps its stock record, and the 600-byte image
    // holds slot 21 alone, starting at the image start.
    EXPECT_EQ(r.build.replaced, 1);
    EXPECT_EQ(b.slotRecord(20), stock::stockSlotTable(b.fw)[19]);
    EXPECT_EQ(b.slotRecord(21), (stock::SlotRecord{0x017F0000, 600}));
    EXPECT_EQ(readBytes(b.dir / "melodies.bin").size(), 600u);
}

TEST(Flash, TooLargeImageIsRefusedBeforeAnythingIsWritten) {
    FlashBench b;
    // 1179647 bytes is the most that starts at 0x16E0000; one byte more is refused.
    b.ws.catalogue().rename(1, "A");  // 2 bytes
    const std::string big = b.melody("big.mmf", 1179646);
    // assign sets slot 60 directly, without a drop. 2 name bytes + 1179646 = 1179648 (0x120000),
    // which needs 0x130000 and would start at 0x16D0000.
    b.ws.catalogue().assign(60, big, 1179646);  // as an edited mel.ini would have it
    FlashResult r = b.ws.flash(b.options());
    ASSERT_EQ(r.outcome, FlashOutcome::Failed);
    // The refusal comes before any write: no run, no image, no flashed copies, the owner's images
    // unchanged, and Flash! enabled again.
    EXPECT_NE(r.status.message().find("Nothing was flashed"), std::string::npos);
    EXPECT_EQ(b.view.errors.size(), 1u);
    EXPECT_TRUE(b.flasher.inits.empty());
    EXPECT_FALSE(std::filesystem::exists(b.dir / "melodies.bin"));
    EXPECT_FALSE(std::filesystem::exists(b.flashed(b.fw.slotTableFile)));
    EXPECT_EQ(readBytes(b.dir / b.fw.slotTableFile), b.slotSector);
    EXPECT_EQ(readBytes(b.dir / b.fw.nameTableFile), b.nameSector);
    EXPECT_EQ(b.view.flashEnabled.back(), true);

    // An empty name adds no bytes, which leaves 1179646. That fits at 0x16E0000, with the melody
    // as the image's first byte.
    b.ws.catalogue().rename(1, "");  // 1179646 bytes: fits
    r = b.ws.flash(b.options());
    ASSERT_EQ(r.outcome, FlashOutcome::Flashed);
    EXPECT_EQ(b.flasher.files.back().second, "0x16E0000");
    EXPECT_EQ(b.slotRecord(60), (stock::SlotRecord{0x016E0000, 1179646}));
    b.ws.catalogue().rename(1, "A");  // 1179648 again: refused
    EXPECT_EQ(b.ws.flash(b.options()).outcome, FlashOutcome::Failed);
    // The count stays at 1 because the refused third attempt started no run.
    EXPECT_EQ(b.flasher.inits.size(), 1u);
}

TEST(Flash, NameLengthLimit) {
    FlashBench b;
    // A name of kMaxNameBytes characters plus its terminator is accepted. Its address 0x17D0000
    // lies 0x30000 below 0x1800000, so kMaxNameBytes + 1 is between 131072 and 196607 bytes.
    b.ws.catalogue().rename(1, std::string(kMaxNameBytes, 'a'));
    FlashResult r = b.ws.flash(b.options());
    ASSERT_EQ(r.outcome, FlashOutcome::Flashed);
    EXPECT_EQ(readBytes(b.dir / "melodies.bin").size(), kMaxNameBytes + 1);
    EXPECT_EQ(b.flasher.files.back().second, "0x17D0000");

    FlashBench c;
    // One byte more on slot 2 is refused, and the message names the slot by its stock name.
    c.ws.catalogue().rename(2, std::string(kMaxNameBytes + 1, 'b'));
    r = c.ws.flash(c.options());
    ASSERT_EQ(r.outcome, FlashOutcome::Failed);
    EXPECT_NE(r.status.message().find("Harp Concerto"), std::string::npos);
    EXPECT_TRUE(c.flasher.inits.empty());
    EXPECT_FALSE(std::filesystem::exists(c.dir / "melodies.bin"));
}

TEST(Flash, SectorImagesMustExistAndFitTheirSector) {
    struct Case {
        const char* what;
        std::size_t slotSize;  // 0: missing
        std::size_t nameSize;
    };
    const stock::FirmwareProfile& fw = *stock::profile(1);
    const Case cases[] = {
        {"slot table file missing", 0, kSector},
        {"name table file missing", kSector, 0},
        {"slot table file too short", fw.slotTableOffset + stock::kSlotTableBytes - 1, kSector},
        {"name table file too short", kSector, fw.secondNameTableOffset + stock::kNameTableBytes - 1},
        {"slot table file over a sector", kSector + 1, kSector},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A plain Bench is used, so only the files this case writes exist, and they are filled
        // with 0xFF.
        Bench b;
        if (c.slotSize) writeBytes(b.dir / "mtdb.bin", Bytes(c.slotSize, 0xFF));
        if (c.nameSize) writeBytes(b.dir / "ntdb.bin", Bytes(c.nameSize, 0xFF));
        // startup runs after the files are written, so it sees each case's files.
        b.ws.startup();
        Options o;
        o.firmware = 1;
        const FlashResult r = b.ws.flash(o);
        EXPECT_EQ(r.outcome, FlashOutcome::Failed);
        EXPECT_EQ(b.view.errors.size(), 1u);
        EXPECT_TRUE(b.flasher.inits.empty());
        // The button is disabled and enabled again even though no run started.
        EXPECT_EQ(b.view.flashEnabled, (std::vector<bool>{false, true}));
        if (c.slotSize) {
            EXPECT_EQ(readBytes(b.dir / "mtdb.bin"), Bytes(c.slotSize, 0xFF));
        }
        // A missing file is one the owner makes from the phone: the message says how.
        const bool missing = !c.slotSize || !c.nameSize;
        // Only a missing file gets the flashread advice, and the message quotes that file's name.
        // A short or oversized file gets another message.
        EXPECT_EQ(r.status.message().find("flashread sectors") != std::string::npos, missing) << r.status.message();
        if (missing) {
            EXPECT_NE(r.status.message().find(c.slotSize ? "ntdb.bin\" is missing" : "mtdb.bin\" is missing"),
                      std::string::npos);
        }
    }
    // Exactly the end of the tables is enough.
    Bench b;
    // Each file is just long enough to end with its last table: the slot table, and the second
    // copy of the name table.
    Bytes slots(fw.slotTableOffset + stock::kSlotTableBytes, 0xFF);
    Bytes names(fw.secondNameTableOffset + stock::kNameTableBytes, 0xFF);
    const Bytes st = stock::slotTableBytes(fw), nt = stock::nameTableBytes(fw);
    std::copy(st.begin(), st.end(), slots.begin() + fw.slotTableOffset);
    std::copy(nt.begin(), nt.end(), names.begin() + fw.nameTableOffset);
    std::copy(nt.begin(), nt.end(), names.begin() + fw.secondNameTableOffset);
    writeBytes(b.dir / "mtdb.bin", slots);
    writeBytes(b.dir / "ntdb.bin", names);
    Options o;
    o.firmware = 1;
    EXPECT_EQ(b.ws.flash(o).outcome, FlashOutcome::Flashed);
}

TEST(Flash, RunArgumentsFollowTheSettings) {
    struct Case {
        Options options;
        FlashRun run;
    };
    // Options are filled by position here, firmware first and comPort second. The run's first
    // field is comPort + 1 and its second the file count; the third case's settings leave one
    // file.
    const Case cases[] = {
        {Options{1, 0, 0, false, false, false, false, true}, FlashRun{1, 2, false, true, false}},
        {Options{1, 5, 1, false, true, false, true, true}, FlashRun{6, 2, true, false, true}},
        {Options{1, 2, 1, false, false, true, false, true}, FlashRun{3, 1, true, true, false}},
    };
    for (const Case& c : cases) {
        FlashBench b;
        ASSERT_EQ(b.ws.flash(c.options).outcome, FlashOutcome::Flashed);
        ASSERT_EQ(b.flasher.inits.size(), 1u);
        EXPECT_EQ(b.flasher.inits[0], c.run);
    }
}

TEST(Flash, RefusedRunFlashesNothing) {
    FlashBench b;
    // With accept false the flasher refuses the run. The workspace then reports NotStarted and
    // hands over no file.
    b.flasher.accept = false;
    b.ws.catalogue().rename(1, "Ab");
    const FlashResult r = b.ws.flash(b.options());
    EXPECT_EQ(r.outcome, FlashOutcome::NotStarted);
    EXPECT_TRUE(b.flasher.files.empty());
    // What the flasher says of the run is the window's to tell.
    EXPECT_TRUE(b.view.errors.empty());
    EXPECT_EQ(b.view.flashEnabled, (std::vector<bool>{false, true}));
    // The same for the large-melody patch.
    writeBytes(b.dir / "64db.bin", testing::pattern(kSector, 13));
    EXPECT_EQ(b.ws.flashPatch(b.options()).outcome, FlashOutcome::NotStarted);
    EXPECT_TRUE(b.flasher.files.empty());
    EXPECT_TRUE(b.view.errors.empty());
}

TEST(Flash, PatchQuestionNamesTheFirmwareWrite) {
    FlashBench b;
    Options o = b.options();
    o.firmware = 2;
    const std::string q = b.ws.patchQuestion(o);
    // For firmware 2 the patch is 64dd.bin at 0x1140000. The question must name the file, the
    // address, the version and that firmware is written.
    for (const char* part : {"64dd.bin", "0x1140000", "C100XEDD1", "firmware"})
        EXPECT_NE(q.find(part), std::string::npos) << part;
}

// "Tools > Backup command": the flashread command for the blocks the next
// image takes, on the chosen port, with /fw: where the version text does
// not tell the firmware.
TEST(Flash, BackupCommandCoversTheNextImagesBlocks) {
    struct Case {
        const char* what;
        int firmware, comPort;
        void (*setUp)(FlashBench&);
        const char* command;
    };
    // /N is comPort + 1, and the block counts follow placeImage: an empty image takes 1 block, and
    // 3 + 65532 = 65535 bytes still take 1.
    const Case cases[] = {
        {"nothing replaced", 1, 0, [](FlashBench&) {}, "flashread backup /1 /blocks:1"},
        {"names and a melody just under a block", 2, 1,
         [](FlashBench& b) {
             b.ws.catalogue().rename(1, "Ab");  // 3 bytes
             b.ws.drop(54, b.melody("a.mmf", 65532), false);
         },
         "flashread backup /2 /blocks:1"},
        {"exactly one block gains a block", 0, 2,
         [](FlashBench& b) {
             b.ws.catalogue().rename(2, "xyz");  // 4 bytes
             // 4 + 65532 = 65536 bytes take two blocks. Firmware 0's command also carries
             // /fw:C100XEDA2; the firmware 1 and 2 cases have none.
             b.ws.drop(70, b.melody("a.mmf", 65532), false);
         },
         "flashread backup /3 /blocks:2 /fw:C100XEDA2"},
        {"a file that is gone does not count", 1, 5,
         [](FlashBench& b) {
             b.ws.drop(60, b.melody("a.mmf", 70000), false);
             b.ws.drop(61, b.melody("gone.mmf", 70000), false);
             // Slot 61's file is removed, so only slot 60's 70000 bytes count, which makes two
             // blocks.
             std::filesystem::remove(b.dir / "gone.mmf");
         },
         "flashread backup /6 /blocks:2"},
        {"an image too large for Flash! still gets the whole area", 1, 0,
         [](FlashBench& b) {
             // Twenty 64 KB files set straight into the catalogue are far more than fits. The
             // command stops at 18 blocks, 0x120000 bytes, the area from 0x16E0000 up to
             // 0x1800000.
             for (int n = 60; n < 80; ++n)
                 b.ws.catalogue().at(n).file = b.melody("m" + std::to_string(n) + ".mmf", 65536);
         },
         "flashread backup /1 /blocks:18"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FlashBench b(c.firmware);
        c.setUp(b);
        Options o = b.options();
        o.comPort = c.comPort;
        EXPECT_EQ(b.ws.backupCommand(o), c.command);
        // The advice must hold the command on a line of its own, indented by four spaces.
        EXPECT_NE(b.ws.backupAdvice(o).find("\n    " + std::string(c.command) + "\n"), std::string::npos);
        // The time as flashread says it: (blocks + 3) x 64 KB.
        const int blocks = std::stoi(std::string(c.command).substr(std::string(c.command).find("/blocks:") + 8));
        EXPECT_NE(b.ws.backupAdvice(o).find(stock::bootRomReadingText(stock::backupBytes(blocks))), std::string::npos)
            << b.ws.backupAdvice(o);
    }
}

TEST(Flash, SavesTheCatalogueWhenAskedAndIgnoresASecondRequest) {
    FlashBench b;
    b.ws.drop(1, b.melody("a.mmf", 1000), true);
    int nested = 0;
    // Each pump during the run calls flash again. Those nested calls must return Busy and start no
    // second run.
    b.view.onPump = [&] {
        if (b.ws.flash(b.options()).outcome == FlashOutcome::Busy) ++nested;
    };
    Options o = b.options();
    o.saveMelodies = true;
    ASSERT_EQ(b.ws.flash(o).outcome, FlashOutcome::Flashed);
    EXPECT_GT(nested, 0);
    EXPECT_EQ(b.flasher.inits.size(), 1u);
    // The catalogue was saved: mel.ini names slot 1 after its file, and the status panel showed
    // "Saving..." before a fresh size.
    EXPECT_EQ(b.melIni.read("MEL", "name1"), "a");
    EXPECT_NE(std::find(b.view.panel0History.begin(), b.view.panel0History.end(), "Saving..."),
              b.view.panel0History.end());
    EXPECT_EQ(b.view.panels[0], "Melodies size: 64 KB [0 KB]");  // refreshed after saving

    FlashBench quiet;
    ASSERT_EQ(quiet.ws.flash(quiet.options()).outcome, FlashOutcome::Flashed);
    // Without saveMelodies, no mel.ini is written at all.
    EXPECT_FALSE(quiet.melIni.exists());
}

TEST(Flash, TablesAreRewrittenWhole) {
    FlashBench b;
    b.ws.drop(54, b.melody("t.mmf", 1000), false);
    b.ws.catalogue().rename(1, "Ab");
    ASSERT_EQ(b.ws.flash(b.options()).outcome, FlashOutcome::Flashed);
    // Both slots are reset and flashed again. The stock records must come back, so the second run
    // does not build on the first run's patched copies.
    b.ws.catalogue().reset(54);
    b.ws.catalogue().reset(1);
    ASSERT_EQ(b.ws.flash(b.options()).outcome, FlashOutcome::Flashed);
    EXPECT_EQ(b.slotRecord(54), stock::stockSlotTable(b.fw)[53]);
    EXPECT_EQ(b.nameRecord(1, true), b.fw.nameAddresses[0]);
    b.expectOnlyTablesChanged();
    // The expected flashed slot sector is the owner's image with the stock table written in and
    // nothing else changed.
    Bytes expected = b.slotSector;
    const Bytes stockBytes = stock::slotTableBytes(b.fw);
    std::copy(stockBytes.begin(), stockBytes.end(), expected.begin() + b.fw.slotTableOffset);
    EXPECT_EQ(readBytes(b.flashed("mtdb.bin")), expected);
}

TEST(Patch, OneFileRunOfTheFirmwaresPatch) {
    FlashBench b;  // the phone is checked against the sector images first
    // The patch file is one full sector, and it is handed over alone at 0x1140000.
    writeBytes(b.dir / "64db.bin", testing::pattern(kSector, 13));
    Options o;
    o.firmware = 1;
    o.comPort = 2;
    o.comSpeed = 1;
    const FlashResult r = b.ws.flashPatch(o);
    EXPECT_EQ(r.outcome, FlashOutcome::Flashed);
    ASSERT_EQ(b.flasher.inits.size(), 1u);
    EXPECT_EQ(b.flasher.inits[0], (FlashRun{3, 1, true, true, false}));
    EXPECT_EQ(b.flasher.files, (std::vector<std::pair<std::string, std::string>>{{b.dir / "64db.bin", "0x1140000"}}));
    // The patch path neither toggles the Flash! button nor stops the preview.
    EXPECT_TRUE(b.view.flashEnabled.empty());
    EXPECT_EQ(b.view.previewStops, 0);

    // A refused run still records its arguments: the flasher choices change the last two FlashRun
    // fields, and no file is added.
    b.flasher.accept = false;
    o.russianFlasher = true;
    o.useDownloadTool = true;
    EXPECT_EQ(b.ws.flashPatch(o).outcome, FlashOutcome::NotStarted);
    EXPECT_EQ(b.flasher.inits.back(), (FlashRun{3, 1, true, false, true}));
    EXPECT_EQ(b.flasher.files.size(), 1u);
}

// The patch file is checked before the question is asked and before any
// connection: missing, or larger than the one sector it goes into.
TEST(Patch, TheFileIsCheckedBeforeAnyQuestionOrConnection) {
    struct Case {
        const char* what;
        std::size_t size;  // 0: no file
        const char* says;
    } cases[] = {
        {"missing", 0, "is not there. This package holds no patch file"},
        {"too large", kSector + 1, "is 65537 bytes long; a patch is one 64 KB sector at most"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FlashBench b;
        if (c.size) writeBytes(b.dir / "64db.bin", Bytes(c.size, 0x5A));
        Options o = b.options();
        const Status st = b.ws.checkPatchFile(o);
        // A failed check converts to false, and its message gives the file's full path.
        ASSERT_FALSE(st);
        EXPECT_NE(st.message().find(c.says), std::string::npos) << st.message();
        EXPECT_NE(st.message().find(b.dir / "64db.bin"), std::string::npos) << st.message();
        // flashPatch fails the same way, without starting any run.
        EXPECT_EQ(b.ws.flashPatch(o).outcome, FlashOutcome::Failed);
        EXPECT_TRUE(b.flasher.inits.empty());
    }
    FlashBench b;
    writeBytes(b.dir / "64db.bin", testing::pattern(kSector, 13));
    EXPECT_TRUE(b.ws.checkPatchFile(b.options()));
}

#ifdef SUITE_FIRMWARE_DIR
// The generated sector images already hold the stock tables: an untouched
// catalogue flashes them unchanged, and a replaced slot changes only its record.
TEST(StandInSectorImages, StockCatalogueLeavesThemUnchanged) {
    for (int index = 0; index < stock::kFirmwareCount; ++index) {
        const stock::FirmwareProfile& fw = *stock::profile(index);
        const std::string dir = SUITE_FIRMWARE_DIR;
        const Bytes slotSector = readBytes(dir + "/" + fw.slotTableFile);
        const Bytes nameSector = readBytes(dir + "/" + fw.nameTableFile);
        // GTEST_SKIP ends the whole test, so once one firmware's images are missing, the later
        // firmwares are not checked either.
        if (slotSector.empty() || nameSector.empty()) GTEST_SKIP() << "no stand-in sector images in " << dir;
        SCOPED_TRACE(fw.version);
        Bench b;
        // SIMPHONE set to 1 is what lets marked images through, as the next test shows.
        b.cfgIni.write("CONFIG", "SIMPHONE", "1");
        writeBytes(b.dir / fw.slotTableFile, slotSector);
        writeBytes(b.dir / fw.nameTableFile, nameSector);
        b.ws.startup();
        Options o;
        o.firmware = index;
        ASSERT_EQ(b.ws.flash(o).outcome, FlashOutcome::Flashed);
        // Flash! must leave the owner's images byte for byte as they were read.
        EXPECT_TRUE(readBytes(b.dir / fw.slotTableFile) == slotSector);
        EXPECT_TRUE(readBytes(b.dir / fw.nameTableFile) == nameSector);
    }
}
#endif

// Stand-in firmware files reach the phone only where cfg.ini says the program
// drives the simulated phone; elsewhere the operation stops before anything
// is written or flashed, and says which file and why.
TEST(StandInMark, RefusedUnlessTheProgramDrivesTheSimulatedPhone) {
    // Builds a pattern sector with the mark copied in at kStandInMarkOffset; it is used for the
    // patch file.
    auto marked = [](std::uint32_t seed) {
        Bytes b = testing::pattern(kSector, seed);
        std::copy(stock::kStandInMark.begin(), stock::kStandInMark.end(), b.begin() + stock::kStandInMarkOffset);
        return b;
    };
    struct Case {
        const char* what;
        bool markSlots, markNames, markPatch;
        bool notUpdateNames;
        const char* simphone;  // nullptr: no such key
        bool patch;            // the large-melody patch instead of "Flash!"
        const char* refused;   // the file named in the refusal; nullptr: flashed
    } cases[] = {
        {"slot table file", true, false, false, false, nullptr, false, "mtdb.bin"},
        {"name table file", false, true, false, false, "0", false, "ntdb.bin"},
        {"unflashed name table file", false, true, false, true, nullptr, false, nullptr},
        {"patch file", false, false, true, false, nullptr, true, "64db.bin"},
        {"genuine files", false, false, false, false, nullptr, false, nullptr},
        {"simulated phone", true, true, false, false, "1", false, nullptr},
        {"simulated phone, patch", false, false, true, false, "1", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FlashBench b;
        // Only "1" lets marked files through. The "0" case is refused just like a missing key.
        if (c.simphone) b.cfgIni.write("CONFIG", "SIMPHONE", c.simphone);
        auto mark = [](Bytes sector) {
            std::copy(stock::kStandInMark.begin(), stock::kStandInMark.end(), sector.begin() + stock::kStandInMarkOffset);
            return sector;
        };
        // The marked sector also replaces the bench's copy, so the later checks compare with what
        // is really on disk.
        if (c.markSlots) writeBytes(b.dir / "mtdb.bin", b.slotSector = mark(b.slotSector));
        if (c.markNames) writeBytes(b.dir / "ntdb.bin", b.nameSector = mark(b.nameSector));
        writeBytes(b.dir / "64db.bin", c.markPatch ? marked(13) : testing::pattern(kSector, 13));
        // Names that are not flashed stay the phone's (stock) ones: no question.
        if (!c.notUpdateNames) b.ws.catalogue().at(1).customName = "Ab";
        Options o = b.options();
        o.notUpdateNames = c.notUpdateNames;
        const FlashResult r = c.patch ? b.ws.flashPatch(o) : b.ws.flash(o);
        // Cases with no refused file must flash, including a marked name table that is not
        // flashed.
        if (!c.refused) {
            EXPECT_EQ(r.outcome, FlashOutcome::Flashed);
            EXPECT_TRUE(b.view.errors.empty());
            EXPECT_FALSE(b.flasher.files.empty());
            continue;
        }
        EXPECT_EQ(r.outcome, FlashOutcome::Failed);
        EXPECT_TRUE(b.flasher.inits.empty());
        EXPECT_TRUE(b.flasher.files.empty());
        ASSERT_EQ(b.view.errors.size(), 1u);
        // The single error gives the marked file's full path and mentions the simulated phone, and
        // it is also the returned status message.
        EXPECT_NE(b.view.errors[0].find(b.dir / c.refused), std::string::npos) << b.view.errors[0];
        EXPECT_NE(b.view.errors[0].find("simulated phone"), std::string::npos) << b.view.errors[0];
        EXPECT_EQ(r.status.message(), b.view.errors[0]);
        // Nothing was written beside the program.
        EXPECT_FALSE(b.fs.fileExists(b.dir / "melodies.bin"));
        EXPECT_TRUE(readBytes(b.dir / "mtdb.bin") == b.slotSector);
        EXPECT_TRUE(readBytes(b.dir / "ntdb.bin") == b.nameSector);
        // The patch path never disables Flash!, so the re-enable check applies only to Flash!
        // cases.
        if (!c.patch) {
            EXPECT_EQ(b.view.flashEnabled.back(), true);
        }
    }
}

}  // namespace
}  // namespace melodies
