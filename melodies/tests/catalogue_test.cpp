// The slot catalogue, its status line, mel.ini and cfg.ini, and the list's
// edits, through the workspace as the windows drive it.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "model/cp1251.hpp"
#include "model/utf8.hpp"
#include "model/settings.hpp"
#include "testing/test_support.hpp"

namespace melodies {
namespace {

using testing::Bench;
using testing::Bytes;
using testing::writeBytes;

struct StatusCase {
    const char* what;
    std::vector<std::int32_t> sizes;  // one existing replacement file per entry
    std::int32_t javaSize;
    const char* panel0;
    const char* panel1;
    const char* hint;  // nullptr: not set
    std::int32_t roundedKb;
};

class StatusLineTest : public ::testing::TestWithParam<StatusCase> {};

// A table case's name for the test's name: its `what`, letters and digits only.
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string n = info.param.what;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

TEST_P(StatusLineTest, FiguresAndTexts) {
    const StatusCase& c = GetParam();
    Bench b;
    b.registry.values["JavaSize"] = c.javaSize;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
        const std::string path = b.melody("m" + std::to_string(i) + ".mmf", 10);
        b.melIni.write("MEL", std::to_string(i + 1), path);
        b.melIni.write("MEL", "size" + std::to_string(i + 1), std::to_string(c.sizes[i]));
    }
    b.ws.startup();
    EXPECT_EQ(b.view.panels[0], c.panel0);
    EXPECT_EQ(b.view.panels[1], c.panel1);
    if (c.hint) {
        EXPECT_EQ(b.view.hint, c.hint);
        EXPECT_EQ(b.view.panels[2], "");
    } else {
        EXPECT_EQ(b.view.hintSets, 0);
        // Beside the figures of an empty list, words on what they mean.
        EXPECT_EQ(b.view.panels[2], "No melodies of your own yet: drag some onto the slots.");
    }
    EXPECT_EQ(b.ws.roundedKb(), c.roundedKb);
    EXPECT_TRUE(b.ws.firstTab());
}

INSTANTIATE_TEST_SUITE_P(
    Examples, StatusLineTest,
    ::testing::Values(
        StatusCase{"nothing", {}, 0, "Melodies size: 0 KB [-64 KB]", "JAVA: 1152 KB", nullptr, 0},
        StatusCase{"one byte", {1}, 0, "Melodies size: 64 KB [0 KB]", "JAVA: 1088 KB", "Flashing from: 0x017F0000", 64},
        StatusCase{"exactly one block", {65536}, 0, "Melodies size: 128 KB [64 KB]", "JAVA: 1024 KB",
                   "Flashing from: 0x017E0000", 128},
        StatusCase{"two files one block", {65535, 1}, 0, "Melodies size: 128 KB [64 KB]", "JAVA: 1024 KB",
                   "Flashing from: 0x017E0000", 128},
        StatusCase{"java counted", {1000}, 131071, "Melodies size: 64 KB [0 KB]", "JAVA: 961 KB",
                   "Flashing from: 0x017F0000", 64},
        StatusCase{"over budget", {1048576}, 524288, "Melodies size: 1088 KB [1024 KB]", "JAVA: -448 KB",
                   "Flashing from: 0x016F0000", 1088},
        StatusCase{"unmeasured size counts 0", {0}, 0, "Melodies size: 0 KB [-64 KB]", "JAVA: 1152 KB", nullptr, 0}),
    caseName<StatusCase>);

TEST(Catalogue, StartupLoadsMelIni) {
    Bench b;
    const std::string kept = b.melody("kept.mmf", 100);
    b.melIni.write("MEL", "3", kept);
    b.melIni.write("MEL", "size3", "100");
    b.melIni.write("MEL", "7", b.dir / "gone.mmf");  // deleted since
    b.melIni.write("MEL", "size7", "5000");
    b.melIni.write("MEL", "name5", "Only a name");
    b.melIni.write("MEL", "name50", "never read");
    b.registry.values["JavaSize"] = 2048;
    b.ws.startup();
    const Catalogue& c = b.ws.catalogue();
    EXPECT_EQ(c.at(3).file, kept);
    EXPECT_EQ(c.at(3).size, 100);
    EXPECT_TRUE(c.at(7).file.empty());
    EXPECT_EQ(c.at(7).size, 0);
    EXPECT_EQ(c.displayName(5), "Only a name");
    EXPECT_TRUE(c.at(5).renamed());
    EXPECT_FALSE(c.at(5).changed());
    EXPECT_EQ(c.displayName(1), "Arabesque");
    EXPECT_EQ(c.displayName(38), "Cat");
    EXPECT_EQ(c.displayName(114), "Last");
    EXPECT_TRUE(c.at(50).customName.empty());
    EXPECT_EQ(b.ws.javaSize(), 2048);
    EXPECT_EQ(b.view.panels[0], "Melodies size: 64 KB [0 KB]");
}

TEST(Catalogue, SaveWritesEverySlotAndMeasures) {
    Bench b;
    const std::string a = b.melody("a.mmf", 1234);
    b.melIni.write("MEL", "size9", "777");  // an older size key of a slot now stock
    Catalogue& c = b.ws.catalogue();
    c.assign(2, a, 0);  // not measured yet
    c.at(4).customName = "Name";
    c.assign(60, a, 99);
    ASSERT_TRUE(b.ws.saveCatalogue());
    EXPECT_EQ(c.at(2).size, 1234);
    auto v = [&](const std::string& key) { return b.melIni.read("MEL", key); };
    EXPECT_EQ(v("2"), a);
    EXPECT_EQ(v("size2"), "1234");
    EXPECT_EQ(v("60"), a);
    EXPECT_EQ(v("size60"), "99");
    EXPECT_EQ(v("1"), "");
    EXPECT_EQ(v("114"), "");
    EXPECT_EQ(v("name4"), "Name");
    EXPECT_EQ(v("name38"), "");
    EXPECT_EQ(v("name39"), std::nullopt);
    EXPECT_EQ(v("size9"), "777");  // a zero size writes nothing
    EXPECT_EQ(v("size1"), std::nullopt);

    // And back.
    Bench other;
    other.melIni.values = b.melIni.values;
    loadCatalogue(other.ws.catalogue(), other.melIni, other.fs);
    for (int n = 1; n <= kSlotCount; ++n) {
        EXPECT_EQ(other.ws.catalogue().at(n).file, c.at(n).file) << n;
        EXPECT_EQ(other.ws.catalogue().at(n).size, c.at(n).size) << n;
        EXPECT_EQ(other.ws.catalogue().at(n).customName, c.at(n).customName) << n;
    }
}

TEST(Catalogue, UnreadableReplacementIsCachedAsMinusOne) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    Bench b;
    const std::string locked = b.melody("locked.mmf", 10);
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    b.ws.catalogue().assign(1, locked, 0);
    ASSERT_TRUE(b.ws.saveCatalogue());
    EXPECT_EQ(b.ws.catalogue().at(1).size, -1);
    EXPECT_EQ(b.melIni.read("MEL", "size1"), "-1");
}

TEST(Catalogue, CloseSavesUnlessFlashingAndRecordsMelSize) {
    Bench b;
    b.ws.startup();
    ASSERT_TRUE(b.ws.drop(1, b.melody("x.mmf", 70000), true).status);
    b.ws.close();
    EXPECT_EQ(b.view.panel0History.back(), "Saving...");
    EXPECT_EQ(b.melIni.read("MEL", "size1"), "70000");
    EXPECT_EQ(b.registry.values["MelSize"], 131072);

    // A close request while "Flash!" runs (from its message pumping) does not save.
    Bench f;
    f.ws.startup();
    f.view.onPump = [&] {
        if (f.ws.flashing()) f.ws.close();
    };
    f.ws.flash(Options{});  // fails: no sector images; the pump ran first
    EXPECT_FALSE(f.melIni.exists());
    EXPECT_EQ(f.registry.values["MelSize"], 0);
}

TEST(Catalogue, CloseShowsASaveFailure) {
    Bench b;
    b.ws.startup();
    b.melIni.failWrites = true;
    b.ws.close();
    ASSERT_EQ(b.view.errors.size(), 1u);
    EXPECT_EQ(b.view.errors[0], "Access is denied.");
    EXPECT_EQ(b.registry.values.count("MelSize"), 1u);
}

TEST(Catalogue, Edits) {
    Catalogue c;
    c.rename(3, "Mine");
    EXPECT_EQ(c.displayName(3), "Mine");
    c.rename(3, "Jesu Joy of Man's Desiring");
    EXPECT_FALSE(c.at(3).renamed());
    c.rename(3, "jesu joy of man's desiring");  // case counts
    EXPECT_TRUE(c.at(3).renamed());
    c.rename(3, "");
    EXPECT_FALSE(c.at(3).renamed());
    c.rename(60, "No names here");
    EXPECT_FALSE(c.at(60).renamed());
    c.assign(4, "/x.mmf", 5);
    c.rename(4, "Both");
    c.clearName(4);
    EXPECT_TRUE(c.at(4).changed());
    EXPECT_FALSE(c.at(4).renamed());
    c.rename(4, "Both");
    c.reset(4);
    EXPECT_FALSE(c.at(4).changed());
    EXPECT_FALSE(c.at(4).renamed());
    EXPECT_EQ(c.at(4).size, 0);
    EXPECT_THROW(c.at(0), std::out_of_range);
    EXPECT_THROW(c.at(115), std::out_of_range);
    EXPECT_EQ(Catalogue::slotOfDefaultName("Alarm"), 54);
    EXPECT_EQ(Catalogue::slotOfDefaultName("alarm"), 0);
    EXPECT_EQ(nameFromFile("C:\\Music\\My_Tune.mmf"), "My Tune");
    EXPECT_EQ(nameFromFile("/home/u/a_b_c.MMF"), "a b c");
    EXPECT_EQ(nameFromFile("x.mf"), "");
}

// The list's edits as the windows call them: what a row shows afterwards,
// what the size hint and a double click find, the status line kept current.
TEST(Workspace, ListEditsAsTheWindowsCallThem) {
    Bench b;
    b.ws.startup();
    const std::string tune = b.melody("My_Tune.mmf", 120 * 1024 + 5);
    ASSERT_TRUE(b.ws.drop(3, tune, true).status);
    EXPECT_EQ(b.view.panels[0], "Melodies size: 128 KB [120 KB]");

    struct Rename {
        const char* typed;
        const char* row;
        bool renamed;
    } renames[] = {
        {"Forest", "Forest", true},
        {"jesu joy of man's desiring", "jesu joy of man's desiring", true},  // case counts
        {"Jesu Joy of Man's Desiring", "Jesu Joy of Man's Desiring", false},
        {"", "Jesu Joy of Man's Desiring", false},
    };
    for (const auto& r : renames) {
        EXPECT_TRUE(b.ws.rename(3, r.typed)) << r.typed;
        EXPECT_EQ(b.ws.catalogue().displayName(3), r.row) << r.typed;
        EXPECT_EQ(b.ws.catalogue().at(3).renamed(), r.renamed) << r.typed;
    }
    b.ws.rename(3, "Mine");
    EXPECT_EQ(b.ws.restoreDefaultName(3), "Jesu Joy of Man's Desiring");
    EXPECT_TRUE(b.ws.catalogue().at(3).changed());
    EXPECT_TRUE(b.ws.rename(60, "No names here"));
    EXPECT_EQ(b.ws.catalogue().displayName(60), b.ws.catalogue().at(60).defaultName);

    // The size hint: whole KB rounded up and the file; nothing for a stock slot.
    EXPECT_EQ(b.ws.sizeHint(3), "121 KB " + tune);
    EXPECT_EQ(b.ws.sizeHint(4), "");
    b.ws.catalogue().at(5).size = 1023;
    EXPECT_EQ(b.ws.sizeHint(5), "");
    b.ws.catalogue().at(5).size = 1024;
    EXPECT_EQ(b.ws.sizeHint(5), "1 KB ");

    // A double click plays the replacement, else the extracted stock melody.
    EXPECT_EQ(b.ws.previewPath(3), tune);
    EXPECT_FALSE(b.ws.stockMelodiesPresent());
    EXPECT_EQ(b.ws.previewPath(4), "");
    std::filesystem::create_directory(b.dir / "FWMEL");
    EXPECT_TRUE(b.ws.stockMelodiesPresent());
    EXPECT_EQ(b.ws.previewPath(4), b.dir / "FWMEL" + "/" + b.ws.catalogue().at(4).defaultName + ".mmf");
    EXPECT_EQ(b.ws.previewPath(3), tune);

    // Delete is offered for a file on disk; it clears the slot and the figures.
    EXPECT_TRUE(b.ws.replacementPresent(3));
    EXPECT_FALSE(b.ws.replacementPresent(4));
    b.ws.catalogue().assign(6, b.dir / "gone.mmf", 4000);
    EXPECT_FALSE(b.ws.replacementPresent(6));
    EXPECT_TRUE(b.ws.clearSlot(3));
    EXPECT_FALSE(b.ws.catalogue().at(3).changed());
    EXPECT_EQ(b.ws.catalogue().at(3).size, 0);
    EXPECT_EQ(b.view.panels[0], "Melodies size: 0 KB [-64 KB]");
    EXPECT_FALSE(b.ws.clearSlot(3));
    EXPECT_TRUE(b.ws.clearSlot(6));  // a file gone from disk is cleared too
}

TEST(Workspace, WarningClosesWithTheFirstRunKnown) {
    Bench b;
    EXPECT_TRUE(b.ws.warningDue());
    bool firstRun = false;
    ASSERT_TRUE(b.ws.closeWarning(false, firstRun));
    EXPECT_TRUE(firstRun);
    EXPECT_TRUE(b.ws.warningDue());
    ASSERT_TRUE(b.ws.closeWarning(true, firstRun));
    EXPECT_FALSE(firstRun);
    EXPECT_FALSE(b.ws.warningDue());
    b.cfgIni.failWrites = true;
    EXPECT_FALSE(b.ws.closeWarning(false, firstRun));
}

TEST(Catalogue, DropNamesSizesAndWarns) {
    Bench b;
    b.ws.startup();
    const std::string tune = b.melody("My_Tune.mmf", 262144);
    DropResult r = b.ws.drop(7, tune, true);
    EXPECT_EQ(r.outcome, DropOutcome::Accepted);
    EXPECT_FALSE(r.playsOnlyFirst84Seconds);
    EXPECT_TRUE(r.needsPatch);
    EXPECT_EQ(b.ws.catalogue().at(7).customName, "My Tune");
    EXPECT_EQ(b.ws.catalogue().at(7).size, 262144);
    EXPECT_EQ(b.view.panels[0], "Melodies size: 320 KB [256 KB]");

    r = b.ws.drop(96, b.melody("Long_one.mmf", 262145), false);
    EXPECT_EQ(r.outcome, DropOutcome::Accepted);
    EXPECT_TRUE(r.playsOnlyFirst84Seconds);
    EXPECT_EQ(r.notice().find("Will be played only first 84 seconds"), 0u);
    EXPECT_NE(r.notice().find("large-melody patch"), std::string::npos);
    EXPECT_TRUE(b.ws.catalogue().at(96).customName.empty());

    // A file that cannot be opened leaves the slot as it was.
    r = b.ws.drop(7, b.dir / "missing.mmf", true);
    EXPECT_EQ(r.outcome, DropOutcome::Failed);
    EXPECT_NE(r.status.message().find("missing.mmf"), std::string::npos);
    EXPECT_EQ(b.ws.catalogue().at(7).file, tune);
    EXPECT_EQ(b.ws.catalogue().at(7).customName, "My Tune");
}

TEST(Catalogue, PatchNoticeFromJustOver64Kb) {
    Bench b;
    b.ws.startup();
    DropResult r = b.ws.drop(1, b.melody("a.mmf", 65536), true);
    EXPECT_FALSE(r.needsPatch);
    EXPECT_EQ(r.notice(), "");
    r = b.ws.drop(2, b.melody("b.mmf", 65537), true);
    EXPECT_TRUE(r.needsPatch);
    EXPECT_FALSE(r.playsOnlyFirst84Seconds);
}

// Only SMAF melodies reach a slot: one "MMMD" chunk as long as the file.
TEST(Catalogue, DropRefusesWhatIsNotSmaf) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::string body(20, 'x');
    auto chunk = [](std::uint32_t length) {
        return std::string("MMMD") + char(length >> 24) + char(length >> 16) + char(length >> 8) + char(length);
    };
    const Case cases[] = {
        {"empty", ""},
        {"text", "just some text, named .mmf by mistake\r\n"},
        {"header only, too short", "MMMD"},
        {"length one short", chunk(19) + body},
        {"length one long", chunk(21) + body},
        {"other chunk", "MMMX" + chunk(20).substr(4) + body},
    };
    for (const Case& c : cases) {
        Bench b;
        b.ws.startup();
        const std::string path = b.dir / "x.mmf";
        writeBytes(path, Bytes(c.bytes.begin(), c.bytes.end()));
        const DropResult r = b.ws.drop(3, path, true);
        EXPECT_EQ(r.outcome, DropOutcome::NotSmaf) << c.what;
        EXPECT_NE(r.status.message().find("not a SMAF melody"), std::string::npos) << c.what;
        EXPECT_FALSE(b.ws.catalogue().at(3).changed()) << c.what;
        EXPECT_FALSE(b.ws.catalogue().at(3).renamed()) << c.what;
    }
}

// A drop must fit into what the Java area leaves; the slot's present file
// does not count, as the new one replaces it. A total rounds up with one
// more block, so with JavaSize 0 the melodies may total 18 blocks less one
// byte (1179647); slot 1 holds 1 MiB - 1 of them. The names count too: the
// drop names its slot "new", 4 bytes with its 0x00.
struct RoomCase {
    const char* what;
    std::int32_t javaSize;
    int slot;
    std::size_t size;
    DropOutcome outcome;
    std::int64_t room;
};

class DropRoomTest : public ::testing::TestWithParam<RoomCase> {};

TEST_P(DropRoomTest, RefusesWhatDoesNotFitAndSaysWhatDoes) {
    const RoomCase& c = GetParam();
    Bench b;
    b.registry.values["JavaSize"] = c.javaSize;
    const std::string big = b.melody("big.mmf", 1024 * 1024 - 1);
    b.melIni.write("MEL", "1", big);
    b.melIni.write("MEL", "size1", std::to_string(1024 * 1024 - 1));
    b.ws.startup();
    const std::string before = b.view.panels[1];
    const DropResult r = b.ws.drop(c.slot, b.melody("new.mmf", c.size), true);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.roomBytes, c.room);
    if (c.outcome == DropOutcome::NoRoom) {
        EXPECT_NE(r.status.message().find("room for " + std::to_string(c.room / 1024) + " KB more"),
                  std::string::npos)
            << r.status.message();
        EXPECT_EQ(b.view.panels[1], before);  // the figures did not move
        EXPECT_EQ(b.ws.catalogue().at(c.slot).file, c.slot == 1 ? big : "");
    } else {
        EXPECT_EQ(b.ws.catalogue().at(c.slot).size, std::int32_t(c.size));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Budget, DropRoomTest,
    ::testing::Values(RoomCase{"fits exactly", 0, 2, 131068, DropOutcome::Accepted, 131068},
                      RoomCase{"one byte over", 0, 2, 131069, DropOutcome::NoRoom, 131068},
                      RoomCase{"Java takes a block", 65536, 2, 65537, DropOutcome::NoRoom, 65532},
                      RoomCase{"Java 1023 bytes short of a block", 65535, 2, 65532, DropOutcome::Accepted, 65532},
                      RoomCase{"Java takes the rest", 131072, 2, 10, DropOutcome::NoRoom, 0},
                      RoomCase{"Java 127 KB", 131071, 2, 10, DropOutcome::NoRoom, 0},
                      RoomCase{"replacing the big one", 0, 1, 1179643, DropOutcome::Accepted, 1179643},
                      RoomCase{"overfilled already", 196608, 2, 10, DropOutcome::NoRoom, 0}),
    caseName<RoomCase>);

// Sizes are shown rounded up to whole kilobytes: a file of a few bytes
// shows "1 KB", never "0 KB".
TEST(Catalogue, KilobytesRoundUp) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 KB"}, {1, "1 KB"}, {1023, "1 KB"}, {1024, "1 KB"}, {1025, "2 KB"}, {123 * 1024 + 1023, "124 KB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(kilobytesText(bytes), text) << bytes;
}

TEST(Settings, DefaultsAndRoundTrip) {
    MemorySettings cfg;
    EXPECT_EQ(readOptions(cfg), Options{});
    EXPECT_TRUE(readOptions(cfg).autoplay);
    const Layout l = readLayout(cfg);
    EXPECT_EQ(l.folder, "C:\\");
    EXPECT_EQ(l.treeWidth, 194);
    EXPECT_EQ(l.width, 500);
    EXPECT_EQ(l.height, 700);
    EXPECT_TRUE(l.maximized);
    EXPECT_TRUE(warningDue(cfg));

    Options o{2, 5, 1, true, true, true, true, false};
    ASSERT_TRUE(writeOptions(cfg, o));
    EXPECT_EQ(readOptions(cfg), o);
    auto v = [&](const char* s, const char* k) { return cfg.read(s, k).value_or("<none>"); };
    EXPECT_EQ(v("CONFIG", "FW"), "2");
    EXPECT_EQ(v("CONFIG", "COM"), "5");
    EXPECT_EQ(v("CONFIG", "COMSPD"), "1");
    EXPECT_EQ(v("CONFIG", "SAVEMEL"), "1");
    EXPECT_EQ(v("CONFIG", "autoplay"), "0");

    // Maximized: width and height keep their earlier values.
    ASSERT_TRUE(writeLayout(cfg, Layout{"D:\\Tunes", 220, 800, 600, false}));
    ASSERT_TRUE(writeLayout(cfg, Layout{"E:\\", 230, 1280, 1024, true}));
    EXPECT_EQ(readLayout(cfg), (Layout{"E:\\", 230, 800, 600, true}));
    EXPECT_EQ(v("FORM", "max"), "1");

    EXPECT_TRUE(warningDue(cfg));  // the file exists but "warn" is missing
    ASSERT_TRUE(writeNoWarning(cfg, true));
    EXPECT_FALSE(warningDue(cfg));
    EXPECT_EQ(v("CONFIG", "warn"), "1");
}

TEST(Settings, StoredValuesAsTheProfileFunctionsReadThem) {
    MemorySettings cfg;
    cfg.write("CONFIG", "FW", "7");       // no such firmware
    cfg.write("CONFIG", "COM", "-1");
    cfg.write("CONFIG", "COMSPD", "1");
    cfg.write("CONFIG", "SAVEMEL", "yes");  // not a number: 0
    cfg.write("CONFIG", "RUSFL", "2");      // non-zero: true
    cfg.write("CONFIG", "autoplay", "");    // present, empty: 0
    cfg.write("FORM", "width", " 640px");
    const Options o = readOptions(cfg);
    EXPECT_EQ(o.firmware, 0);
    EXPECT_EQ(o.comPort, 0);
    EXPECT_EQ(o.comSpeed, 1);
    EXPECT_FALSE(o.saveMelodies);
    EXPECT_TRUE(o.russianFlasher);
    EXPECT_FALSE(o.autoplay);
    EXPECT_EQ(readLayout(cfg).width, 640);
    EXPECT_EQ(readInt(cfg, "form", "WIDTH", 0), 640);  // names compare without case
    cfg.write("X", "big", "99999999999");
    EXPECT_EQ(readInt(cfg, "X", "big", 0), INT_MAX);
}

// Names are kept in code page 1251 whatever the system's code page is: the
// bytes a Russian system writes into mel.ini and the phone's table expects.
TEST(Cp1251, ConvertsBothWaysExplicitly) {
    struct Case {
        std::u16string unicode;
        std::string bytes;
    };
    const Case cases[] = {
        {u"Ab", "Ab"},
        {u"Ёжик", "\xA8\xE6\xE8\xEA"},
        {u"АБВ абв Яя", "\xC0\xC1\xC2 \xE0\xE1\xE2 \xDF\xFF"},
        {u"№ € « » ё Ў", "\xB9 \x88 \xAB \xBB \xB8 \xA1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toCp1251(c.unicode), c.bytes);
        EXPECT_EQ(fromCp1251(c.bytes), c.unicode);
    }
    // What the code page lacks becomes "?", a surrogate pair one "?".
    EXPECT_EQ(toCp1251(u"é中\U0001F600x"), "???x");
    // Every byte comes back as it went in.
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(toCp1251(fromCp1251(all)), all);
}

// Paths are UTF-8 inside the program and UTF-16 for the system: both ways
// exactly, and a broken byte shows as U+FFFD rather than vanishing.
TEST(Utf8, ConvertsBothWaysAndMarksBrokenBytes) {
    const std::pair<std::string, std::u16string> exact[] = {
        {"C:\\Music\\a.mmf", u"C:\\Music\\a.mmf"},
        {"\xD0\x9C\xD0\xB5\xD0\xBB\xD0\xBE\xD0\xB4\xD0\xB8\xD1\x8F.mmf", u"Мелодия.mmf"},
        {"Caf\xC3\xA9 \xE4\xBD\xA0\xE5\xA5\xBD", u"Café 你好"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
    };
    for (const auto& [utf8, utf16] : exact) {
        EXPECT_EQ(utf16FromUtf8(utf8), utf16);
        EXPECT_EQ(utf8FromUtf16(utf16), utf8);
    }
    const std::pair<std::string, std::u16string> broken[] = {
        {"a\xC0\xAFz", u"a\uFFFD\uFFFDz"},   // an overlong "/"
        {"\xE4\xBD", u"\uFFFD\uFFFD"},         // cut short
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate written as UTF-8
        {"\xFF", u"\uFFFD"},
    };
    for (const auto& [bytes, utf16] : broken) EXPECT_EQ(utf16FromUtf8(bytes), utf16);
    EXPECT_EQ(utf8FromUtf16(u"x\xD800y"), "x\xEF\xBF\xBDy");  // an unpaired surrogate
}

}  // namespace
}  // namespace melodies

