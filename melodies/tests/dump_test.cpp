// Extraction of the stock melodies from firmware dumps: synthetic dumps
// built here, and the generated stand-in dumps when the firmware data exists.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/test_support.hpp"

namespace melodies {
namespace {

using testing::Bench;
using testing::Bytes;
using testing::readBytes;
using testing::writeBytes;

// The stock melodies of a synthetic dump: each starts with "MMMD"; every
// fifth ends in "M", so the next signature reads "MMMMD".
Bytes syntheticMelody(int slot) {
    // A pattern seeded by the slot, four bytes shorter than the stock length, then "MMMD" in
    // front: each melody has exactly its stock length and differs from the others, so a file
    // written for the wrong slot is caught.
    Bytes b = testing::pattern(stock::stockLength(slot) - 4, static_cast<std::uint32_t>(slot));
    b.insert(b.begin(), {'M', 'M', 'M', 'D'});
    if (slot % 5 == 0) b.back() = 'M';
    return b;
}

// A dump of the flash up to `length` bytes: version text, stock region.
Bytes syntheticDump(const stock::FirmwareProfile& fw, const char* version, std::size_t length) {
    // Filler seeded 99 fills the whole dump. The 9-byte version text is copied only for a profile
    // with a version offset and a non-null version; nullptr leaves the dump without one. Melodies
    // go in region order, and the length checks cut a short dump in the middle of a melody.
    Bytes dump = testing::pattern(length, 99);
    const std::size_t region = fw.regionStart - stock::kFlashBase;
    if (fw.versionDumpOffset && version)
        std::copy(version, version + 9, dump.begin() + fw.versionDumpOffset);
    std::size_t at = region;
    for (int k = 0; k < stock::kSlotCount && at < length; ++k) {
        const Bytes m = syntheticMelody(stock::slotAtRegionPosition(k));
        for (std::size_t i = 0; i < m.size() && at < length; ++i) dump[at++] = m[i];
    }
    return dump;
}

// Region offset plus region length plus 4096 bytes of filler after it, so the whole region lies
// inside the dump.
std::size_t fullLength(const stock::FirmwareProfile& fw) {
    return fw.regionStart - stock::kFlashBase + stock::kStockRegionLength + 4096;
}

TEST(Scanner, SignatureRule) {
    struct Case {
        const char* bytes;
        std::vector<std::uint64_t> starts;
    };
    const Case cases[] = {
        {"MMMD", {0}},
        {"xMMMD", {1}},
        {"MMMMD", {1}},          // a melody ending in "M", then "MMMD"
        {"MMMxD", {1}},          // any fourth byte, then "D"
        {"MMMMMD", {}},          // five bytes fail together, then "D" alone
        {"MMxMMMD", {3}},
        {"MMMDMMMD", {0, 4}},
        {"MMMMxMMMD", {5}},
        {"MMDMMMMD", {4}},
    };
    // Each case is fed once whole and once a byte at a time, so a signature split across feed
    // calls must give the same count and the same offsets.
    for (const Case& c : cases) {
        const std::string s = c.bytes;
        SignatureScanner whole, bytewise;
        whole.feed(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
        for (char ch : s) bytewise.feed(reinterpret_cast<const std::uint8_t*>(&ch), 1);
        // The count is asserted before start(i) is read, so a wrong count cannot index past the
        // found starts.
        ASSERT_EQ(whole.found(), static_cast<int>(c.starts.size())) << s;
        ASSERT_EQ(bytewise.found(), whole.found()) << s;
        for (std::size_t i = 0; i < c.starts.size(); ++i) {
            EXPECT_EQ(whole.start(static_cast<int>(i)), c.starts[i]) << s;
            EXPECT_EQ(bytewise.start(static_cast<int>(i)), c.starts[i]) << s;
        }
    }
}

// The parameter is a firmware profile index.
class ExtractTest : public ::testing::TestWithParam<int> {};

// The extracted folder against the region the dump holds.
void expectExtracted(const std::string& folder, const Bytes& dump, const stock::FirmwareProfile& fw) {
    const std::size_t region = fw.regionStart - stock::kFlashBase;
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
    EXPECT_EQ(files, 114u);
    std::size_t at = region;
    for (int k = 0; k < stock::kSlotCount; ++k) {
        const int slot = stock::slotAtRegionPosition(k);
        const Bytes got = readBytes(folder + "/" + stock::defaultName(slot) + ".mmf");
        ASSERT_EQ(got.size(), stock::stockLength(slot)) << stock::defaultName(slot);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), dump.begin() + static_cast<std::ptrdiff_t>(at)))
            << stock::defaultName(slot);
        at += got.size();
    }
    // JavaOpening is the last 1261 bytes of the region, Alarm the 53rd melody.
    const Bytes java = readBytes(folder + "/JavaOpening.mmf");
    ASSERT_EQ(java.size(), 1261u);
    EXPECT_TRUE(std::equal(java.begin(), java.end(), dump.begin() + static_cast<std::ptrdiff_t>(region + 578578 - 1261)));
    std::size_t alarm = region;
    // Alarm's offset is the region start plus the stock lengths of slots 1 to 52.
    for (int slot = 1; slot <= 52; ++slot) alarm += stock::stockLength(slot);
    const Bytes a = readBytes(folder + "/Alarm.mmf");
    EXPECT_TRUE(std::equal(a.begin(), a.end(), dump.begin() + static_cast<std::ptrdiff_t>(alarm)));
}

TEST_P(ExtractTest, SyntheticDump) {
    const stock::FirmwareProfile& fw = *stock::profile(GetParam());
    Bench b;
    const Bytes dump = syntheticDump(fw, fw.version, fullLength(fw));
    writeBytes(b.dir / "dump.bin", dump);
    EXPECT_EQ(b.ws.extract(b.dir / "dump.bin", fw.index), ExtractOutcome::Extracted);
    expectExtracted(b.dir / "FWMEL", dump, fw);
    EXPECT_TRUE(b.view.errors.empty());
    // The user is told what was extracted, and where.
    ASSERT_EQ(b.view.messages.size(), 1u);
    EXPECT_NE(b.view.messages[0].find(std::string("114 stock melodies of firmware ") + fw.version),
              std::string::npos) << b.view.messages[0];
    EXPECT_NE(b.view.messages[0].find(b.ws.melodiesFolder()), std::string::npos);
    EXPECT_EQ(b.ws.stockMelodyPath(3), b.dir / "FWMEL/Jesu Joy of Man's Desiring.mmf");

    // The bar moved forward, reached 99 and was reset and hidden; the window was pumped.
    const auto& p = b.view.progress;
    // At least 10 updates, rising until the final reset, 99 just before the closing 0 and never
    // above it; the bar is shown once and hidden once, and the window is pumped at least 10 times.
    ASSERT_GE(p.size(), 10u);
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end() - 1));
    EXPECT_EQ(p[p.size() - 2], 99);
    EXPECT_EQ(p.back(), 0);
    EXPECT_EQ(*std::max_element(p.begin(), p.end()), 99);
    EXPECT_EQ(b.view.progressShown, (std::vector<bool>{true, false}));
    EXPECT_GE(b.view.pumps, 10);

    // Again over an existing folder: files replaced, progress from 0 again.
    writeBytes(b.dir / "FWMEL/Arabesque.mmf", Bytes(5, 0));
    b.view.progress.clear();
    EXPECT_EQ(b.ws.extract(b.dir / "dump.bin", fw.index), ExtractOutcome::Extracted);
    EXPECT_EQ(readBytes(b.dir / "FWMEL/Arabesque.mmf").size(), 15410u);
    EXPECT_EQ(b.view.progress.front(), 0);
}

// Each instance is named by its firmware's version text.
INSTANTIATE_TEST_SUITE_P(Firmware, ExtractTest, ::testing::Values(1, 2),
                         [](const auto& info) { return std::string(stock::profile(info.param)->version); });

TEST(Extract, UnrecognisedDumpsCreateNothingAndSaySo) {
    const stock::FirmwareProfile& b2 = *stock::profile(1);
    const stock::FirmwareProfile& d1 = *stock::profile(2);
    struct Case {
        const char* what;
        Bytes dump;
    };
    // The A2 text goes to an offset of its own with no B2 text in place; "swapped" puts D1's text
    // at B2's offset and must still be refused rather than taken for D1; the short dump ends 8
    // bytes after the A2 offset, one byte short of a 9-byte text.
    Bytes a2 = syntheticDump(b2, nullptr, fullLength(b2));
    const char* a2text = "C100XEDA2";
    std::copy(a2text, a2text + 9, a2.begin() + 3734110);
    Bytes swapped = syntheticDump(b2, nullptr, fullLength(b2));
    std::copy(d1.version, d1.version + 9, swapped.begin() + b2.versionDumpOffset);  // D1 text at the B2 place
    Bytes shortDump = syntheticDump(b2, b2.version, fullLength(b2));
    shortDump.resize(3734110 + 8);
    const Case cases[] = {
        {"C100XEDA2", a2},
        {"unknown", syntheticDump(b2, nullptr, fullLength(b2))},
        {"swapped", swapped},
        {"ends inside the version text", shortDump},
        {"empty", Bytes{}},
    };
    // Each case asks for profile 1 and must show one error naming the dump, no message, no folder,
    // and the bar shown then hidden.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        writeBytes(b.dir / "dump.bin", c.dump);
        EXPECT_EQ(b.ws.extract(b.dir / "dump.bin", 1), ExtractOutcome::NotRecognised);
        EXPECT_FALSE(std::filesystem::exists(b.dir / "FWMEL"));
        ASSERT_EQ(b.view.errors.size(), 1u);
        EXPECT_NE(b.view.errors[0].find("Nothing was extracted"), std::string::npos);
        EXPECT_NE(b.view.errors[0].find("dump.bin"), std::string::npos);
        EXPECT_TRUE(b.view.messages.empty());
        EXPECT_EQ(b.view.progressShown, (std::vector<bool>{true, false}));
    }
}

TEST(Extract, FailuresAreShownAndLeaveNoFolderBehind) {
    const stock::FirmwareProfile& fw = *stock::profile(1);
    {
        SCOPED_TRACE("dump ends before the 114th signature");
        Bench b;
        // The cut falls 100 bytes before JavaOpening, the last melody, so its signature is never
        // seen and only 113 are found.
        const std::size_t cut = fw.regionStart - stock::kFlashBase + 578578 - 1261 - 100;
        writeBytes(b.dir / "dump.bin", syntheticDump(fw, fw.version, cut));
        EXPECT_EQ(b.ws.extract(b.dir / "dump.bin", fw.index), ExtractOutcome::Failed);
        ASSERT_EQ(b.view.errors.size(), 1u);
        EXPECT_NE(b.view.errors[0].find("113 of the 114"), std::string::npos) << b.view.errors[0];
        EXPECT_FALSE(std::filesystem::exists(b.dir / "FWMEL"));
        EXPECT_EQ(b.view.progressShown, (std::vector<bool>{true, false}));
    }
    {
        SCOPED_TRACE("dump cannot be opened");
        Bench b;
        EXPECT_EQ(b.ws.extract(b.dir / "none.bin", fw.index), ExtractOutcome::Failed);
        ASSERT_EQ(b.view.errors.size(), 1u);
        EXPECT_NE(b.view.errors[0].find("none.bin"), std::string::npos);
    }
    {
        SCOPED_TRACE("the folder cannot be made");
        Bench b;
        writeBytes(b.dir / "dump.bin", syntheticDump(fw, fw.version, fullLength(fw)));
        // A plain file named FWMEL blocks creating the folder, so the run fails with one error.
        writeBytes(b.dir / "FWMEL", Bytes{1});  // a file in the folder's place
        EXPECT_EQ(b.ws.extract(b.dir / "dump.bin", fw.index), ExtractOutcome::Failed);
        EXPECT_EQ(b.view.errors.size(), 1u);
    }
}

// A dump of another firmware than the chosen one is refused, and the
// message names both; nothing is written. The chosen firmware is the
// settings window's, or cfg.ini's when none is given.
TEST(Extract, DumpOfAnotherFirmwareIsRefused) {
    const stock::FirmwareProfile& d1 = *stock::profile(2);
    // Both choices are refused. The progress bar is never shown, so the firmware check comes
    // before any extraction step.
    for (int chosen : {0, 1}) {
        SCOPED_TRACE(chosen);
        Bench b;
        writeBytes(b.dir / "dump.bin", syntheticDump(d1, d1.version, fullLength(d1)));
        EXPECT_EQ(b.ws.extract(b.dir / "dump.bin", chosen), ExtractOutcome::OtherFirmware);
        ASSERT_EQ(b.view.errors.size(), 1u);
        EXPECT_NE(b.view.errors[0].find("is a dump of firmware C100XEDD1, but the firmware chosen in Tools > "
                                        "Settings is " + std::string(stock::profile(chosen)->version)),
                  std::string::npos) << b.view.errors[0];
        EXPECT_FALSE(std::filesystem::exists(b.dir / "FWMEL"));
        EXPECT_TRUE(b.view.progressShown.empty());
    }
    Bench b;
    writeBytes(b.dir / "dump.bin", syntheticDump(d1, d1.version, fullLength(d1)));
    // With no firmware argument the choice comes from FW in cfg.ini: 1 is refused for this D1
    // dump, 2 extracts it.
    ASSERT_TRUE(b.cfgIni.write("CONFIG", "FW", "1"));
    EXPECT_EQ(b.ws.extract(b.dir / "dump.bin"), ExtractOutcome::OtherFirmware);
    ASSERT_TRUE(b.cfgIni.write("CONFIG", "FW", "2"));
    EXPECT_EQ(b.ws.extract(b.dir / "dump.bin"), ExtractOutcome::Extracted);
}

TEST(Extract, ASecondRequestWhileOneRunsIsIgnored) {
    const stock::FirmwareProfile& fw = *stock::profile(2);
    Bench b;
    writeBytes(b.dir / "dump.bin", syntheticDump(fw, fw.version, fullLength(fw)));
    std::vector<ExtractOutcome> nested;
    // Every pump during the run calls extract again, up to three times; each nested call must
    // return Busy without disturbing the outer run.
    b.view.onPump = [&] {
        if (nested.size() < 3) nested.push_back(b.ws.extract(b.dir / "dump.bin", fw.index));
    };
    EXPECT_EQ(b.ws.extract(b.dir / "dump.bin", fw.index), ExtractOutcome::Extracted);
    EXPECT_EQ(nested, std::vector<ExtractOutcome>(3, ExtractOutcome::Busy));
    EXPECT_FALSE(b.ws.extracting());
    // The bar was shown and hidden once, so the refused calls never touched it.
    EXPECT_EQ(b.view.progressShown, (std::vector<bool>{true, false}));
}

#ifdef SUITE_FIRMWARE_DIR
// The generated stand-in dumps of the simulated phone.
TEST(StandInDumps, ExtractAsTheStockTablesSay) {
    const std::string dir = SUITE_FIRMWARE_DIR;
    bool any = false;
    // Each profile's dump is checked only when its file is present in the directory.
    for (int index : {1, 2}) {
        const stock::FirmwareProfile& fw = *stock::profile(index);
        const std::string path = dir + "/dump-" + fw.version + ".bin";
        if (!std::filesystem::exists(path)) continue;
        any = true;
        SCOPED_TRACE(path);
        Bench b;
        const Bytes dump = readBytes(path);
        EXPECT_EQ(b.ws.extract(path, fw.index), ExtractOutcome::Extracted);
        expectExtracted(b.dir / "FWMEL", dump, fw);
        EXPECT_EQ(b.view.progress[b.view.progress.size() - 2], 99);
    }
    const std::string a2 = dir + "/dump-C100XEDA2.bin";
    if (std::filesystem::exists(a2)) {
        Bench b;
        // The A2 dump is refused as unrecognised even with choice 0, and nothing is created.
        EXPECT_EQ(b.ws.extract(a2, 0), ExtractOutcome::NotRecognised);
        EXPECT_FALSE(std::filesystem::exists(b.dir / "FWMEL"));
    }
    // The skip depends only on the profile dumps; finding just the A2 dump still skips.
    if (!any) GTEST_SKIP() << "no stand-in dumps in " << dir;
}
#endif

}  // namespace
}  // namespace melodies
