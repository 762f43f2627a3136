// What "Flash!" and the large-melody patch check before anything reaches the
// phone, one case of the walkthrough each: the phone is the one the sector
// images come from, every melody file again as at the drop, one budget for
// names and melodies, and names that stay where the phone looks for them.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "testing/test_support.hpp"

namespace melodies {
namespace {

using testing::Bench;
using testing::Bytes;
using testing::readBytes;
using testing::writeBytes;

// A program folder with the firmware's sector images (the stock tables where
// the firmware keeps them, a pattern around them).
struct PreflightBench : Bench {
    const stock::FirmwareProfile& fw;
    Bytes slotSector = testing::pattern(stock::kSectorImageSize, 21);
    Bytes nameSector = testing::pattern(stock::kSectorImageSize, 22);

    explicit PreflightBench(int firmware = 1) : fw(*stock::profile(firmware)) {
        const Bytes slots = stock::slotTableBytes(fw), names = stock::nameTableBytes(fw);
        std::copy(slots.begin(), slots.end(), slotSector.begin() + fw.slotTableOffset);
        std::copy(names.begin(), names.end(), nameSector.begin() + fw.nameTableOffset);
        std::copy(names.begin(), names.end(), nameSector.begin() + fw.secondNameTableOffset);
        writeBytes(dir / fw.slotTableFile, slotSector);
        writeBytes(dir / fw.nameTableFile, nameSector);
        ws.startup();
    }
    Options options(bool notUpdateNames = false) const {
        Options o;
        o.firmware = fw.index;
        o.notUpdateNames = notUpdateNames;
        return o;
    }
    const std::string& lastError() const { return view.errors.back(); }
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The probes cover the version text where its place is known, and each
// sector whole except the table records that "Flash!" rewrites.
TEST(PhoneProbes, VersionTextAndTheSectorsOutsideTheTables) {
    for (int index = 0; index < stock::kFirmwareCount; ++index) {
        const stock::FirmwareProfile& fw = *stock::profile(index);
        SCOPED_TRACE(fw.version);
        const Bytes slot = testing::pattern(stock::kSectorImageSize, 1), name = testing::pattern(stock::kSectorImageSize, 2);
        const std::vector<PhoneProbe> probes = phoneProbes(fw, slot, name);
        std::vector<int> covered[2] = {std::vector<int>(stock::kSectorImageSize), std::vector<int>(stock::kSectorImageSize)};
        int versions = 0;
        for (const PhoneProbe& p : probes) {
            if (p.kind == PhoneProbe::Kind::VersionText) {
                ++versions;
                EXPECT_EQ(p.address, stock::kFlashBase + fw.versionDumpOffset);
                EXPECT_EQ(std::string(p.bytes.begin(), p.bytes.end()), fw.version);
                continue;
            }
            const bool isSlot = p.kind == PhoneProbe::Kind::SlotSector;
            const std::uint32_t sector = isSlot ? stock::kSlotTableSector : stock::kNameTableSector;
            const Bytes& image = isSlot ? slot : name;
            const std::uint32_t at = p.address - sector;
            ASSERT_LE(at + p.bytes.size(), image.size());
            EXPECT_TRUE(std::equal(p.bytes.begin(), p.bytes.end(), image.begin() + at));
            for (std::size_t i = 0; i < p.bytes.size(); ++i) ++covered[isSlot ? 0 : 1][at + i];
        }
        EXPECT_EQ(versions, fw.versionDumpOffset ? 1 : 0);  // C100XEDA2's has no known place
        for (std::uint32_t i = 0; i < stock::kSectorImageSize; ++i) {
            const bool slotTable = i >= fw.slotTableOffset && i < fw.slotTableOffset + stock::kSlotTableBytes;
            const bool nameTable = (i >= fw.nameTableOffset && i < fw.nameTableOffset + stock::kNameTableBytes) ||
                                   (i >= fw.secondNameTableOffset &&
                                    i < fw.secondNameTableOffset + stock::kNameTableBytes);
            ASSERT_EQ(covered[0][i], slotTable ? 0 : 1) << "slot sector byte " << i;
            ASSERT_EQ(covered[1][i], nameTable ? 0 : 1) << "name sector byte " << i;
        }
    }
}

// Each case of the walkthrough: what the owner did, how the questions are
// answered, and what must follow: the words of the message, whether a
// flashing run starts, and whether files are handed over.
struct PreflightCase {
    const char* what;
    std::function<void(PreflightBench&)> arrange;
    bool answer;                   // to any question
    FlashOutcome outcome;
    const char* says;              // in the error or the question; empty: nothing shown
    bool runStarts;                // initFlash called
    int filesHandedOver;
};

const PreflightCase kCases[] = {
    {"why 1: the phone runs another firmware than chosen (its ranges differ)",
     [](PreflightBench& b) { b.flasher.checkWith = [](const std::string&, const std::string& a) { return a != "0x16D0000"; }; },
     false, FlashOutcome::NotThisPhone, "The phone's slot table sector differs from mtdb.bin beside the program at 0x16D0000",
     true, 0},
    {"why 1: the version text is not the chosen firmware's",
     [](PreflightBench& b) { b.flasher.checkAnswer = false; },
     false, FlashOutcome::NotThisPhone, "The phone does not run firmware C100XEDB2", true, 0},
    {"why 1: the sector images hold another firmware's tables",
     [](PreflightBench& b) {
         const stock::FirmwareProfile& d1 = *stock::profile(2);
         const Bytes slots = stock::slotTableBytes(d1);
         Bytes s = b.slotSector;
         std::fill_n(s.begin() + b.fw.slotTableOffset, stock::kSlotTableBytes, 0xFF);
         std::copy(slots.begin(), slots.end(), s.begin() + d1.slotTableOffset);
         writeBytes(b.dir / b.fw.slotTableFile, s);
     },
     false, FlashOutcome::Failed, "do not hold the tables of firmware C100XEDB2 where that firmware keeps them: slot 1's",
     false, 0},
    {"why 2: a melody overwritten with text after the drop",
     [](PreflightBench& b) {
         ASSERT_EQ(b.ws.drop(12, b.melody("midi.mmf", 3000), false).outcome, DropOutcome::Accepted);
         writeBytes(b.dir / "midi.mmf", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
     },
     false, FlashOutcome::Failed, "the melody of slot 12 (Indy), \"", false, 0},
    {"why 3: a melody whose chunks were garbled after the drop",
     [](PreflightBench& b) {
         const std::string path = b.melody("t.mmf", 3000);
         ASSERT_EQ(b.ws.drop(54, path, false).outcome, DropOutcome::Accepted);
         Bytes m = readBytes(path);
         std::fill(m.begin() + 8, m.end(), 0x7F);
         writeBytes(path, m);
     },
     false, FlashOutcome::Failed, "changed since it was put there: it is no longer a SMAF melody", false, 0},
    {"why 5: a vanished file, the owner stops",
     [](PreflightBench& b) {
         ASSERT_EQ(b.ws.drop(5, b.melody("Spring.mmf", 3000), true).outcome, DropOutcome::Accepted);
         std::filesystem::remove(b.dir / "Spring.mmf");
     },
     false, FlashOutcome::Cancelled, "slot 5 (Sound of Spring): \"", false, 0},
    {"why 5: a vanished file, the owner goes on",
     [](PreflightBench& b) {
         ASSERT_EQ(b.ws.drop(5, b.melody("Spring.mmf", 3000), true).outcome, DropOutcome::Accepted);
         std::filesystem::remove(b.dir / "Spring.mmf");
     },
     true, FlashOutcome::Flashed, "the phone still gets the name \"Spring\"", true, 3},
    {"why 4: names not updated, and a name changed since the last flash; the owner stops",
     [](PreflightBench& b) {
         b.ws.rename(1, "Garbage");
         b.ws.rename(2, "Test64k");
         ASSERT_EQ(b.ws.flash(b.options()).outcome, FlashOutcome::Flashed);  // records the names
         b.flasher = RecordingFlasher{};
         b.ws.rename(1, "Rubbish!!");  // longer: slot 2's name moves
     },
     false, FlashOutcome::Cancelled, "slot 2 (Harp Concerto): the phone looks for its name at", false, 0},
    {"why 4: names not updated, the image base moves; the owner flashes the names",
     [](PreflightBench& b) {
         b.ws.rename(1, "Garbage");
         ASSERT_EQ(b.ws.flash(b.options()).outcome, FlashOutcome::Flashed);
         b.flasher = RecordingFlasher{};
         ASSERT_EQ(b.ws.drop(60, b.melody("big.mmf", 70000), false).outcome, DropOutcome::Accepted);
     },
     true, FlashOutcome::Flashed, "slot 1 (Arabesque): the phone looks for its name at 0x17F0000", true, 3},
    {"why 4: names not updated and nothing moved: no question, names left alone",
     [](PreflightBench& b) {
         b.ws.rename(1, "Garbage");
         ASSERT_EQ(b.ws.flash(b.options()).outcome, FlashOutcome::Flashed);
         b.flasher = RecordingFlasher{};
     },
     false, FlashOutcome::Flashed, "", true, 2},
    {"why 4: names not updated, but the phone's names were flashed from elsewhere",
     [](PreflightBench& b) {
         ASSERT_EQ(b.ws.drop(54, b.melody("t.mmf", 3000), false).outcome, DropOutcome::Accepted);
         b.flasher.checkWith = [](const std::string&, const std::string& a) { return a != "0x13F894C"; };
     },
     false, FlashOutcome::NotThisPhone, "\"Not update names\" is checked, but the phone's name table at 0x13F894C",
     true, 0},
    {"why 4: names not updated, never flashed from here, custom names now",
     [](PreflightBench& b) { b.ws.rename(3, "Mine"); },
     false, FlashOutcome::Cancelled, "ntdb.last is missing", false, 0},
};

class PreflightTest : public ::testing::TestWithParam<PreflightCase> {};

TEST_P(PreflightTest, SaysWhatDiffersAndWritesOnlyWhatIsMeant) {
    const PreflightCase& c = GetParam();
    PreflightBench b;
    c.arrange(b);
    if (::testing::Test::HasFatalFailure()) return;
    b.view.errors.clear();
    b.view.questions.clear();
    b.view.answer = c.answer;
    const bool notUpdateNames = std::string(c.what).find("names not updated") != std::string::npos;
    const FlashResult r = b.ws.flash(b.options(notUpdateNames));
    EXPECT_EQ(r.outcome, c.outcome) << r.status.message();
    std::string shown;
    for (const auto& e : b.view.errors) shown += e + "\n";
    for (const auto& q : b.view.questions) shown += q + "\n";
    if (std::string(c.says).empty())
        EXPECT_EQ(shown, "");
    else
        EXPECT_TRUE(has(shown, c.says)) << shown;
    EXPECT_EQ(b.flasher.inits.size(), c.runStarts ? 1u : 0u);
    EXPECT_EQ(static_cast<int>(b.flasher.files.size()), c.filesHandedOver);
    if (c.runStarts) {
        EXPECT_FALSE(b.flasher.checks.empty());  // the phone is checked in every run
    }
    if (c.filesHandedOver) {
        EXPECT_EQ(r.run.fileCount, c.filesHandedOver);
    }
    EXPECT_EQ(b.view.flashEnabled.back(), true);
}

INSTANTIATE_TEST_SUITE_P(Walkthrough, PreflightTest, ::testing::ValuesIn(kCases));

// The probe files hold exactly the bytes the flasher compares, at the
// addresses given; the checks come before any file.
TEST(Preflight, ProbeFilesHoldTheRangesOfTheSectorImages) {
    PreflightBench b;
    ASSERT_EQ(b.ws.flash(b.options()).outcome, FlashOutcome::Flashed);
    ASSERT_EQ(b.flasher.checks.size(), 6u);  // version text, 2 slot sector spans, 3 name sector spans
    EXPECT_EQ(b.flasher.checks[0].second, "0x138FA5E");
    EXPECT_EQ(readBytes(b.flasher.checks[0].first), Bytes({'C', '1', '0', '0', 'X', 'E', 'D', 'B', '2'}));
    EXPECT_EQ(b.flasher.checks[1].second, "0x16D0000");
    EXPECT_EQ(readBytes(b.flasher.checks[1].first), Bytes(b.slotSector.begin(), b.slotSector.begin() + b.fw.slotTableOffset));
    EXPECT_EQ(b.flasher.checks[2].second, addressText(stock::kSlotTableSector + b.fw.slotTableOffset + 912));
    EXPECT_EQ(b.flasher.checks[3].second, "0x13F0000");
}

// The large-melody patch checks the phone the same way, and needs the
// sector images to do it.
TEST(Preflight, PatchChecksThePhoneFirst) {
    {
        PreflightBench b;
        writeBytes(b.dir / b.fw.patchFile, Bytes(100, 1));
        b.flasher.checkAnswer = false;
        const FlashResult r = b.ws.flashPatch(b.options());
        EXPECT_EQ(r.outcome, FlashOutcome::NotThisPhone);
        EXPECT_TRUE(b.flasher.files.empty());
        EXPECT_TRUE(has(b.lastError(), "The phone does not run firmware C100XEDB2")) << b.lastError();
    }
    {
        PreflightBench b;
        writeBytes(b.dir / b.fw.patchFile, Bytes(100, 1));
        std::filesystem::remove(b.dir / b.fw.nameTableFile);
        const FlashResult r = b.ws.flashPatch(b.options());
        EXPECT_EQ(r.outcome, FlashOutcome::Failed);
        EXPECT_TRUE(b.flasher.inits.empty());
        EXPECT_TRUE(has(b.lastError(), "ntdb.bin\" is missing")) << b.lastError();
    }
    {
        PreflightBench b(0);  // C100XEDA2: no version text, the sectors alone
        writeBytes(b.dir / b.fw.patchFile, Bytes(100, 1));
        const FlashResult r = b.ws.flashPatch(b.options());
        EXPECT_EQ(r.outcome, FlashOutcome::Flashed);
        EXPECT_EQ(b.flasher.checks.size(), 5u);
        EXPECT_EQ(b.flasher.files.size(), 1u);
    }
}

// One budget: a drop's name counts, a rename that would pass the budget is
// refused, and what the drops accepted always flashes.
// Java's blocks: the first image of a folder, and any image that reaches
// further down than the last one the phone confirmed, asks before anything
// is written; the question names the blocks and the backup that holds them.
struct JavaBench : PreflightBench {
    // A melody that takes `blocks` blocks of the melody area on slot 60.
    void melodyOf(int blocks, std::uint32_t seed = 7) {
        const std::size_t size = static_cast<std::size_t>(blocks) * stock::kMelodyBlock - 1000;
        ASSERT_EQ(ws.drop(60, melody("m" + std::to_string(seed) + ".mmf", size, seed), false).outcome,
                  DropOutcome::Accepted);
    }
    // A finished backup of the top `blocks` blocks in the program folder.
    void backup(const std::string& name, int blocks, const std::string& firmware = "C100XEDB2",
                bool finished = true) {
        const std::string folder = dir / name;
        fs.makeDirectory(folder);
        std::string manifest = "firmware: " + firmware + "\nport: COM1\nblocks: " + std::to_string(blocks) +
                               "\nstarted: 2026-12-13 21:05\n";
        for (int b = 1; b <= blocks; ++b) {
            char file[32];
            const std::uint32_t address = 0x1800000 - static_cast<std::uint32_t>(b) * stock::kMelodyBlock;
            std::snprintf(file, sizeof file, "flash-%07X.bin", address);
            writeBytes(folder + "/" + file, testing::pattern(stock::kMelodyBlock, static_cast<std::uint32_t>(b)));
            manifest += std::string("file: ") + file + " 0x" + std::string(file + 6, 7) + " 65536 0x0 0x0\n";
        }
        if (finished) manifest += "finished: 2026-12-13 21:40\n";
        writeBytes(folder + "/backup.txt", Bytes(manifest.begin(), manifest.end()));
    }
    FlashResult flash() { return ws.flash(options()); }
};

TEST(JavaBlocks, AskedForBlocksTheLastConfirmedFlashDidNotReach) {
    JavaBench b;
    b.melodyOf(3);
    b.view.javaAnswer = false;
    EXPECT_EQ(b.flash().outcome, FlashOutcome::Cancelled);
    ASSERT_EQ(b.view.javaQuestions.size(), 1u);
    const std::string& q = b.view.javaQuestions[0];
    EXPECT_TRUE(has(q, "erases 3 blocks of 64 KB (192 KB, 0x17D0000..0x17FFFFF)")) << q;
    EXPECT_TRUE(has(q, "no confirmed flash from this folder has reached yet")) << q;
    EXPECT_TRUE(has(q, "Java applications and their data kept there are lost")) << q;
    EXPECT_TRUE(has(q, "No backup in this program's folder holds these blocks yet")) << q;
    EXPECT_TRUE(has(q, "flashread backup /1 /blocks:3")) << q;
    EXPECT_TRUE(b.flasher.inits.empty()) << "no means nothing reaches the phone";
    EXPECT_TRUE(b.view.errors.empty());

    // Yes: flashed; the phone confirmed it, so the same reach asks no more.
    b.view.javaAnswer = true;
    EXPECT_EQ(b.flash().outcome, FlashOutcome::Flashed);
    EXPECT_EQ(b.cfgIni.read("CONFIG", "FLASHBLOCKS").value_or(""), "3");
    EXPECT_EQ(b.flash().outcome, FlashOutcome::Flashed);
    EXPECT_EQ(b.view.javaQuestions.size(), 2u);

    // Two blocks more: only those two are named, with the backup that has them.
    b.backup("backup-C100XEDB2-2026-12-13-2105", 5);
    b.backup("backup-C100XEDD1-2026-12-14-0900", 5, "C100XEDD1");  // another firmware's
    b.backup("backup-C100XEDB2-2026-12-14-1000", 2);                // newer, but too short
    b.backup("backup-C100XEDB2-2026-12-14-1100", 5, "C100XEDB2", false);  // broken off
    b.melodyOf(5, 8);
    EXPECT_EQ(b.flash().outcome, FlashOutcome::Flashed);
    ASSERT_EQ(b.view.javaQuestions.size(), 3u);
    const std::string& more = b.view.javaQuestions[2];
    EXPECT_TRUE(has(more, "erases 2 blocks of 64 KB (128 KB, 0x17B0000..0x17CFFFF)")) << more;
    EXPECT_TRUE(has(more, "did not reach (it took the top 192 KB)")) << more;
    EXPECT_TRUE(has(more, "Your backup backup-C100XEDB2-2026-12-13-2105 in this program's folder holds")) << more;
    EXPECT_EQ(b.cfgIni.read("CONFIG", "FLASHBLOCKS").value_or(""), "5");
}

TEST(JavaBlocks, UnconfirmedFlashesAndDontAskAgain) {
    JavaBench b;
    b.melodyOf(2);
    // A run the phone did not confirm keeps no record: the next one asks again.
    RunReport stopped;
    stopped.outcome = RunOutcome::NoAnswer;
    stopped.files = {FileState::Verified, FileState::Verified, FileState::Erased};
    b.flasher.outcomeAnswer = stopped;
    b.flash();
    EXPECT_FALSE(b.cfgIni.read("CONFIG", "FLASHBLOCKS"));
    b.flasher.outcomeAnswer.reset();
    b.view.dontAskAgain = true;  // ticked, with yes
    EXPECT_EQ(b.flash().outcome, FlashOutcome::Flashed);
    EXPECT_EQ(b.view.javaQuestions.size(), 2u);
    EXPECT_EQ(b.cfgIni.read("CONFIG", "JAVAASK").value_or(""), "0");
    b.melodyOf(4, 9);  // further down, but the owner said not to ask
    EXPECT_EQ(b.flash().outcome, FlashOutcome::Flashed);
    EXPECT_EQ(b.view.javaQuestions.size(), 2u);

    // "Don't ask again" with no is not kept; an image-less flash asks nothing.
    JavaBench c;
    c.melodyOf(1);
    c.view.javaAnswer = false;
    c.view.dontAskAgain = true;
    EXPECT_EQ(c.flash().outcome, FlashOutcome::Cancelled);
    EXPECT_FALSE(c.cfgIni.read("CONFIG", "JAVAASK"));
    c.ws.clearSlot(60);
    EXPECT_EQ(c.flash().outcome, FlashOutcome::Flashed);
    EXPECT_EQ(c.view.javaQuestions.size(), 1u);
}

TEST(Budget, NamesAndMelodiesShareOneRule) {
    PreflightBench b;
    const std::int64_t room = imageRoom(0);  // 1179647
    ASSERT_EQ(room, 18 * 65536 - 1);
    // "Big" names slot 1 on the Melodies tab: 4 bytes of names.
    const std::string big = b.melody("Big.mmf", static_cast<std::size_t>(room - 4 - 1));
    ASSERT_EQ(b.ws.drop(1, big, true).outcome, DropOutcome::Accepted);
    // One more byte of name is too much.
    const Status st = b.ws.rename(1, "Bigg2");
    EXPECT_FALSE(st);
    EXPECT_TRUE(has(st.message(), "The name \"Bigg2\" does not fit")) << st.message();
    EXPECT_EQ(b.ws.catalogue().at(1).customName, "Big");
    EXPECT_TRUE(b.ws.rename(1, "Bi2"));  // as long: fits
    EXPECT_TRUE(b.ws.rename(1, "Bigg"));  // one more: the last byte
    // Everything accepted flashes, within the lowest start.
    const FlashResult r = b.ws.flash(b.options());
    EXPECT_EQ(r.outcome, FlashOutcome::Flashed) << r.status.message();
    EXPECT_EQ(r.build.placement.addressText(), "0x16E0000");
    // A drop whose name would take the image past the budget is refused.
    PreflightBench c;
    const std::string edge = c.melody("Edge_Of_It.mmf", static_cast<std::size_t>(room - 3));
    const DropResult named = c.ws.drop(1, edge, true);  // "Edge Of It" needs 11 bytes
    EXPECT_EQ(named.outcome, DropOutcome::NoRoom);
    EXPECT_EQ(named.roomBytes, room - 11);
    EXPECT_EQ(c.ws.drop(60, edge, false).outcome, DropOutcome::Accepted);  // no name on that tab
}

// The space kept for Java is never written: JavaSize narrows the budget at
// the drop and at "Flash!" alike.
TEST(Budget, JavaSpaceIsKept) {
    PreflightBench b;
    ASSERT_TRUE(b.registry.writeInt32("JavaSize", 128 * 1024));
    b.ws.startup();
    const std::string m = b.melody("m.mmf", 16 * 65536 - 1);
    EXPECT_EQ(b.ws.drop(60, m, false).outcome, DropOutcome::Accepted);
    // Grown on disk past what Java leaves: refused at Flash!, before the run.
    writeBytes(m, testing::pattern(16 * 65536 + 100, 3));
    const FlashResult r = b.ws.flash(b.options());
    EXPECT_EQ(r.outcome, FlashOutcome::Failed);
    EXPECT_TRUE(b.flasher.inits.empty());
    EXPECT_TRUE(has(b.lastError(), "the melody of slot 60 (Sms4)")) << b.lastError();
}

// The preview's check is the drop's: the engine's parser, with its reason.
TEST(Preview, SaysWhyAMelodyCannotPlay) {
    Bench b;
    EXPECT_EQ(b.ws.previewProblem(b.melody("ok.mmf", 2000)), "");
    const std::string bad = b.melody("bad.mmf", 20);
    EXPECT_TRUE(has(b.ws.previewProblem(bad), "cannot be played: it is not a SMAF melody our engine can read"))
        << b.ws.previewProblem(bad);
    EXPECT_TRUE(has(b.ws.previewProblem(b.dir / "none.mmf"), "The melody cannot be played"));
}

}  // namespace
}  // namespace melodies
