// The checks before "Flash!" and the large-melody patch, end to end under
// Wine: the workspace with its Windows bindings and the real flasher.dll
// against one simulated phone that holds C100XEDB2. Each case says what the
// owner did, what the manager must say, and what the phone's flash must hold
// afterwards: byte for byte what it held before the click, or exactly the
// files the run handed over at their addresses and nothing else. The cases
// run one after the other on the same phone, each from what the one before
// left in it, each in a program folder of its own.
//
// Set up by flash-e2e.sh --table through the environment:
//   WORKSPACE_TEST_COM       the port the phone sits on
//   WORKSPACE_TEST_FLASH     the phone's flash file (Unix path)
//   WORKSPACE_TEST_FIRMWARE  the stand-in firmware folder (Unix path)
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "smafwriter/smafwriter.hpp"
#include "testing/stdplatform.hpp"
#include "win32/file_system.hpp"
#include "win32/flasher_dll.hpp"
#include "win32/ini_file.hpp"
#include "owner_window.hpp"
#include "wine_env.hpp"
#include "workspace/workspace.hpp"

namespace melodies {
namespace {

using Bytes = std::vector<std::uint8_t>;
using harness::env;
using harness::fromUnix;
using harness::readAll;

void writeAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(v));
    return text;
}

// Where two flash images first differ, and how many bytes differ.
std::string difference(const Bytes& got, const Bytes& want) {
    if (got.size() != want.size()) return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
    std::size_t first = got.size(), count = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i]) {
            if (first == got.size()) first = i;
            ++count;
        }
    if (count == 0) return "none";
    return std::to_string(count) + " bytes differ, the first at " +
           hex(static_cast<std::uint32_t>(stock::kFlashBase + first));
}

// The phone's flash file, as the test reads it (Windows path).
std::string phoneFile() { return fromUnix(env("WORKSPACE_TEST_FLASH")); }
std::string firmwareDir() { return fromUnix(env("WORKSPACE_TEST_FIRMWARE")); }

HWND ownerWindow() {
    static OwnerWindow owner;
    return owner.hwnd;
}

// flasher.dll itself, one for the whole program as in the melody manager.
win32::FlasherDll& realFlasher() {
    static win32::FlasherDll flasher(ownerWindow(), LoadIcon(nullptr, IDI_APPLICATION));
    return flasher;
}

// The real flasher, with a record of what the workspace asked of it.
struct WatchedFlasher : Flasher {
    int inits = 0;
    int checks = 0;
    std::vector<std::pair<std::string, std::string>> files;  // path, address text
    bool initFlash(const FlashRun& run) override {
        ++inits;
        return realFlasher().initFlash(run);
    }
    bool flashCheck(const std::string& path, const std::string& address) override {
        ++checks;
        return realFlasher().flashCheck(path, address);
    }
    void flashFile(const std::string& path, const std::string& address) override {
        files.emplace_back(path, address);
        realFlasher().flashFile(path, address);
    }
    RunReport outcome() override { return realFlasher().outcome(); }
};

// The owner in front of the window: reads what is shown, answers every
// question the same way.
struct OwnerView : WorkspaceView {
    std::vector<std::string> errors, messages, questions;
    std::vector<bool> flashEnabled;
    bool answer = false;
    void setFlashEnabled(bool on) override { flashEnabled.push_back(on); }
    void showError(const std::string& text) override { errors.push_back(text); }
    void showMessage(const std::string& text) override { messages.push_back(text); }
    bool ask(const std::string& question) override {
        questions.push_back(question);
        return answer;
    }
    // Java's blocks: the owner has the backup and goes on.
    std::vector<std::string> javaQuestions;
    bool askOrSkip(const std::string& question, bool& dontAsk) override {
        javaQuestions.push_back(question);
        dontAsk = false;
        return true;
    }
    std::string shown() const {
        std::string all;
        for (const auto* list : {&errors, &questions, &messages})
            for (const std::string& text : *list) all += text + "\n";
        return all;
    }
};

void removeTree(const std::string& dir) {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) removeTree(dir + "\\" + name);
            else DeleteFileA((dir + "\\" + name).c_str());
        } while (FindNextFileA(h, &found));
        FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
}

// A program folder of its own: the stand-in sector images of all three
// firmware versions and the patch files of C100XEDA2 and C100XEDB2 beside
// the program (cfg.ini says it drives the simulated phone), mel.ini, and
// the workspace over them. JavaSize is kept in memory: the cases set it
// without touching the Wine registry.
struct Bench {
    std::string dir;
    win32::IniFile melIni;
    win32::IniFile cfgIni;
    MemoryMachineValues registry;
    win32::Win32FileSystem fs;
    WatchedFlasher flasher;
    OwnerView view;
    std::unique_ptr<Workspace> ws;

    explicit Bench(const std::string& folder)
        : dir(makeDir(folder)), melIni(dir + "\\mel.ini"), cfgIni(dir + "\\cfg.ini") {
        for (const char* f : {"mtda.bin", "ntda.bin", "mtdb.bin", "ntdb.bin", "mtdd.bin", "ntdd.bin", "64da.bin",
                              "64db.bin"})
            CopyFileA((firmwareDir() + "\\" + f).c_str(), (dir + "\\" + f).c_str(), FALSE);
        cfgIni.write("CONFIG", "SIMPHONE", "1");
        start();
    }
    ~Bench() { removeTree(dir); }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    static std::string makeDir(const std::string& folder) {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        const std::string d = std::string(temp) + "preflight-" + std::to_string(GetCurrentProcessId()) + "-" + folder;
        removeTree(d);
        CreateDirectoryA(d.c_str(), nullptr);
        return d;
    }
    // The program starts (again): JavaSize, the catalogue from mel.ini.
    void start() {
        ws = std::make_unique<Workspace>(Environment{melIni, cfgIni, registry, fs, flasher, view, dir});
        ws->startup();
    }
    // A demo melody copied into the folder.
    std::string demo(const std::string& name) {
        const std::string path = dir + "\\" + name;
        CopyFileA((firmwareDir() + "\\demo\\" + name).c_str(), path.c_str(), FALSE);
        return path;
    }
    // A SMAF melody of exactly `size` bytes.
    std::string melody(const std::string& name, std::size_t size, std::uint32_t seed) {
        smafwriter::Melody m;
        m.notes = {{0, 300, 60, 100, 0}, {300, 300, 67, 100, 0}};
        m.fillerTag = seed;
        const std::string path = dir + "\\" + name;
        writeAll(path, smafwriter::build(m, size));
        return path;
    }
    void drop(int slot, const std::string& path, bool nameIt) {
        const DropResult d = ws->drop(slot, path, nameIt);
        ASSERT_EQ(d.outcome, DropOutcome::Accepted) << path << ": " << d.status.message();
    }
    Options options(int firmware, bool notUpdateNames = false) const {
        Options o;
        o.firmware = firmware;
        o.comPort = std::stoi(env("WORKSPACE_TEST_COM", "6")) - 1;
        o.comSpeed = 1;
        o.saveMelodies = true;
        o.notUpdateNames = notUpdateNames;
        return o;
    }
    void forget() {
        view = OwnerView{};
        flasher.files.clear();
        flasher.inits = flasher.checks = 0;
    }
};

std::uint32_t le32(const Bytes& b, std::uint32_t address) { return stock::getLe32(&b[address - stock::kFlashBase]); }

// The flash the phone must hold after a run that handed `files` over: what
// it held before, with each file's bytes at its address.
Bytes withFiles(Bytes flash, const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [path, address] : files) {
        const Bytes b = readAll(path);
        const std::size_t at = std::stoul(address, nullptr, 16) - stock::kFlashBase;
        EXPECT_FALSE(b.empty()) << path;
        EXPECT_LE(at + b.size(), flash.size()) << path;
        if (b.empty() || at + b.size() > flash.size()) continue;
        std::copy(b.begin(), b.end(), flash.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return flash;
}

// The phone's flash once it equals `want`, or as it is after a few seconds.
Bytes phoneFlashOnce(const Bytes& want) {
    Bytes flash;
    for (int tries = 0; tries < 30; ++tries) {
        flash = readAll(phoneFile());
        if (flash == want) break;
        Sleep(100);
    }
    return flash;
}

// The phone as its menu reads it, through its tables: every slot whose file
// is there holds that file where the slot table points, every other slot its
// stock record; both name tables point at the custom names, the other
// slots at their stock names.
void expectPhoneReads(const Bytes& flash, Bench& b, const stock::FirmwareProfile& fw) {
    const std::uint32_t slots = stock::kSlotTableSector + fw.slotTableOffset;
    const auto stockSlots = stock::stockSlotTable(fw);
    for (int n = 1; n <= kSlotCount; ++n) {
        const std::uint32_t address = le32(flash, slots + 8 * (n - 1));
        const std::uint32_t length = le32(flash, slots + 8 * (n - 1) + 4);
        const Slot& s = b.ws->catalogue().at(n);
        if (s.changed() && b.fs.fileExists(s.file)) {
            const Bytes melody = readAll(s.file);
            ASSERT_EQ(length, melody.size()) << "slot " << n;
            ASSERT_GE(address, stock::kLowestImageAddress) << "slot " << n;
            EXPECT_TRUE(std::equal(melody.begin(), melody.end(), flash.begin() + (address - stock::kFlashBase)))
                << "slot " << n;
        } else {
            EXPECT_EQ(address, stockSlots[std::size_t(n - 1)].address) << "slot " << n;
            EXPECT_EQ(length, stockSlots[std::size_t(n - 1)].length) << "slot " << n;
        }
    }
    for (std::uint32_t table : {stock::kNameTableSector + fw.nameTableOffset,
                                stock::kNameTableSector + fw.secondNameTableOffset}) {
        for (int n = 1; n <= kNamedSlots; ++n) {
            const std::uint32_t address = le32(flash, table + 4 * (n - 1));
            const Slot& s = b.ws->catalogue().at(n);
            if (s.renamed())
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(&flash[address - stock::kFlashBase])),
                          s.customName)
                    << "the menu name of slot " << n << " through the table at " << hex(table);
            else
                EXPECT_EQ(address, fw.nameAddresses[std::size_t(n - 1)]) << "slot " << n;
        }
    }
}

// "Flash!" that must go through: the phone then holds exactly the files
// handed over, and reads as the catalogue says.
FlashResult flashRight(Bench& b, const Options& o) {
    const Bytes before = readAll(phoneFile());
    b.forget();
    const FlashResult r = b.ws->flash(o);
    EXPECT_EQ(r.outcome, FlashOutcome::Flashed) << r.status.message();
    const Bytes want = withFiles(before, b.flasher.files);
    const Bytes flash = phoneFlashOnce(want);
    EXPECT_TRUE(flash == want) << difference(flash, want);
    expectPhoneReads(flash, b, *stock::profile(o.firmware));
    return r;
}

enum class Phone {
    Unchanged,     // byte for byte as before the click
    ExactlyRight,  // the files handed over at their addresses, nothing else changed
};

struct PhoneCase {
    const char* id;                       // the case's name in the test report
    const char* what;
    std::function<void(Bench&)> arrange;  // drops, names, changes on disk; may flash first
    int firmware;                         // chosen in the settings
    bool notUpdateNames;
    bool patch;                           // the large-melody patch instead of "Flash!"
    bool answer;                          // to every question
    FlashOutcome outcome;
    std::vector<std::string> says;        // in what is shown; none: nothing is shown
    bool runStarts;                       // InitFlash called
    Phone phone;
    std::function<void(Bench&, const FlashResult&, const Bytes& flash)> also;
};

void PrintTo(const PhoneCase& c, std::ostream* out) { *out << c.what; }

constexpr int kA2 = 0, kB2 = 1, kD1 = 2;
constexpr bool kYes = true, kNo = false;
constexpr std::int32_t kJava = 128 * 1024;

// An "MMMD" header with the right length, then bytes that are no chunks.
std::string fakeMelody(Bench& b, const std::string& name, std::uint32_t size) {
    Bytes m(size);
    std::uint32_t x = 12345;
    for (auto& v : m) {
        x = x * 1103515245u + 12345;
        v = static_cast<std::uint8_t>(x >> 16);
    }
    const std::uint32_t length = size - 8;
    const std::uint8_t head[8] = {'M', 'M', 'M', 'D', std::uint8_t(length >> 24), std::uint8_t(length >> 16),
                                  std::uint8_t(length >> 8), std::uint8_t(length)};
    std::copy(head, head + 8, m.begin());
    const std::string path = b.dir + "\\" + name;
    writeAll(path, m);
    return path;
}

// The first flash of the names cases: names on slots 1 and 2 and a melody,
// names flashed; the phone is then right and ntdb.last records its table.
void namesFlashed(Bench& b) {
    ASSERT_TRUE(b.ws->rename(1, "Garbage"));
    ASSERT_TRUE(b.ws->rename(2, "Test64k"));
    b.drop(54, b.demo("Twinkle Twinkle.mmf"), false);
    const FlashResult r = flashRight(b, b.options(kB2));
    ASSERT_TRUE(r.namesFlashed);
    ASSERT_EQ(readAll(b.dir + "\\ntdb.last"), readAll(r.build.nameTablePath));
}

const PhoneCase kCases[] = {
    {"WrongFirmwareChosen",
     "wrong firmware chosen: C100XEDA2 for a phone that runs C100XEDB2",
     [](Bench& b) { b.drop(1, b.demo("Fur_Elise.mmf"), true); },
     kA2, false, false, kNo, FlashOutcome::NotThisPhone,
     {"Nothing was written into the phone", "or the phone does not run C100XEDA2"}, true, Phone::Unchanged,
     [](Bench& b, const FlashResult&, const Bytes&) {
         EXPECT_EQ(b.flasher.outcome().outcome, RunOutcome::NotThisPhone);
     }},
    {"WrongFirmwareChosenD1",
     "wrong firmware chosen: C100XEDD1, whose version text has a known place, for a C100XEDB2 phone",
     nullptr, kD1, false, false, kNo, FlashOutcome::NotThisPhone,
     {"The phone does not run firmware C100XEDD1, the firmware chosen in Tools > Settings: the version text at "
      "0x"},
     true, Phone::Unchanged, nullptr},
    {"MelodyOverwrittenWithText",
     "a melody overwritten with a line of text after the drop",
     [](Bench& b) {
         const std::string path = b.demo("Greensleeves.mmf");
         b.drop(12, path, false);
         const std::string line = "This file was overwritten by mistake.\r\n";
         writeAll(path, Bytes(line.begin(), line.end()));
     },
     kB2, false, false, kNo, FlashOutcome::Failed,
     {"Nothing was flashed: the melody of slot 12 (Indy)", "Greensleeves.mmf\", changed since it was put there"},
     false, Phone::Unchanged, nullptr},
    {"MmmdThenGarbage",
     "\"MMMD\", the right length, then garbage: refused at the drop, and at Flash! when put into mel.ini",
     [](Bench& b) {
         const std::string path = fakeMelody(b, "Fake.mmf", 4000);
         const DropResult d = b.ws->drop(20, path, false);
         EXPECT_EQ(d.outcome, DropOutcome::NotSmaf);
         EXPECT_TRUE(has(d.status.message(), "Fake.mmf\" is not a SMAF melody (.mmf) that the phone can play"))
             << d.status.message();
         EXPECT_FALSE(b.ws->catalogue().at(20).changed());
         ASSERT_TRUE(b.melIni.write("MEL", "20", path));
         ASSERT_TRUE(b.melIni.write("MEL", "size20", "4000"));
         b.start();
         ASSERT_EQ(b.ws->catalogue().at(20).file, path);
     },
     kB2, false, false, kNo, FlashOutcome::Failed,
     {"the melody of slot 20 (", "Fake.mmf\", changed since it was put there: it is no longer a SMAF melody"},
     false, Phone::Unchanged, nullptr},
    {"NameMovedOwnerSaysNo",
     "\"Not update names\", a name longer since the last flash, the owner answers No",
     [](Bench& b) {
         namesFlashed(b);
         ASSERT_TRUE(b.ws->rename(1, "Rubbish!!"));  // slot 2's name moves
     },
     kB2, true, false, kNo, FlashOutcome::Cancelled,
     {"\"Not update names\" is checked", "slot 2 (Harp Concerto): the phone looks for its name at 0x17F0008"},
     false, Phone::Unchanged, nullptr},
    {"NameMovedOwnerFlashesNames",
     "\"Not update names\", a name longer since the last flash, the owner flashes the names",
     [](Bench& b) {
         namesFlashed(b);
         ASSERT_TRUE(b.ws->rename(1, "Rubbish!!"));
     },
     kB2, true, false, kYes, FlashOutcome::Flashed,
     {"slot 2 (Harp Concerto): the phone looks for its name at 0x17F0008, but this image puts \"Test64k\" at "
      "0x17F000A"},
     true, Phone::ExactlyRight,
     [](Bench& b, const FlashResult& r, const Bytes& flash) {
         EXPECT_TRUE(r.namesFlashed);
         EXPECT_EQ(b.flasher.files.size(), 3u);
         // The menu shows the new names (expectPhoneReads), not the tail
         // of the old first name where slot 2's name used to start.
         const stock::FirmwareProfile& fw = *stock::profile(kB2);
         const std::uint32_t second = le32(flash, stock::kNameTableSector + fw.nameTableOffset + 4);
         EXPECT_EQ(std::string(reinterpret_cast<const char*>(&flash[second - stock::kFlashBase])), "Test64k");
         EXPECT_EQ(readAll(b.dir + "\\ntdb.last"), readAll(r.build.nameTablePath));
     }},
    {"NamesInPlaceNoQuestion",
     "\"Not update names\" and the names where they were: no question, the name table is left alone",
     [](Bench& b) {
         namesFlashed(b);
         b.drop(54, b.demo("Ode to Joy.mmf"), false);  // another melody after the names
     },
     kB2, true, false, kNo, FlashOutcome::Flashed, {}, true, Phone::ExactlyRight,
     [](Bench& b, const FlashResult& r, const Bytes&) {
         EXPECT_FALSE(r.namesFlashed);
         ASSERT_EQ(b.flasher.files.size(), 2u);
         EXPECT_EQ(b.flasher.files[1].first, r.build.imagePath);
     }},
    {"NamesFlashedFromAnotherFolder",
     "\"Not update names\" in a folder that did not flash the names the phone holds",
     [](Bench& b) {
         Bench other("other");  // the names went in from there
         namesFlashed(other);
         if (::testing::Test::HasFatalFailure()) return;
         b.drop(54, b.demo("Greensleeves.mmf"), false);  // its image would cover those names
     },
     kB2, true, false, kNo, FlashOutcome::NotThisPhone,
     {"Nothing was written into the phone", "\"Not update names\" is checked"}, true, Phone::Unchanged, nullptr},
    {"VanishedFileOwnerSaysNo",
     "a melody file vanished after the drop, the owner answers No",
     [](Bench& b) {
         b.drop(5, b.demo("Ode to Joy.mmf"), true);
         b.drop(54, b.demo("Fur_Elise.mmf"), false);
         ASSERT_TRUE(DeleteFileA((b.dir + "\\Ode to Joy.mmf").c_str()));
     },
     kB2, false, false, kNo, FlashOutcome::Cancelled,
     {"These melody files are gone", "slot 5 (Sound of Spring): \"", "Ode to Joy.mmf\"; the phone still gets the "
      "name \"Ode to Joy\""},
     false, Phone::Unchanged, nullptr},
    {"VanishedFileOwnerGoesOn",
     "a melody file vanished after the drop, the owner goes on",
     [](Bench& b) {
         b.drop(5, b.demo("Ode to Joy.mmf"), true);
         b.drop(54, b.demo("Fur_Elise.mmf"), false);
         ASSERT_TRUE(DeleteFileA((b.dir + "\\Ode to Joy.mmf").c_str()));
     },
     kB2, false, false, kYes, FlashOutcome::Flashed, {"slot 5 (Sound of Spring)"}, true, Phone::ExactlyRight,
     [](Bench& b, const FlashResult& r, const Bytes& flash) {
         EXPECT_EQ(r.build.replaced, 1);
         const stock::FirmwareProfile& fw = *stock::profile(kB2);
         const std::uint32_t record = stock::kSlotTableSector + fw.slotTableOffset + 8 * 4;
         EXPECT_EQ(le32(flash, record), stock::stockSlotTable(fw)[4].address);  // slot 5: the stock melody
         EXPECT_EQ(b.ws->catalogue().at(5).customName, "Ode to Joy");
     }},
    {"BudgetNameDoesNotFitJavaKept",
     "the budget: a drop that fits only without its name; Flash! keeps the space for Java",
     [](Bench& b) {
         b.registry.values["JavaSize"] = kJava;
         b.start();
         const std::int64_t room = imageRoom(kJava);
         const std::string path = b.melody("Edge_Of_It.mmf", static_cast<std::size_t>(room - 3), 3);
         const DropResult named = b.ws->drop(1, path, true);  // "Edge Of It" takes 11 bytes
         EXPECT_EQ(named.outcome, DropOutcome::NoRoom);
         EXPECT_TRUE(has(named.status.message(), "Edge_Of_It.mmf\" does not fit")) << named.status.message();
         EXPECT_FALSE(b.ws->catalogue().at(1).changed());
         b.drop(60, path, false);  // no name on this slot: it fits
     },
     kB2, false, false, kNo, FlashOutcome::Flashed, {}, true, Phone::ExactlyRight,
     [](Bench&, const FlashResult& r, const Bytes&) {
         const std::uint32_t base = static_cast<std::uint32_t>(stock::kFlashBase + r.build.placement.base);
         EXPECT_EQ(base, stock::kLowestImageAddress + kJava);  // the lowest block left by Java
     }},
    {"MelodyGrewPastTheRoom",
     "the budget: a melody that grew on disk past the room after the drop",
     [](Bench& b) {
         b.registry.values["JavaSize"] = kJava;
         b.start();
         const std::int64_t room = imageRoom(kJava);
         const std::string path = b.melody("Growing.mmf", static_cast<std::size_t>(room - 1000), 4);
         b.drop(60, path, false);
         b.melody("Growing.mmf", static_cast<std::size_t>(room + 100), 5);
     },
     kB2, false, false, kNo, FlashOutcome::Failed,
     {"the melody of slot 60 (Sms4)", "more than the phone has room for"}, false, Phone::Unchanged, nullptr},
    {"PatchWrongFirmware",
     "the large-melody patch with C100XEDA2 chosen for a C100XEDB2 phone",
     nullptr, kA2, false, true, kNo, FlashOutcome::NotThisPhone, {"or the phone does not run C100XEDA2"}, true,
     Phone::Unchanged, nullptr},
    {"PatchRightFirmware",
     "the large-melody patch for the phone's own firmware",
     nullptr, kB2, false, true, kNo, FlashOutcome::Flashed, {}, true, Phone::ExactlyRight,
     [](Bench& b, const FlashResult&, const Bytes&) {
         ASSERT_EQ(b.flasher.files.size(), 1u);
         EXPECT_EQ(b.flasher.files[0].second, "0x1140000");
     }},
};

class OnThePhone : public ::testing::TestWithParam<PhoneCase> {};

TEST_P(OnThePhone, SaysWhyAndWritesOnlyWhatIsMeant) {
    const PhoneCase& c = GetParam();
    ASSERT_FALSE(env("WORKSPACE_TEST_FLASH").empty()) << "run through flash-e2e.sh --table";
    static int run = 0;
    Bench b("case" + std::to_string(++run));
    if (c.arrange) c.arrange(b);
    if (HasFatalFailure()) return;
    b.forget();
    b.view.answer = c.answer;
    const Bytes before = readAll(phoneFile());
    ASSERT_EQ(before.size(), stock::kFlashSize);

    const Options o = b.options(c.firmware, c.notUpdateNames);
    const FlashResult r = c.patch ? b.ws->flashPatch(o) : b.ws->flash(o);
    EXPECT_EQ(r.outcome, c.outcome) << r.status.message();
    const std::string shown = b.view.shown();
    if (c.says.empty()) {
        EXPECT_EQ(shown, "");
    }
    for (const std::string& part : c.says) EXPECT_TRUE(has(shown, part)) << "lacks: " << part << "\n" << shown;
    EXPECT_EQ(b.flasher.inits, c.runStarts ? 1 : 0);
    if (c.runStarts) {
        EXPECT_GT(b.flasher.checks, 0);  // the phone is checked in every run
    }
    // However it ended, the owner can go on: "Flash!" and the window enabled.
    if (!c.patch) {
        ASSERT_FALSE(b.view.flashEnabled.empty());
        EXPECT_TRUE(b.view.flashEnabled.back());
    }
    EXPECT_TRUE(IsWindowEnabled(ownerWindow()));

    if (c.phone == Phone::Unchanged) {
        EXPECT_TRUE(b.flasher.files.empty());
        // The run, if any, has ended: a write would be in the file by now.
        const Bytes after = readAll(phoneFile());
        EXPECT_TRUE(after == before) << "the phone changed: " << difference(after, before);
        if (c.also) c.also(b, r, after);
        return;
    }
    EXPECT_EQ(static_cast<int>(b.flasher.files.size()), r.run.fileCount);
    const Bytes want = withFiles(before, b.flasher.files);
    const Bytes after = phoneFlashOnce(want);
    EXPECT_TRUE(after == want) << "the phone differs from the files handed over: " << difference(after, want);
    if (!c.patch) expectPhoneReads(after, b, *stock::profile(c.firmware));
    if (c.also) c.also(b, r, after);
}

INSTANTIATE_TEST_SUITE_P(Walkthrough, OnThePhone, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PhoneCase>& info) { return std::string(info.param.id); });

// A dump of another firmware than the one chosen is refused before anything
// is extracted (no phone needed).
TEST(Extract, AnotherFirmwaresDumpIsRefused) {
    Bench b("extract");
    const std::string dump = firmwareDir() + "\\dump-C100XEDD1.bin";
    EXPECT_EQ(b.ws->extract(dump, kB2), ExtractOutcome::OtherFirmware);
    ASSERT_EQ(b.view.errors.size(), 1u);
    EXPECT_TRUE(has(b.view.errors[0], "is a dump of firmware C100XEDD1, but the firmware chosen in Tools > Settings "
                                      "is C100XEDB2"))
        << b.view.errors[0];
    EXPECT_TRUE(b.view.messages.empty());
    EXPECT_FALSE(b.fs.directoryExists(b.ws->melodiesFolder()));
}

}  // namespace
}  // namespace melodies
