// The Windows bindings under Wine: INI files through the profile functions,
// the registry key, files, error texts, and "Flash!" handed to a stand-in
// flasher.dll that records its calls.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/settings.hpp"
#include "smafwriter/smafwriter.hpp"
#include "win32/ini_file.hpp"
#include "win32/registry_values.hpp"
#include "win32/file_system.hpp"
#include "win32/flasher_dll.hpp"
#include "win32/system.hpp"
#include "testing/stdplatform.hpp"
#include "workspace/workspace.hpp"

namespace melodies::win32 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the temporary folder, removed with its files.
class TempDir {
public:
    TempDir() {
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        path_ = std::string(base) + "melw" + std::to_string(GetCurrentProcessId()) + "_" +
                std::to_string(counter_++);
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~TempDir() { removeTree(path_); }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    static void removeTree(const std::string& dir) {
        WIN32_FIND_DATAA fd;
        const HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = fd.cFileName;
                if (name == "." || name == "..") continue;
                const std::string full = dir + "\\" + name;
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    removeTree(full);
                else
                    DeleteFileA(full.c_str());
            } while (FindNextFileA(h, &fd));
            FindClose(h);
        }
        RemoveDirectoryA(dir.c_str());
    }
    static inline int counter_ = 0;
    std::string path_;
};

void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(IniFile, ReadsAndWritesKeyByKey) {
    TempDir dir;
    IniFile ini(dir / "cfg.ini");
    EXPECT_FALSE(ini.exists());
    EXPECT_EQ(ini.read("CONFIG", "FW"), std::nullopt);
    EXPECT_EQ(readOptions(ini), Options{});
    EXPECT_EQ(readLayout(ini), Layout{});
    EXPECT_TRUE(warningDue(ini));

    ASSERT_TRUE(writeOptions(ini, Options{1, 2, 1, true, false, true, false, true}));
    EXPECT_TRUE(ini.exists());
    EXPECT_EQ(readOptions(ini), (Options{1, 2, 1, true, false, true, false, true}));
    const std::string text = readText(ini.path());
    EXPECT_NE(text.find("[CONFIG]"), std::string::npos) << text;
    EXPECT_NE(text.find("FW=1"), std::string::npos) << text;
    EXPECT_NE(text.find("SAVEMEL=1"), std::string::npos) << text;
    EXPECT_NE(text.find("RUSFL=0"), std::string::npos) << text;
    EXPECT_NE(text.find("autoplay=1"), std::string::npos) << text;

    ASSERT_TRUE(writeLayout(ini, Layout{"C:\\Music", 210, 800, 600, false}));
    ASSERT_TRUE(writeLayout(ini, Layout{"D:\\", 220, 1, 1, true}));
    EXPECT_EQ(readLayout(ini), (Layout{"D:\\", 220, 800, 600, true}));
    ASSERT_TRUE(writeNoWarning(ini, true));
    EXPECT_FALSE(warningDue(ini));

    // Present but empty is not missing.
    ASSERT_TRUE(ini.write("MEL", "5", ""));
    EXPECT_EQ(ini.read("MEL", "5"), std::string());
}

TEST(IniFile, ValuesComeBackExactly) {
    TempDir dir;
    IniFile ini(dir / "mel.ini");
    const std::string values[] = {
        "plain",
        "  leading blanks",
        "trailing blank ",
        "\"quoted\"",
        "'single'",
        "\"half",
        "a=b;c",
        "\xC0\xE1\xE2 \xA8\xB8",  // code-page 1251 letters
        std::string(5000, 'x'),     // longer than the first read buffer
        "C:\\Program Files\\My Tunes\\a_b.mmf",
    };
    int n = 0;
    for (const std::string& v : values) ASSERT_TRUE(ini.write("MEL", "name" + std::to_string(++n), v)) << v;
    n = 0;
    for (const std::string& v : values) EXPECT_EQ(ini.read("MEL", "name" + std::to_string(++n)), v);
}

// A name in mel.ini is the bytes a Russian system writes (code page 1251),
// whatever this system's ANSI code page is.
TEST(IniFile, NamesKeepTheirCodePage1251Bytes) {
    TempDir dir;
    IniFile ini(dir / "mel.ini");
    const std::string name = "\xA8\xE6\xE8\xEA \xE2 \xF2\xF3\xEC\xE0\xED\xE5";  // "Ёжик в тумане"
    ASSERT_TRUE(ini.write("MEL", "name1", name));
    std::string bytes;
    if (FILE* f = std::fopen((dir / "mel.ini").c_str(), "rb")) {
        char buf[256];
        bytes.assign(buf, std::fread(buf, 1, sizeof buf, f));
        std::fclose(f);
    }
    EXPECT_NE(bytes.find("name1=" + name + "\r\n"), std::string::npos) << bytes;
    EXPECT_EQ(ini.read("MEL", "name1"), name);
}

TEST(IniFile, WriteFailureCarriesThePlatformText) {
    TempDir dir;
    CreateDirectoryA((dir / "cfg.ini").c_str(), nullptr);  // a folder where the file should be
    IniFile ini(dir / "cfg.ini");
    const Status st = ini.write("CONFIG", "FW", "1");
    EXPECT_FALSE(st);
    EXPECT_NE(st.message().find("cfg.ini"), std::string::npos) << st.message();
}

TEST(Registry, ProgramKeyValues) {
    // The program's own key: MelSize is written there and reads back.
    RegistryValues program;
    ASSERT_TRUE(program.writeInt32("MelSize", 131072));
    EXPECT_EQ(program.readInt32("MelSize"), 131072);
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\QxSoft\\C100", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0, value = 0, size = sizeof value;
    EXPECT_EQ(RegQueryValueExA(key, "MelSize", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value, 131072u);
    RegCloseKey(key);

    // Missing values and values of the wrong type read as nothing (a key of its own).
    const std::string sub = "SOFTWARE\\QxSoft\\C100-test-" + std::to_string(GetCurrentProcessId());
    RegistryValues test(HKEY_LOCAL_MACHINE, sub);
    EXPECT_EQ(test.readInt32("JavaSize"), std::nullopt);  // creates the key
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, sub.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    RegSetValueExA(key, "JavaSize", 0, REG_SZ, reinterpret_cast<const BYTE*>("4096"), 5);
    RegCloseKey(key);
    EXPECT_EQ(test.readInt32("JavaSize"), std::nullopt);
    ASSERT_TRUE(test.writeInt32("JavaSize", -5));
    EXPECT_EQ(test.readInt32("JavaSize"), -5);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, sub.c_str());
}

TEST(Files, OpenModesAndErrors) {
    TempDir dir;
    Win32FileSystem fs;
    Status st;
    EXPECT_EQ(fs.open(dir / "none.bin", OpenMode::Read, st), nullptr);
    EXPECT_NE(st.message().find("none.bin"), std::string::npos);
    EXPECT_NE(st.message().find(errorText(ERROR_FILE_NOT_FOUND)), std::string::npos) << st.message();
    EXPECT_EQ(fs.open(dir / "none.bin", OpenMode::Update, st), nullptr);  // never created

    {
        auto f = fs.open(dir / "a.bin", OpenMode::Create, st);
        ASSERT_TRUE(f) << st.message();
        ASSERT_TRUE(f->write("hello world", 11));
    }
    {
        auto f = fs.open(dir / "a.bin", OpenMode::Update, st);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->size(), 11);
        ASSERT_TRUE(f->seek(6));
        ASSERT_TRUE(f->write("WORLD", 5));
    }
    {
        auto f = fs.open(dir / "a.bin", OpenMode::Read, st);
        ASSERT_TRUE(f);
        char buf[32];
        std::size_t got = 0;
        ASSERT_TRUE(f->read(buf, sizeof buf, got));
        EXPECT_EQ(std::string(buf, got), "hello WORLD");
    }
    EXPECT_EQ(probeSize(fs, dir / "a.bin"), 11);
    EXPECT_EQ(probeSize(fs, dir / "none.bin"), -1);
    EXPECT_TRUE(fs.fileExists(dir / "a.bin"));
    EXPECT_FALSE(fs.fileExists(dir.path()));
    EXPECT_TRUE(fs.directoryExists(dir.path()));
    EXPECT_TRUE(fs.makeDirectory(dir / "FWMEL"));
    EXPECT_TRUE(fs.makeDirectory(dir / "FWMEL"));  // existing is fine
    EXPECT_FALSE(fs.makeDirectory(dir / "a.bin"));
    // The last step of an atomic write replaces a file of the name.
    {
        auto part = fs.open(dir / "b.part", OpenMode::Create, st);
        ASSERT_TRUE(part);
        ASSERT_TRUE(part->write("new", 3));
    }
    EXPECT_TRUE(fs.replaceFile(dir / "b.part", dir / "a.bin"));
    EXPECT_FALSE(fs.fileExists(dir / "b.part"));
    EXPECT_EQ(probeSize(fs, dir / "a.bin"), 3);
    EXPECT_FALSE(fs.replaceFile(dir / "b.part", dir / "a.bin"));  // nothing to rename
    fs.removeFile(dir / "a.bin");
    EXPECT_FALSE(fs.fileExists(dir / "a.bin"));
    EXPECT_EQ(fs.join("C:\\prog", "mel.ini"), "C:\\prog\\mel.ini");
    EXPECT_EQ(fs.join("C:\\", "mel.ini"), "C:\\mel.ini");
    const std::string text = errorText(ERROR_ACCESS_DENIED);
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
}

// Files are read by their Unicode names; mel.ini keeps a path in the form
// the ANSI code page writes: the path itself, else its short name; a drive
// without short names gets a refusal that asks for a rename. Wine gives
// files short names on its drives, so both ways are tried for real, and a
// stand-in for GetShortPathNameW plays the drive without them.
TEST(Files, UnicodeNamesAndTheFormMelIniKeeps) {
    TempDir dir;
    const std::string name = "\xD0\x9C\xD0\xB5\xD0\xBB\xD0\xBE\xD0\xB4\xD0\xB8\xD1\x8F.mmf";  // Мелодия.mmf
    const std::string path = dir / name;
    Win32FileSystem fs;
    Status st;
    {
        auto f = fs.open(path, OpenMode::Create, st);
        ASSERT_TRUE(f) << st.message();
        ASSERT_TRUE(f->write("MMMD\0\0\0\0", 8));
    }
    EXPECT_TRUE(fs.fileExists(path));
    EXPECT_EQ(probeSize(fs, path), 8);
    EXPECT_NE(GetFileAttributesW(wide(path).c_str()), INVALID_FILE_ATTRIBUTES);

    const ShortPathFn noShortNames = [](const wchar_t* p, wchar_t* out, DWORD size) -> DWORD {
        const DWORD n = static_cast<DWORD>(wcslen(p));  // a drive without 8.3 names gives the long path back
        if (n + 1 > size) return n + 1;
        wcscpy(out, p);
        return n;
    };
    struct Case {
        const char* what;
        UINT codePage;
        ShortPathFn shortPath;
        bool kept;       // a form was found
        bool shortName;  // ... and it is the short name
    } cases[] = {
        {"the Cyrillic code page writes it", 1251, {}, true, false},
        {"a Western code page: the short name", 1252, {}, true, true},
        {"a Western code page, no short names", 1252, noShortNames, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Win32FileSystem page(c.codePage, c.shortPath);
        std::string stored;
        const Status kept = page.storedPath(path, stored);
        ASSERT_EQ(bool(kept), c.kept) << kept.message();
        if (!c.kept) {
            EXPECT_NE(kept.message().find("cannot be remembered"), std::string::npos) << kept.message();
            EXPECT_NE(kept.message().find("no short (8.3) name"), std::string::npos) << kept.message();
            EXPECT_NE(kept.message().find("Rename the file"), std::string::npos) << kept.message();
            continue;
        }
        EXPECT_EQ(stored.find('?'), std::string::npos) << stored;
        EXPECT_EQ(stored.find('~') != std::string::npos, c.shortName) << stored;
        if (!c.shortName) {
            EXPECT_EQ(stored, (dir / "") + "\xCC\xE5\xEB\xEE\xE4\xE8\xFF.mmf");
        }
        // The kept form finds the file, and reads back as the long name.
        EXPECT_EQ(page.loadedPath(stored), path);
    }
    // The INI files beside a program in such a folder, too.
    const std::string folder = dir / "\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0";  // Папка
    ASSERT_TRUE(CreateDirectoryW(wide(folder).c_str(), nullptr));
    {
        IniFile ini(folder + "\\cfg.ini");
        EXPECT_FALSE(ini.exists());
        ASSERT_TRUE(ini.write("CONFIG", "FW", "2"));
        EXPECT_TRUE(ini.exists());
        EXPECT_EQ(ini.read("CONFIG", "FW"), "2");
    }
    EXPECT_TRUE(fs.fileExists(folder + "\\cfg.ini"));
    DeleteFileW(wide(folder + "\\cfg.ini").c_str());
    RemoveDirectoryW(wide(folder).c_str());

    // A plain path is kept as it is in any code page.
    std::string plain;
    ASSERT_TRUE(Win32FileSystem(1252, noShortNames).storedPath(dir / "a.mmf", plain));
    EXPECT_EQ(plain, dir / "a.mmf");

    // The drop refuses such a file at once and changes nothing.
    MemorySettings melIni, cfgIni;
    MemoryMachineValues registry;
    RecordingFlasher flasher;
    WorkspaceView view;
    Win32FileSystem noShort(1252, noShortNames);
    Workspace ws(Environment{melIni, cfgIni, registry, noShort, flasher, view, dir.path()});
    ws.startup();
    const DropResult r = ws.drop(1, path, true);
    EXPECT_EQ(r.outcome, DropOutcome::Failed);
    EXPECT_NE(r.status.message().find("Rename the file"), std::string::npos) << r.status.message();
    EXPECT_FALSE(ws.catalogue().at(1).changed());
    EXPECT_FALSE(ws.catalogue().at(1).renamed());
}

TEST(Files, ProgramDirectoryHoldsTheExecutable) {
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    const std::string dir = programDirectory();
    EXPECT_EQ(std::string(exe).rfind(dir + "\\", 0), 0u) << exe << " / " << dir;
}

// ---------------------------------------------------------------- hand-off

template <typename Fn>
Fn procedure(HMODULE dll, const char* name) {
    // Through the generic function pointer type, as GetProcAddress results are meant to be used.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(dll, name)));
}

struct StandIn {
    HMODULE dll = LoadLibraryA("standin\\flasher.dll");
    FlasherDll::InitFlashFn init = nullptr;
    FlasherDll::FlashFileFn file = nullptr;
    FlasherDll::FlashCheckFn check = nullptr;
    FlasherDll::FlashOutcomeFn outcome = nullptr;
    const char*(__stdcall* calls)() = nullptr;
    void(__stdcall* setAccept)(BOOL) = nullptr;
    StandIn() {
        if (!dll) return;
        init = procedure<FlasherDll::InitFlashFn>(dll, "InitFlash");
        file = procedure<FlasherDll::FlashFileFn>(dll, "FlashFile");
        check = procedure<FlasherDll::FlashCheckFn>(dll, "FlashCheck");
        outcome = procedure<FlasherDll::FlashOutcomeFn>(dll, "FlashOutcome");
        calls = procedure<const char*(__stdcall*)()>(dll, "RecordedCalls");
        setAccept = procedure<void(__stdcall*)(BOOL)>(dll, "SetAccept");
    }
    ~StandIn() {
        if (dll) FreeLibrary(dll);
    }
};

std::string pointerText(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

TEST(HandOff, FlashThroughTheBindings) {
    StandIn standIn;
    ASSERT_TRUE(standIn.dll && standIn.init && standIn.file && standIn.check && standIn.outcome && standIn.calls &&
                standIn.setAccept)
        << "standin\\flasher.dll beside the test";
    standIn.setAccept(TRUE);

    TempDir dir;
    const stock::FirmwareProfile& fw = *stock::profile(1);
    // The firmware's tables where it keeps them, and a melody the engine reads.
    Bytes slots(stock::kSectorImageSize, 0xFF), names(stock::kSectorImageSize, 0xFF);
    const Bytes slotTable = stock::slotTableBytes(fw), nameTable = stock::nameTableBytes(fw);
    std::copy(slotTable.begin(), slotTable.end(), slots.begin() + fw.slotTableOffset);
    std::copy(nameTable.begin(), nameTable.end(), names.begin() + fw.nameTableOffset);
    std::copy(nameTable.begin(), nameTable.end(), names.begin() + fw.secondNameTableOffset);
    writeBytes(dir / fw.slotTableFile, slots);
    writeBytes(dir / fw.nameTableFile, names);
    writeBytes(dir / fw.patchFile, Bytes(100, 1));
    smafwriter::Melody tune;
    tune.notes = {{0, 200, 60, 100, 0}, {200, 200, 64, 100, 0}};
    writeBytes(dir / "tune.mmf", smafwriter::build(tune, 1000));

    IniFile melIni(dir / "mel.ini");
    ASSERT_TRUE(melIni.write("MEL", "54", dir / "tune.mmf"));
    ASSERT_TRUE(melIni.write("MEL", "name1", "Ab"));
    const std::string sub = "SOFTWARE\\QxSoft\\C100-handoff-" + std::to_string(GetCurrentProcessId());
    RegistryValues registry(HKEY_LOCAL_MACHINE, sub);
    Win32FileSystem fs;
    const HWND owner = reinterpret_cast<HWND>(static_cast<LONG_PTR>(0x1234));
    const HICON icon = LoadIcon(nullptr, IDI_APPLICATION);
    FlasherDll flasher(owner, icon, standIn.init, standIn.file, standIn.check, standIn.outcome);
    // The owner agrees that the first flash of this folder takes the block
    // shared with Java; every other question stays unanswered (no).
    struct OwnerAgreesToJavasBlock : WorkspaceView {
        int asked = 0;
        bool askOrSkip(const std::string&, bool& dontAskAgain) override {
            ++asked;
            dontAskAgain = false;
            return true;
        }
    } view;
    IniFile cfgIni(dir / "cfg.ini");
    Workspace ws(Environment{melIni, cfgIni, registry, fs, flasher, view, dir.path()});
    ws.startup();
    EXPECT_EQ(ws.catalogue().at(54).size, 0);  // no size key yet

    Options o;
    o.firmware = 1;
    o.comPort = 2;
    o.comSpeed = 1;
    o.saveMelodies = true;
    // The phone check comes first: the version text, then the two table
    // sectors around the records that Flash! rewrites.
    std::string checks;
    {
        int n = 0;
        for (const char* address : {"0x138FA5E", "0x16D0000", "0x16D43D4", "0x13F0000", "0x13F89E4", "0x13FF5B8"})
            checks += "FlashCheck " + (dir / "phonecheck") + "\\probe" + std::to_string(++n) + ".bin " + address + "\n";
    }
    const FlashResult r = ws.flash(o);
    ASSERT_EQ(r.outcome, FlashOutcome::Flashed) << r.status.message();
    EXPECT_EQ(view.asked, 1);
    const std::string expected = "InitFlash owner=" + pointerText(owner) + " port=3 count=3 fast=1 english=1 icon=" +
                                 pointerText(icon) + " dt=0\n" + checks + "FlashFile " + (dir / "tables\\mtdb.bin") +
                                 " 0x16D0000\n" + "FlashFile " + (dir / "tables\\ntdb.bin") + " 0x13F0000\n" +
                                 "FlashFile " + (dir / "melodies.bin") + " 0x17F0000\n";
    EXPECT_EQ(std::string(standIn.calls()), expected);
    EXPECT_EQ(melIni.read("MEL", "size54"), "1000");  // measured by the save before flashing
    const RunReport report = flasher.outcome();
    EXPECT_EQ(report.outcome, RunOutcome::Verified);
    EXPECT_EQ(report.files, std::vector<FileState>(3, FileState::Verified));
    EXPECT_EQ(report.toolReport, "stand-in");

    // Refused: nothing more than the InitFlash call.
    standIn.setAccept(FALSE);
    o.russianFlasher = true;
    o.useDownloadTool = true;
    o.notUpdateNames = true;
    EXPECT_EQ(ws.flash(o).outcome, FlashOutcome::NotStarted);
    EXPECT_EQ(std::string(standIn.calls()), "InitFlash owner=" + pointerText(owner) +
                                                " port=3 count=2 fast=1 english=0 icon=" + pointerText(icon) +
                                                " dt=1\n");

    // The check's arguments pass as they are, and its answer comes back.
    EXPECT_FALSE(flasher.flashCheck(dir / "mtdb.bin", "0x16D0000"));
    EXPECT_EQ(flasher.outcome().outcome, RunOutcome::NotThisPhone);
    standIn.setAccept(TRUE);
    EXPECT_TRUE(flasher.flashCheck(dir / "ntdb.bin", "0x13F0000"));
    EXPECT_EQ(std::string(standIn.calls()), "FlashCheck " + (dir / "ntdb.bin") + " 0x13F0000\n");

    standIn.setAccept(TRUE);
    EXPECT_EQ(ws.flashPatch(o).outcome, FlashOutcome::Flashed);
    EXPECT_EQ(std::string(standIn.calls()), "InitFlash owner=" + pointerText(owner) +
                                                " port=3 count=1 fast=1 english=0 icon=" + pointerText(icon) +
                                                " dt=1\n" + checks + "FlashFile " + (dir / "64db.bin") +
                                                " 0x1140000\n");
    ws.close();
    EXPECT_EQ(registry.readInt32("MelSize"), 65536);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, sub.c_str());
}

}  // namespace
}  // namespace melodies::win32
