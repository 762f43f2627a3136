// "Flash!" end to end under Wine: the workspace with its Windows bindings and
// the real flasher.dll writes into the simulated phone on a COM port; the
// phone's flash then holds the names and melodies where its tables point.
//
// Set up by flash-e2e.sh through the environment:
//   WORKSPACE_TEST_COM       the port the phone sits on
//   WORKSPACE_TEST_FLASH     the phone's flash file (Unix path)
//   WORKSPACE_TEST_FIRMWARE  the stand-in firmware folder (Unix path)
//   WORKSPACE_TEST_FAST      "1": 460800 bit/s
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "win32/file_system.hpp"
#include "win32/flasher_dll.hpp"
#include "win32/ini_file.hpp"
#include "win32/registry_values.hpp"
#include "win32/system.hpp"
#include "owner_window.hpp"
#include "wine_env.hpp"
#include "workspace/workspace.hpp"

namespace melodies {
namespace {

using Bytes = std::vector<std::uint8_t>;

using harness::env;
using harness::fromUnix;
using harness::readAll;

bool copyFile(const std::string& from, const std::string& to) { return CopyFileA(from.c_str(), to.c_str(), FALSE); }

struct CountingView : WorkspaceView {
    std::vector<bool> flashEnabled;
    std::vector<std::string> errors;
    void setFlashEnabled(bool on) override { flashEnabled.push_back(on); }
    void showError(const std::string& text) override { errors.push_back(text); }
    // Java's blocks: the owner goes on.
    int javaQuestions = 0;
    bool askOrSkip(const std::string&, bool& dontAsk) override {
        ++javaQuestions;
        dontAsk = false;
        return true;
    }
};

std::uint32_t le32(const Bytes& b, std::uint32_t address) {
    return stock::getLe32(&b[address - stock::kFlashBase]);
}

TEST(FlashIntoThePhone, NamesAndMelodiesWhereTheTablesPoint) {
    const std::string firmware = fromUnix(env("WORKSPACE_TEST_FIRMWARE"));
    const std::string flashFile = fromUnix(env("WORKSPACE_TEST_FLASH"));
    ASSERT_FALSE(env("WORKSPACE_TEST_FLASH").empty()) << "run through flash-e2e.sh";
    const Bytes before = readAll(flashFile);
    ASSERT_EQ(before.size(), stock::kFlashSize);

    // The program folder: the firmware's sector images and the user's melodies.
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string dir = std::string(temp) + "workspace-e2e-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    const stock::FirmwareProfile& fw = *stock::profile(1);  // the phone holds C100XEDB2
    ASSERT_TRUE(copyFile(firmware + "\\" + fw.slotTableFile, dir + "\\" + fw.slotTableFile));
    ASSERT_TRUE(copyFile(firmware + "\\" + fw.nameTableFile, dir + "\\" + fw.nameTableFile));
    const std::string tunes[] = {"Fur_Elise.mmf", "Greensleeves.mmf", "Canon in D.mmf"};
    for (const std::string& t : tunes) ASSERT_TRUE(copyFile(firmware + "\\demo\\" + t, dir + "\\" + t)) << t;

    win32::IniFile melIni(dir + "\\mel.ini");
    // The sector images are the stand-ins: this program folder drives the
    // simulated phone.
    win32::IniFile cfgIni(dir + "\\cfg.ini");
    ASSERT_TRUE(cfgIni.write("CONFIG", "SIMPHONE", "1"));
    win32::RegistryValues registry;
    win32::Win32FileSystem fs;
    OwnerWindow owner;
    win32::FlasherDll flasher(owner.hwnd, LoadIcon(nullptr, IDI_APPLICATION));
    CountingView view;
    Workspace ws(Environment{melIni, cfgIni, registry, fs, flasher, view, dir});
    ws.startup();

    ASSERT_EQ(ws.drop(1, dir + "\\Fur_Elise.mmf", true).outcome, DropOutcome::Accepted);     // named "Fur Elise"
    ASSERT_EQ(ws.drop(54, dir + "\\Greensleeves.mmf", false).outcome, DropOutcome::Accepted);  // the alarm
    ASSERT_EQ(ws.drop(96, dir + "\\Canon in D.mmf", false).outcome, DropOutcome::Accepted);    // a key tone
    ws.catalogue().rename(2, "\xA8\xE6\xE8\xEA");  // "Ёжик" in code page 1251
    ws.catalogue().rename(38, "Last named");

    Options o;
    o.firmware = 1;
    o.comPort = std::stoi(env("WORKSPACE_TEST_COM", "6")) - 1;
    o.comSpeed = env("WORKSPACE_TEST_FAST") == "1" ? 1 : 0;
    o.saveMelodies = true;
    const FlashResult r = ws.flash(o);
    ASSERT_EQ(r.outcome, FlashOutcome::Flashed) << r.status.message();
    EXPECT_TRUE(view.errors.empty());
    EXPECT_EQ(view.flashEnabled, (std::vector<bool>{false, true}));
    EXPECT_TRUE(IsWindowEnabled(owner.hwnd));
    EXPECT_EQ(r.run.fileCount, 3);

    // What the flash must now hold: the three files at their addresses.
    Bytes expected = before;
    auto place = [&](const std::string& path, std::uint32_t address) {
        const Bytes b = readAll(path);
        std::copy(b.begin(), b.end(), expected.begin() + (address - stock::kFlashBase));
    };
    place(r.build.slotTablePath, stock::kSlotTableSector);
    place(r.build.nameTablePath, stock::kNameTableSector);
    place(r.build.imagePath, static_cast<std::uint32_t>(stock::kFlashBase + r.build.placement.base));
    Bytes flash;
    for (int tries = 0; tries < 50; ++tries) {  // the phone writes its file back when idle
        flash = readAll(flashFile);
        if (flash == expected) break;
        Sleep(100);
    }
    ASSERT_TRUE(flash == expected) << "the phone's flash differs from the files handed over";

    // And read as the phone reads it: through its tables.
    const std::uint32_t slots = stock::kSlotTableSector + fw.slotTableOffset;
    const std::uint32_t names = stock::kNameTableSector + fw.nameTableOffset;
    const std::uint32_t names2 = stock::kNameTableSector + fw.secondNameTableOffset;
    const auto stockSlots = stock::stockSlotTable(fw);
    for (int n = 1; n <= kSlotCount; ++n) {
        const std::uint32_t address = le32(flash, slots + 8 * (n - 1));
        const std::uint32_t length = le32(flash, slots + 8 * (n - 1) + 4);
        const Slot& s = ws.catalogue().at(n);
        if (s.changed()) {
            const Bytes melody = readAll(s.file);
            ASSERT_EQ(length, melody.size()) << n;
            EXPECT_TRUE(std::equal(melody.begin(), melody.end(), flash.begin() + (address - stock::kFlashBase))) << n;
            EXPECT_GE(address, stock::kLowestImageAddress);
        } else {
            EXPECT_EQ(address, stockSlots[std::size_t(n - 1)].address) << n;
            EXPECT_EQ(length, stockSlots[std::size_t(n - 1)].length) << n;
        }
    }
    auto nameAt = [&](std::uint32_t address) {
        return std::string(reinterpret_cast<const char*>(&flash[address - stock::kFlashBase]));
    };
    for (std::uint32_t table : {names, names2}) {
        EXPECT_EQ(nameAt(le32(flash, table)), "Fur Elise");
        EXPECT_EQ(nameAt(le32(flash, table + 4)), "\x45\x15\xFE\x7B");
        EXPECT_EQ(nameAt(le32(flash, table + 4 * 37)), "Last named");
        EXPECT_EQ(le32(flash, table + 4 * 2), fw.nameAddresses[2]);
    }
    // The catalogue was saved before flashing.
    EXPECT_EQ(melIni.read("MEL", "name1"), "Fur Elise");
    EXPECT_EQ(melIni.read("MEL", "96"), dir + "\\Canon in D.mmf");

    for (const char* f : {"mel.ini", "cfg.ini", "melodies.bin", "mtdb.bin", "ntdb.bin", "Fur_Elise.mmf",
                          "Greensleeves.mmf", "Canon in D.mmf", "tables\\mtdb.bin", "tables\\ntdb.bin"})
        DeleteFileA((dir + "\\" + f).c_str());
    RemoveDirectoryA((dir + "\\tables").c_str());
    RemoveDirectoryA(dir.c_str());
}

}  // namespace
}  // namespace melodies
