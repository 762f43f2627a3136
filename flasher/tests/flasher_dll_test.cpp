// flasher.dll under Wine, through its two exports, as the melody manager
// calls it: arguments, resources, download-tool staging, the wait for the
// phone, and whole runs against the simulated phone on a COM port.
//
// Scenarios that need a peer on a COM port read their set-up from the
// environment (set by the test definitions):
//   FLASHER_TEST_COM        the port the peer sits on
//   FLASHER_TEST_FLASH      the simulated phone's flash file (Unix path)
//   FLASHER_TEST_ORIGINAL   a copy of that file from before the run
//   FLASHER_TEST_FAST       "1": 460800 bit/s
//   FLASHER_TEST_ENGLISH    "0": Russian texts
//   FLASHER_TEST_STATUS     the status text a fault run must end with
//   FLASHER_TEST_LOADER     the loader file the library must carry
//   FLASHER_TEST_TRANSCRIPT the simulated phone's record of the traffic
//   FLASHER_TEST_DIRECTOR   the folder through which phone_director.py gives
//                           each case of a table a fresh phone
//   FLASHER_TEST_STOCK      the stock flash image those phones start from
#include "flasher/flasher.h"

#include "observer.hpp"
#include "wine_env.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using flashertest::Observer;
using flashertest::narrow;

using harness::env;
using harness::fromUnix;

std::wstring widen(const std::string& utf8) {
    std::wstring out(utf8.size(), L'\0');
    out.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), static_cast<int>(out.size()))));
    return out;
}

std::vector<unsigned char> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<unsigned char> pattern(std::size_t size, unsigned seed) {
    std::vector<unsigned char> bytes(size);
    std::uint32_t x = 0x12345678u + seed * 0x9E3779B9u;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<unsigned char>(x);
    }
    return bytes;
}

std::string tempDir() {
    char temp[MAX_PATH + 1];
    GetTempPathA(sizeof temp, temp);
    return temp;
}

// The staging folders the library has made for this process in the
// temporary folder (their names carry the process id; other test programs
// share the folder).
std::vector<std::string> stagingFolders() {
    std::vector<std::string> found;
    WIN32_FIND_DATAA data;
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "qxflash-%lx-*", GetCurrentProcessId());
    HANDLE h = FindFirstFileA((tempDir() + pattern).c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return found;
    do found.push_back(tempDir() + data.cFileName + "\\");
    while (FindNextFileA(h, &data));
    FindClose(h);
    return found;
}

struct FileSpec {
    std::string name;
    std::uint32_t address;
    std::vector<unsigned char> bytes;
};

// Files of a run in a folder of their own.
struct RunFiles {
    std::string folder;
    std::vector<FileSpec> files;
    explicit RunFiles(std::vector<FileSpec> specs) : files(std::move(specs)) {
        folder = tempDir() + "flashertest-" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(folder.c_str(), nullptr);
        for (const auto& f : files) writeAll(folder + f.name, f.bytes);
    }
    ~RunFiles() {
        for (const auto& f : files) DeleteFileA((folder + f.name).c_str());
        RemoveDirectoryA(folder.c_str());
    }
    std::string path(std::size_t i) const { return folder + files[i].name; }
    static std::string address(std::uint32_t a) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", a);
        return text;
    }
};

// The download tool asks before it writes a file whose CRC does not show
// the file intact: the file's last two bytes carry the complemented
// CRC-16 (reflected 0x8408, from 0xFFFF, low byte first) of the rest.
std::vector<unsigned char> sealed(std::vector<unsigned char> bytes) {
    unsigned crc = 0xFFFF;
    for (std::size_t i = 0; i + 2 < bytes.size(); ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
    }
    crc = ~crc & 0xFFFF;
    bytes[bytes.size() - 2] = static_cast<unsigned char>(crc);
    bytes[bytes.size() - 1] = static_cast<unsigned char>(crc >> 8);
    return bytes;
}

std::vector<FileSpec> threeFiles() {
    return {{"mtdb.bin", 0x16D0000, pattern(65536, 1)},
            {"ntdb.bin", 0x13F0000, pattern(65536, 2)},
            {"melodies.bin", 0x17CF2A0, pattern(200032, 3)}};
}

// The simulated flash file equals `expected`, where `keep(flash)` first
// copies into `expected` what the check leaves out. The phone writes its
// flash file back when it is idle, so the check waits a little for it.
template <typename Keep>
::testing::AssertionResult flashEquals(std::vector<unsigned char> expected, Keep keep) {
    const std::string flashPath = fromUnix(env("FLASHER_TEST_FLASH"));
    std::vector<unsigned char> flash;
    for (int tries = 0; tries < 50; ++tries) {
        flash = readAll(flashPath);
        if (flash.size() == expected.size()) keep(flash, expected);
        if (flash == expected) return ::testing::AssertionSuccess();
        Sleep(100);
    }
    if (flash.size() != expected.size()) return ::testing::AssertionFailure() << "flash file size " << flash.size();
    std::size_t first = 0, count = 0;
    for (std::size_t i = 0; i < flash.size(); ++i)
        if (flash[i] != expected[i] && count++ == 0) first = i;
    char where[64];
    std::snprintf(where, sizeof where, "0x%zX", first + 0x1000000);
    return ::testing::AssertionFailure() << count << " bytes differ, the first at " << where;
}

// The simulated flash holds the files at their addresses and is otherwise
// as it was.
// A range left out of the comparison: the file a fault interrupted.
::testing::AssertionResult flashHolds(const std::vector<FileSpec>& files, std::uint32_t skipFrom = 0,
                                      std::uint32_t skipTo = 0) {
    std::vector<unsigned char> expected = readAll(fromUnix(env("FLASHER_TEST_ORIGINAL")));
    if (expected.size() != 0x1000000) return ::testing::AssertionFailure() << "no original flash image";
    for (const auto& f : files) std::copy(f.bytes.begin(), f.bytes.end(), expected.begin() + (f.address - 0x1000000));
    return flashEquals(std::move(expected), [&](const std::vector<unsigned char>& flash,
                                                std::vector<unsigned char>& want) {
        if (skipTo > skipFrom)
            std::copy(flash.begin() + (skipFrom - 0x1000000), flash.begin() + (skipTo - 0x1000000),
                      want.begin() + (skipFrom - 0x1000000));
    });
}

// ------------------------------------------------------------ no peer needed

TEST(Arguments, InvalidOnesReturnFalseAndTouchNothing) {
    Observer o;
    const auto before = stagingFolders();
    struct Case {
        HWND owner;
        int port, count;
        BOOL tool;
    } cases[] = {{o.owner(), 0, 3, FALSE}, {o.owner(), 3, 0, FALSE}, {nullptr, 3, 3, FALSE}, {o.owner(), -1, 3, TRUE},
                 {o.owner(), 3, 0, TRUE},  {nullptr, 3, 3, TRUE},      {o.owner(), 3, 11, TRUE}};
    for (const auto& c : cases) {
        EXPECT_FALSE(InitFlash(c.owner, c.port, c.count, FALSE, TRUE, nullptr, c.tool)) << c.port << " " << c.count;
        EXPECT_TRUE(IsWindowEnabled(o.owner()));
        EXPECT_EQ(Observer::form(), nullptr);
    }
    EXPECT_EQ(stagingFolders(), before);
    EXPECT_TRUE(o.statuses().empty());
}

TEST(Arguments, FlashFileWithoutARunDoesNothing) {
    Observer o;
    EXPECT_FALSE(InitFlash(o.owner(), 0, 1, FALSE, TRUE, nullptr, FALSE));
    FlashFile("Z:\\nonexistent", "0x16D0000");
    FlashFile(nullptr, nullptr);
    EXPECT_FALSE(FlashCheck("Z:\\nonexistent", "0x16D0000"));
    EXPECT_FALSE(FlashCheck(nullptr, nullptr));
    EXPECT_TRUE(IsWindowEnabled(o.owner()));
    EXPECT_EQ(Observer::form(), nullptr);
    EXPECT_TRUE(o.statuses().empty());
    // A report of a smaller size is filled as far as it goes.
    FlashReport small{};
    small.size = offsetof(FlashReport, fileState);
    small.fileCount = -7;
    const int outcome = FlashOutcome(&small);
    EXPECT_EQ(small.outcome, outcome);
    EXPECT_EQ(small.size, offsetof(FlashReport, fileState));
}

TEST(Resources, CarryTheBuiltToolAndTheLoaderByteForByte) {
    HMODULE lib = GetModuleHandleA("flasher.dll");
    ASSERT_NE(lib, nullptr);
    auto resource = [lib](const char* type, const char* name) {
        HRSRC r = FindResourceA(lib, name, type);
        if (!r) return std::vector<unsigned char>();
        const auto* p = static_cast<const unsigned char*>(LockResource(LoadResource(lib, r)));
        return std::vector<unsigned char>(p, p + SizeofResource(lib, r));
    };
    const auto tool = readAll("download.exe");
    ASSERT_FALSE(tool.empty());
    EXPECT_TRUE(resource("EXEFILE", "DOWNLOAD") == tool);
    const auto loader = readAll(fromUnix(env("FLASHER_TEST_LOADER")));
    ASSERT_EQ(loader.size(), 73986u);
    EXPECT_TRUE(resource(MAKEINTRESOURCEA(10), "FLASHER") == loader);
}

TEST(BuiltIn, PortThatDoesNotExist) {
    for (BOOL english : {TRUE, FALSE}) {
        Observer o;
        const DWORD start = GetTickCount();
        EXPECT_FALSE(InitFlash(o.owner(), 7, 3, FALSE, english, nullptr, FALSE));
        // "Port error!" stays long enough to be read (3 s), and the call
        // still comes back.
        EXPECT_GE(GetTickCount() - start, 3000u);
        EXPECT_LT(GetTickCount() - start, 15000u);
        EXPECT_TRUE(IsWindowEnabled(o.owner()));
        EXPECT_EQ(Observer::form(), nullptr);
        EXPECT_TRUE(o.sawInOrder(english ? std::vector<std::wstring>{L"Opening port...", L"Port error!"}
                                         : std::vector<std::wstring>{L"Открытие порта...", L"Ошибка открытия порта!"}))
            << o.dump();
        EXPECT_FALSE(o.statuses().front().ownerEnabled);
        FlashReport r{};
        r.size = sizeof r;
        EXPECT_EQ(FlashOutcome(&r), FLASH_OUTCOME_PORT_ERROR);
        EXPECT_EQ(r.fileCount, 3);
        EXPECT_EQ(r.fileState[0], FLASH_FILE_UNTOUCHED);
        // The run never opened: the calls that follow do nothing.
        FlashFile("Z:\\nonexistent", "0x16D0000");
        EXPECT_TRUE(IsWindowEnabled(o.owner()));
    }
}

TEST(ToolMode, StagesPrivatelyAndCleansUp) {
    Observer o;
    RunFiles files({{"a.bin", 0x16D0000, pattern(1000, 5)}, {"b.bin", 0x13F0000, pattern(3000, 6)}});
    const auto before = stagingFolders();
    // COM7 leads nowhere, so the tool ends at once.
    ASSERT_TRUE(InitFlash(o.owner(), 7, 2, TRUE, TRUE, nullptr, TRUE));
    EXPECT_FALSE(IsWindowEnabled(o.owner()));
    EXPECT_EQ(Observer::form(), nullptr);
    auto after = stagingFolders();
    ASSERT_EQ(after.size(), before.size() + 1);
    std::string folder;
    for (const auto& f : after)
        if (std::find(before.begin(), before.end(), f) == before.end()) folder = f;
    EXPECT_TRUE(readAll(folder + "download.EXE") == readAll("download.exe"));
    EXPECT_EQ(readAll(folder + "1000k_cs0.s37").size(), 73986u);

    FlashFile(files.path(0).c_str(), "0x16D0000");
    EXPECT_FALSE(IsWindowEnabled(o.owner()));
    EXPECT_TRUE(readAll(folder + "a.bin") == files.files[0].bytes);
    FlashFile(files.path(1).c_str(), "0x13F0000");
    EXPECT_TRUE(IsWindowEnabled(o.owner()));
    // The tool could not open the port: its own words reach the caller.
    FlashReport r{};
    r.size = sizeof r;
    EXPECT_EQ(FlashOutcome(&r), FLASH_OUTCOME_TOOL_FAILED);
    EXPECT_NE(std::string(r.toolReport).find("Failed to open the port"), std::string::npos) << r.toolReport;
    EXPECT_EQ(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES) << folder << ":" << [&] {
        std::string names;
        WIN32_FIND_DATAA data;
        HANDLE h = FindFirstFileA((folder + "*").c_str(), &data);
        if (h != INVALID_HANDLE_VALUE) {
            do names += std::string(" ") + data.cFileName;
            while (FindNextFileA(h, &data));
            FindClose(h);
        }
        return names;
    }();
    EXPECT_EQ(stagingFolders(), before);
}

TEST(ToolMode, AFileThatCannotBeStagedEndsTheRunBeforeTheTool) {
    Observer o;
    RunFiles files({{"a.bin", 0x16D0000, pattern(10, 5)}});
    const auto before = stagingFolders();
    for (const auto& bad : {std::pair<std::string, std::string>{"Z:\\nonexistent\\x.bin", "0x16D0000"},
                            {files.path(0), ""},
                            {files.path(0), "0x1 /s:460"}}) {
        ASSERT_TRUE(InitFlash(o.owner(), 7, 2, FALSE, TRUE, nullptr, TRUE));
        FlashFile(bad.first.c_str(), bad.second.c_str());
        EXPECT_TRUE(IsWindowEnabled(o.owner()));
        EXPECT_EQ(stagingFolders(), before);
        FlashFile(files.path(0).c_str(), "0x16D0000");
        EXPECT_TRUE(IsWindowEnabled(o.owner()));
        EXPECT_EQ(stagingFolders(), before);
    }
}

TEST(ToolMode, FewerCallsThanAnnouncedLeaveTheOwnerDisabledUntilTheNextRun) {
    Observer o;
    RunFiles files({{"a.bin", 0x16D0000, pattern(10, 5)}});
    const auto before = stagingFolders();
    ASSERT_TRUE(InitFlash(o.owner(), 7, 2, FALSE, TRUE, nullptr, TRUE));
    FlashFile(files.path(0).c_str(), "0x16D0000");
    EXPECT_FALSE(IsWindowEnabled(o.owner()));
    EXPECT_EQ(stagingFolders().size(), before.size() + 1);
    // The next run takes over: the old one's files go.
    ASSERT_TRUE(InitFlash(o.owner(), 7, 1, FALSE, TRUE, nullptr, TRUE));
    EXPECT_EQ(stagingFolders().size(), before.size() + 1);
    FlashFile(files.path(0).c_str(), "0x16D0000");
    EXPECT_TRUE(IsWindowEnabled(o.owner()));
    EXPECT_EQ(stagingFolders(), before);
}

// ------------------------------------------- a loader beside the program

// The file 1000k_cs0.s37 beside this program for the life of the object.
class LoaderBeside {
public:
    explicit LoaderBeside(const std::vector<unsigned char>& bytes) {
        char exe[MAX_PATH];
        const DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
        path_ = std::string(exe, n);
        path_ = path_.substr(0, path_.find_last_of('\\') + 1) + "1000k_cs0.s37";
        writeAll(path_, bytes);
    }
    ~LoaderBeside() { DeleteFileA(path_.c_str()); }
    LoaderBeside(const LoaderBeside&) = delete;
    LoaderBeside& operator=(const LoaderBeside&) = delete;

private:
    std::string path_;
};

// The carried stand-in with a header record of its own, so that a phone's
// transcript tells which of the two it was sent.
const std::string kBesideHeader = "S00F000067656E75696E652D7465737418";  // "genuine-test"

std::vector<unsigned char> besideLoader() {
    std::vector<unsigned char> carried = readAll(fromUnix(env("FLASHER_TEST_LOADER")));
    const auto eol = std::find(carried.begin(), carried.end(), '\r');
    std::vector<unsigned char> out(kBesideHeader.begin(), kBesideHeader.end());
    out.insert(out.end(), eol, carried.end());
    return out;
}

std::wstring loaderLine() {
    wchar_t text[256] = L"";
    GetWindowTextW(GetDlgItem(Observer::form(), 3), text, 256);
    return text;
}

TEST(LoaderBeside, PreferredWhenItIsAnSRecordFile) {
    const std::vector<unsigned char> carried = readAll(fromUnix(env("FLASHER_TEST_LOADER")));
    ASSERT_EQ(carried.size(), 73986u);
    std::vector<unsigned char> broken = besideLoader();
    broken[broken.size() - 4] ^= 1;  // the start record's checksum
    struct Case {
        const char* what;
        const std::vector<unsigned char>* beside;  // nullptr: none
        std::vector<unsigned char> sent;
        std::wstring english, russian;
    } cases[] = {
        {"none", nullptr, carried, L"Loader: the stand-in inside flasher.dll", L"Загрузчик: заглушка из flasher.dll"},
        {"valid", nullptr, besideLoader(), L"Loader: 1000k_cs0.s37 beside the program (stand-in)",
         L"Загрузчик: 1000k_cs0.s37 рядом с программой (заглушка)"},
        {"invalid", &broken, carried, L"Loader: inside flasher.dll (1000k_cs0.s37 here is invalid)",
         L"Загрузчик: из flasher.dll (1000k_cs0.s37 здесь неверен)"},
    };
    cases[1].beside = &cases[1].sent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<LoaderBeside> file;
        if (c.beside) file = std::make_unique<LoaderBeside>(*c.beside);

        // Download-tool mode stages it for the tool.
        Observer o;
        const auto before = stagingFolders();
        ASSERT_TRUE(InitFlash(o.owner(), 7, 1, FALSE, TRUE, nullptr, TRUE));
        for (const auto& f : stagingFolders())
            if (std::find(before.begin(), before.end(), f) == before.end()) {
                EXPECT_TRUE(readAll(f + "1000k_cs0.s37") == c.sent);
            }
        FlashFile("Z:\\nonexistent\\x.bin", "0x16D0000");  // ends the run

        // Built-in mode says which one it uses, in either language, and
        // whether the text fits its line. COM7 leads nowhere.
        for (BOOL english : {TRUE, FALSE}) {
            Observer b;
            std::wstring shown;
            bool fits = false;
            b.at(english ? L"Opening port..." : L"Открытие порта...", [&] {
                HWND line = GetDlgItem(Observer::form(), 3);
                shown = loaderLine();
                RECT r;
                GetClientRect(line, &r);
                HDC dc = GetDC(line);
                HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(line, WM_GETFONT, 0, 0)));
                SIZE size;
                GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
                SelectObject(dc, old);
                ReleaseDC(line, dc);
                fits = size.cx <= r.right && size.cy <= r.bottom;
            });
            EXPECT_FALSE(InitFlash(b.owner(), 7, 1, FALSE, english, nullptr, FALSE));
            EXPECT_EQ(narrow(shown), narrow(english ? c.english : c.russian));
            EXPECT_TRUE(fits) << narrow(shown);
        }
    }
}

// ------------------------------------------------- a peer that never answers

TEST(WaitForPhone, CloseReturnsFalseWithTheOwnerEnabled) {
    const int port = std::stoi(env("FLASHER_TEST_COM", "4"));
    for (bool useButton : {true, false}) {
        Observer o;
        bool formStayed = false;
        o.shotAt(L"Connect your phone...", useButton ? "flasher-wait-en" : "flasher-wait-en-2");
        o.at(L"Connect your phone...", [&] {
            HWND form = Observer::form();
            if (useButton) {
                PostMessageW(GetDlgItem(form, 2), BM_CLICK, 0, 0);
            } else {
                // Before the phone has answered, the window may close.
                PostMessageW(form, WM_CLOSE, 0, 0);
            }
            formStayed = true;
        });
        const DWORD start = GetTickCount();
        EXPECT_FALSE(InitFlash(o.owner(), port, 3, FALSE, TRUE, nullptr, FALSE));
        EXPECT_TRUE(formStayed);
        EXPECT_LT(GetTickCount() - start, 5000u);
        EXPECT_TRUE(IsWindowEnabled(o.owner()));
        EXPECT_EQ(Observer::form(), nullptr);
        EXPECT_TRUE(o.sawInOrder({L"Opening port...", L"Port opened!", L"Connect your phone..."})) << o.dump();
        FlashFile("Z:\\nonexistent", "0x16D0000");
        EXPECT_TRUE(IsWindowEnabled(o.owner()));
        // The port is free again.
        HANDLE h = CreateFileA(("COM" + std::to_string(port)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
}

// --------------------------------------------------- the simulated phone

int phonePort() { return std::stoi(env("FLASHER_TEST_COM", "3")); }
bool fast() { return env("FLASHER_TEST_FAST") == "1"; }
bool english() { return env("FLASHER_TEST_ENGLISH", "1") != "0"; }

std::wstring panelText(HWND form) {
    wchar_t text[256] = L"";
    GetWindowTextW(GetDlgItem(form, 1), text, 256);
    return text;
}

BOOL CALLBACK countProgressForm(HWND hwnd, LPARAM lp) {
    wchar_t name[32] = L"";
    GetClassNameW(hwnd, name, 32);
    if (std::wstring(name) == L"Tupform") ++*reinterpret_cast<int*>(lp);
    return TRUE;
}

int progressWindows() {
    int count = 0;
    EnumThreadWindows(GetCurrentThreadId(), countProgressForm, reinterpret_cast<LPARAM>(&count));
    return count;
}

// When the text was last set, by the tick count.
DWORD lastShownAt(const Observer& o, const std::wstring& text) {
    DWORD at = 0;
    for (const auto& s : o.statuses())
        if (s.text == text) at = s.tick;
    return at;
}

// After a run that ended well: the last FlashFile has returned with the port
// closed and the owner enabled and active, while the window still shows
// "Done!" (a FlashFile that had held the caller through the pause would have
// let the window go inside it). The caller's message loop then takes the
// window away, no sooner than the pause after "Done!" appeared.
void doneLingersThenGoes(const Observer& o, const std::wstring& done) {
    EXPECT_TRUE(IsWindowEnabled(o.owner()));
    EXPECT_EQ(GetActiveWindow(), o.owner());
    HWND form = Observer::form();
    ASSERT_NE(form, nullptr) << "the window went inside FlashFile";
    EXPECT_TRUE(IsWindowVisible(form));
    EXPECT_EQ(narrow(panelText(form)), narrow(done));
    HANDLE port = CreateFileA(("COM" + std::to_string(phonePort())).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(port, INVALID_HANDLE_VALUE);
    if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
    for (int i = 0; i < 200 && IsWindow(form); ++i) flashertest::pumpFor(50);
    EXPECT_FALSE(IsWindow(form)) << "the window did not go by itself";
    EXPECT_GE(GetTickCount() - lastShownAt(o, done), 1000u);
    EXPECT_EQ(progressWindows(), 0);
}

TEST(Phone, ThreeFilesBuiltIn) {
    Observer o;
    RunFiles files(threeFiles());
    const std::string tag = std::string(fast() ? "fast" : "slow") + (english() ? "-en" : "-ru");
    const std::wstring loading = english() ? L"Loading flasher... 50%" : L"Загрузка флешера... 50%";
    const std::wstring erasing2 = english() ? L"Erasing 2[3]" : L"Стирание 2[3]";
    const std::wstring flashing3 = english() ? L"Flashing 3[3]... 50%" : L"Прошивка 3[3]... 50%";
    const std::wstring done = english() ? L"Done!" : L"Готово!";
    bool refusedToClose = false;
    o.at(loading, [&] {
        HWND form = Observer::form();
        SendMessageW(form, WM_CLOSE, 0, 0);  // FormCloseQuery refuses while connected
        refusedToClose = IsWindow(form) && IsWindowVisible(form);
    });
    o.shotAt(loading, "flasher-loading-" + tag);
    o.shotAt(erasing2, "flasher-erasing-" + tag);
    o.shotAt(flashing3, "flasher-flashing-" + tag);
    o.shotAt(done, "flasher-done-" + tag);

    ASSERT_TRUE(InitFlash(o.owner(), phonePort(), 3, fast(), english(), LoadIcon(nullptr, IDI_APPLICATION), FALSE))
        << o.dump();
    EXPECT_FALSE(IsWindowEnabled(o.owner()));
    ASSERT_NE(Observer::form(), nullptr);
    for (std::size_t i = 0; i < files.files.size(); ++i) {
        FlashFile(files.path(i).c_str(), RunFiles::address(files.files[i].address).c_str());
        EXPECT_EQ(IsWindowEnabled(o.owner()) != FALSE, i + 1 == files.files.size()) << i;
    }
    doneLingersThenGoes(o, done);
    EXPECT_TRUE(refusedToClose);
    const std::vector<std::wstring> phases =
        english() ? std::vector<std::wstring>{L"Opening port...", L"Port opened!", L"Connect your phone...",
                                              L"Phone connected", L"Loading flasher... 1%", L"Loading flasher... 100%",
                                              L"Flasher loading complete!", L"Erasing 1[3]", L"Erasing 1[3].",
                                              L"Flashing 1[3]... 100%", L"Erasing 2[3]", L"Flashing 2[3]... 40%",
                                              L"Erasing 3[3]", L"Flashing 3[3]... 100%", L"Done!"}
                  : std::vector<std::wstring>{L"Открытие порта...", L"Порт открыт!", L"Подключите телефон...",
                                              L"Телефон подключен!", L"Загрузка флешера... 1%",
                                              L"Загрузка флешера завершена!", L"Стирание 1[3]", L"Прошивка 1[3]... 100%",
                                              L"Стирание 2[3]", L"Прошивка 2[3]... 40%", L"Стирание 3[3]",
                                              L"Прошивка 3[3]... 100%", L"Готово!"};
    EXPECT_TRUE(o.sawInOrder(phases)) << o.dump();
    for (const auto& s : o.statuses()) EXPECT_FALSE(s.ownerEnabled) << narrow(s.text);
    // Colours of the phases.
    auto colourOf = [&](const std::wstring& text) {
        for (const auto& s : o.statuses())
            if (s.text == text) return s.colour;
        return COLORREF(0xFFFFFFFF);
    };
    EXPECT_EQ(colourOf(english() ? L"Opening port..." : L"Открытие порта..."), 0x000000u);
    EXPECT_EQ(colourOf(loading), 0x0000FFu);
    EXPECT_EQ(colourOf(erasing2), 0xFF0000u);
    EXPECT_EQ(colourOf(flashing3), 0x008000u);
    EXPECT_EQ(colourOf(done), 0x00FF00u);
    EXPECT_TRUE(flashHolds(files.files));
    // Calls beyond the run do nothing.
    FlashFile(files.path(0).c_str(), "0x1000000");
    EXPECT_TRUE(IsWindowEnabled(o.owner()));
    EXPECT_TRUE(flashHolds(files.files));
}

TEST(Phone, EdgeSizesBuiltIn) {
    Observer o;
    RunFiles files({{"block.bin", 0x1700000, pattern(4096, 7)},
                    {"small.bin", 0x1710000, pattern(100, 8)},
                    {"empty.bin", 0x1720000, {}},
                    {"odd.bin", 0x1730000, pattern(1025, 9)}});
    ASSERT_TRUE(InitFlash(o.owner(), phonePort(), 4, fast(), TRUE, nullptr, FALSE)) << o.dump();
    for (std::size_t i = 0; i < files.files.size(); ++i)
        FlashFile(files.path(i).c_str(), RunFiles::address(files.files[i].address).c_str());
    EXPECT_TRUE(IsWindowEnabled(o.owner()));
    EXPECT_EQ(o.last(), L"Done!") << o.dump();
    EXPECT_TRUE(o.saw(L"Flashing 2[4]... 100%"));
    EXPECT_TRUE(flashHolds(files.files));
}

TEST(Phone, FewerCallsThanAnnouncedKeepTheRunUntilTheNextInitFlash) {
    Observer o;
    RunFiles files(threeFiles());
    ASSERT_TRUE(InitFlash(o.owner(), phonePort(), 3, fast(), TRUE, nullptr, FALSE)) << o.dump();
    FlashFile(files.path(0).c_str(), RunFiles::address(files.files[0].address).c_str());
    EXPECT_FALSE(IsWindowEnabled(o.owner()));
    EXPECT_NE(Observer::form(), nullptr);
    // The next run closes the old one's port and window and starts afresh.
    // The phone is still busy in its loader and does not announce itself,
    // so "Close" ends the wait.
    o.at(L"Connect your phone...", [] { PostMessageW(GetDlgItem(Observer::form(), 2), BM_CLICK, 0, 0); });
    EXPECT_FALSE(InitFlash(o.owner(), phonePort(), 1, fast(), TRUE, nullptr, FALSE));
    EXPECT_TRUE(IsWindowEnabled(o.owner()));
    EXPECT_EQ(Observer::form(), nullptr);
    EXPECT_TRUE(flashHolds({files.files[0]}));
}

// The next run while the last one's "Done!" is still up: the old window
// goes at once, never two at a time. A user who clicked the progress window
// gets the activation back in the owner when the run ends.
TEST(Phone, NextRunWhileDoneIsStillShown) {
    Observer o;
    RunFiles files({{"small.bin", 0x1710000, pattern(3000, 11)}});
    ASSERT_TRUE(InitFlash(o.owner(), phonePort(), 1, fast(), TRUE, nullptr, FALSE)) << o.dump();
    FlashFile(files.path(0).c_str(), "0x1710000");
    HWND first = Observer::form();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(narrow(panelText(first)), "Done!");

    bool firstGone = false;
    int windows = 0;
    o.at(L"Opening port...", [&] {
        firstGone = !IsWindow(first);
        windows = progressWindows();
    });
    o.at(L"Flashing 1[1]... 100%", [] { SetActiveWindow(Observer::form()); });
    // The phone starts afresh a moment after "AT##T" and announces itself.
    ASSERT_TRUE(InitFlash(o.owner(), phonePort(), 1, fast(), TRUE, nullptr, FALSE)) << o.dump();
    EXPECT_TRUE(firstGone);
    EXPECT_EQ(windows, 1);
    FlashFile(files.path(0).c_str(), "0x1710000");
    doneLingersThenGoes(o, L"Done!");
    EXPECT_TRUE(flashHolds(files.files));
}

// A program that unloads the library while "Done!" is still up, and goes on
// pumping messages: the window goes with the library, and nothing calls into
// code that is gone. (A program that ends while the window is up is every
// other run of this test program that does not wait for the window.)
TEST(Phone, UnloadWhileDoneIsStillShown) {
    char exe[MAX_PATH];
    const std::string self(exe, GetModuleFileNameA(nullptr, exe, sizeof exe));
    const std::string dir = self.substr(0, self.find_last_of('\\') + 1);
    // A copy, so that it is not the library this program was linked with.
    const std::string copy = dir + "flasher-unload-" + std::to_string(GetCurrentProcessId()) + ".dll";
    ASSERT_TRUE(CopyFileA((dir + "flasher.dll").c_str(), copy.c_str(), FALSE));
    HMODULE lib = LoadLibraryA(copy.c_str());
    ASSERT_NE(lib, nullptr);
    auto init = reinterpret_cast<decltype(&InitFlash)>(GetProcAddress(lib, "InitFlash"));
    auto flash = reinterpret_cast<decltype(&FlashFile)>(GetProcAddress(lib, "FlashFile"));
    ASSERT_TRUE(init && flash);

    Observer o;
    RunFiles files({{"small.bin", 0x1710000, pattern(2000, 12)}});
    ASSERT_TRUE(init(o.owner(), phonePort(), 1, fast(), TRUE, nullptr, FALSE)) << o.dump();
    flash(files.path(0).c_str(), "0x1710000");
    HWND form = Observer::form();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(IsWindowEnabled(o.owner()));
    ASSERT_TRUE(FreeLibrary(lib));
    EXPECT_EQ(GetModuleHandleA(copy.c_str()), nullptr);
    EXPECT_FALSE(IsWindow(form));
    // Nor are its window classes left behind, with procedures that are gone.
    WNDCLASSW wc;
    EXPECT_FALSE(GetClassInfoW(lib, L"Tupform", &wc));
    EXPECT_FALSE(GetClassInfoW(lib, L"TPanel", &wc));
    flashertest::pumpFor(1500);  // past the pause: no timer calls into the unloaded code
    EXPECT_EQ(progressWindows(), 0);
    EXPECT_TRUE(DeleteFileA(copy.c_str()));
    EXPECT_TRUE(flashHolds(files.files));
}

TEST(Phone, ThreeFilesThroughTheDownloadTool) {
    Observer o;
    std::vector<FileSpec> specs = threeFiles();
    for (auto& f : specs) f.bytes = sealed(std::move(f.bytes));
    RunFiles files(specs);
    const auto before = stagingFolders();
    ASSERT_TRUE(InitFlash(o.owner(), phonePort(), 3, fast(), TRUE, nullptr, TRUE));
    for (std::size_t i = 0; i < files.files.size(); ++i) {
        EXPECT_FALSE(IsWindowEnabled(o.owner()));
        FlashFile(files.path(i).c_str(), RunFiles::address(files.files[i].address).c_str());
    }
    EXPECT_TRUE(IsWindowEnabled(o.owner()));
    EXPECT_EQ(stagingFolders(), before);
    EXPECT_TRUE(o.statuses().empty());  // no progress window in this mode
    EXPECT_TRUE(flashHolds(files.files));
}

// The phone is sent the loader beside the program, not the carried one.
TEST(Phone, LoaderBesideTheProgram) {
    LoaderBeside file(besideLoader());
    Observer o;
    RunFiles files({threeFiles()[0]});
    std::wstring line;
    o.at(L"Flasher loading complete!", [&] { line = loaderLine(); });
    ASSERT_TRUE(InitFlash(o.owner(), phonePort(), 1, fast(), TRUE, nullptr, FALSE)) << o.dump();
    FlashFile(files.path(0).c_str(), RunFiles::address(files.files[0].address).c_str());
    EXPECT_EQ(o.last(), L"Done!") << o.dump();
    EXPECT_EQ(line, L"Loader: 1000k_cs0.s37 beside the program (stand-in)");
    EXPECT_TRUE(flashHolds(files.files));
    std::vector<unsigned char> transcript;
    for (int tries = 0; tries < 50; ++tries) {  // the phone writes it as it goes
        transcript = readAll(fromUnix(env("FLASHER_TEST_TRANSCRIPT")));
        if (std::search(transcript.begin(), transcript.end(), kBesideHeader.begin(), kBesideHeader.end()) !=
            transcript.end())
            break;
        Sleep(100);
    }
    EXPECT_NE(std::search(transcript.begin(), transcript.end(), kBesideHeader.begin(), kBesideHeader.end()),
              transcript.end());
}

// A phone that misbehaves: the run ends within its bound with the expected
// status text, the owner enabled, the window gone, and the flash holds no
// more than was really written: the files before the fault, and of the
// failing file at most what went over the line.
TEST(Phone, FaultEndsTheRun) {
    Observer o;
    RunFiles files(threeFiles());
    const std::wstring wanted = widen(env("FLASHER_TEST_STATUS"));
    const DWORD start = GetTickCount();
    bool connected = InitFlash(o.owner(), phonePort(), 3, fast(), TRUE, nullptr, FALSE) != FALSE;
    std::size_t written = 0;
    if (connected) {
        for (std::size_t i = 0; i < files.files.size(); ++i) {
            FlashFile(files.path(i).c_str(), RunFiles::address(files.files[i].address).c_str());
            if (!Observer::form()) break;
            ++written;
        }
    }
    EXPECT_LT(GetTickCount() - start, 120000u);
    EXPECT_TRUE(IsWindowEnabled(o.owner()));
    EXPECT_EQ(Observer::form(), nullptr);
    // One text, or several separated by "|" where the phone and the
    // library race to notice the same fault.
    bool expected = false;
    for (std::size_t from = 0; from <= wanted.size();) {
        const std::size_t bar = std::min(wanted.find(L'|', from), wanted.size());
        expected = expected || o.last() == wanted.substr(from, bar - from);
        from = bar + 1;
    }
    EXPECT_TRUE(expected) << narrow(o.last()) << " is not " << narrow(wanted) << "\n" << o.dump();
    EXPECT_FALSE(o.saw(L"Done!"));
    // The rest of the run touches nothing.
    for (std::size_t i = written + 1; i < files.files.size(); ++i) {
        FlashFile(files.path(i).c_str(), RunFiles::address(files.files[i].address).c_str());
        EXPECT_TRUE(IsWindowEnabled(o.owner()));
    }
    // The port is closed.
    HANDLE h = CreateFileA(("COM" + std::to_string(phonePort())).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    // Whole files before the fault; the interrupted file's sectors may be
    // erased or part written; everything else as it was.
    std::vector<FileSpec> done(files.files.begin(), files.files.begin() + static_cast<std::ptrdiff_t>(written));
    if (written < files.files.size()) {
        const std::uint32_t from = files.files[written].address & ~0xFFFFu;
        const auto end = files.files[written].address + files.files[written].bytes.size();
        EXPECT_TRUE(flashHolds(done, from, static_cast<std::uint32_t>((end + 0xFFFF) & ~std::size_t{0xFFFF})));
    } else {
        EXPECT_TRUE(flashHolds(done));
    }
}

// ------------------------------------- how a run ends: FlashOutcome

// A fresh simulated phone with these phonesim options, from
// phone_director.py ("end": none any more).
void freshPhone(const std::string& options) {
    const std::string dir = fromUnix(env("FLASHER_TEST_DIRECTOR")) + "\\";
    DeleteFileA((dir + "ready").c_str());
    writeAll(dir + "request.part", std::vector<unsigned char>(options.begin(), options.end()));
    ASSERT_TRUE(MoveFileExA((dir + "request.part").c_str(), (dir + "request").c_str(), MOVEFILE_REPLACE_EXISTING));
    if (options == "end") return;
    for (int i = 0; i < 600; ++i) {
        if (GetFileAttributesA((dir + "ready").c_str()) != INVALID_FILE_ATTRIBUTES) {
            DeleteFileA((dir + "ready").c_str());
            return;
        }
        Sleep(20);
    }
    FAIL() << "no phone for \"" << options << "\"";
}

struct DirectorEnd {
    ~DirectorEnd() { freshPhone("end"); }
};

// The flash is the original with these files written, and the worn cell
// (if any) as it was.
::testing::AssertionResult flashIs(const std::vector<const FileSpec*>& written, std::uint32_t worn = 0) {
    const std::vector<unsigned char> original = readAll(fromUnix(env("FLASHER_TEST_ORIGINAL")));
    if (original.size() != 0x1000000) return ::testing::AssertionFailure() << "no original flash image";
    std::vector<unsigned char> expected = original;
    for (const FileSpec* f : written)
        std::copy(f->bytes.begin(), f->bytes.end(), expected.begin() + (f->address - 0x1000000));
    if (worn) expected[worn - 0x1000000] = original[worn - 0x1000000];
    return flashEquals(std::move(expected), [](const std::vector<unsigned char>&, std::vector<unsigned char>&) {});
}

FlashReport lastReport() {
    FlashReport r{};
    r.size = sizeof r;
    EXPECT_EQ(FlashOutcome(&r), r.outcome);
    return r;
}

std::string statesText(const FlashReport& r) {
    std::string out;
    for (int i = 0; i < r.fileCount && i < FLASH_REPORT_FILES; ++i) out += static_cast<char>('0' + r.fileState[i]);
    return out;
}

// The status texts that end a built-in run held for the failure pause:
// "Close" is pressed at each, as a person who has read it would, once the
// line under it (`detail`) has been read.
void closeAtFailures(Observer& o, std::wstring& detail) {
    for (const wchar_t* text : {L"Check failed: file 2 of 3 differs!", L"Erase error!", L"The phone refused!",
                                L"No answer from the phone!", L"Wrong answer from the phone!",
                                L"Wrong phone: nothing written!", L"Connection lost!"})
        o.at(text, [&detail] {
            HWND form = Observer::form();
            if (!form) return;
            flashertest::pumpFor(50);  // the line under the status is set right after it
            detail = loaderLine();
            PostMessageW(GetDlgItem(form, 2), BM_CLICK, 0, 0);
        });
}

// The three files of a table run. The second file's byte at the worn cell
// differs from what the stock flash holds there, so the cell that keeps
// its byte is sure to show.
constexpr std::uint32_t kWorn = 0x13F0000 + 3000;

std::vector<FileSpec> tableFiles() {
    std::vector<FileSpec> files = {{"mtdb.bin", 0x16D0000, pattern(8192, 21)},
                                   {"ntdb.bin", 0x13F0000, pattern(8192, 22)},
                                   {"melodies.bin", 0x17D0000, pattern(5000, 23)}};
    const std::vector<unsigned char> stock = readAll(fromUnix(env("FLASHER_TEST_STOCK")));
    if (stock.size() == 0x1000000) files[1].bytes[3000] = static_cast<unsigned char>(~stock[kWorn - 0x1000000]);
    return files;
}

// Every fault of the simulated phone that a run can meet, at both speeds,
// in both modes: the run ends with one outcome, its step and file, each
// file's state, what the phone said, and the flash holds exactly the files
// the outcome says were written. Never "Done!" or VERIFIED without the
// phone's checksum and CRC matching.
TEST(Outcome, EveryFaultAtBothSpeedsInBothModes) {
    DirectorEnd end;
    struct Case {
        const char* name;
        std::string phone;  // phonesim options
        bool tool;
        int outcome, step, file;
        std::string states;     // FlashFileState of each file, '0'..'3'
        std::string phoneSaid;  // the start of it ("": none)
        std::wstring status;    // built-in: the last status text
        int whole;              // files the flash holds whole (the worn cell aside)
        bool worn;
        std::string toolSays;   // download-tool mode: in its report
    };
    const std::string worn = "--fault worn=" + RunFiles::address(kWorn);
    const Case cases[] = {
        {"good", "", false, FLASH_OUTCOME_VERIFIED, FLASH_STEP_NONE, 0, "333", "", L"Done!", 3, false, ""},
        {"good", "", true, FLASH_OUTCOME_VERIFIED, FLASH_STEP_NONE, 0, "333", "", L"", 3, false, "FLASH DOWNLOAD SUCCESSFUL"},
        {"worn", worn, false, FLASH_OUTCOME_CHECK_FAILED, FLASH_STEP_VERIFY, 2, "320", "",
         L"Check failed: file 2 of 3 differs!", 2, true, ""},
        // The tool goes on with the next file whatever a verdict was.
        {"worn", worn, true, FLASH_OUTCOME_CHECK_FAILED, FLASH_STEP_VERIFY, 2, "323", "", L"", 3, true,
         "FLASH DOWNLOAD FAILURE"},
        // The phone refuses the erase command itself (an ERROR while it
        // erases would show "Erase error!").
        {"eraseRefused", "--fault error=AT##E", false, FLASH_OUTCOME_REFUSED, FLASH_STEP_ERASE, 1, "100",
         "ERROR fault", L"The phone refused!", 0, false, ""},
        {"eraseRefused", "--fault error=AT##E", true, FLASH_OUTCOME_REFUSED, FLASH_STEP_NONE, 1, "100", "ERROR fault",
         L"", 0, false, "ERROR 4:   ERROR fault"},
        {"sumRefused", "--fault error=AT##C", false, FLASH_OUTCOME_REFUSED, FLASH_STEP_VERIFY, 1, "200", "ERROR fault",
         L"The phone refused!", 1, false, ""},
        {"sumRefused", "--fault error=AT##C", true, FLASH_OUTCOME_REFUSED, FLASH_STEP_NONE, 1, "100", "ERROR fault",
         L"", 1, false, "ERROR 4:   ERROR fault"},
        // The boot ROM refuses a record of the loader.
        {"loaderRefused", "--fault error=S2", false, FLASH_OUTCOME_REFUSED, FLASH_STEP_LOADER, 0, "000", "ERROR fault",
         L"The phone refused!", 0, false, ""},
        {"loaderRefused", "--fault error=S2", true, FLASH_OUTCOME_REFUSED, FLASH_STEP_NONE, 0, "000", "ERROR fault", L"",
         0, false, "ERROR 4:   ERROR fault"},
        // Silent after the boot ROM's first two commands (the loader's
        // records are no commands): built-in mode meets it at the greeting.
        {"silent", "--fault silent=2", false, FLASH_OUTCOME_NO_ANSWER, FLASH_STEP_GREETING, 0, "000", "",
         L"No answer from the phone!", 0, false, ""},
        {"silent", "--fault silent=2", true, FLASH_OUTCOME_TOOL_FAILED, FLASH_STEP_NONE, 0, "000", "", L"", 0, false,
         "Timeout"},
    };
    const std::vector<FileSpec> specs = tableFiles();
    RunFiles files(specs);
    for (const Case& c : cases) {
        for (BOOL fast : {FALSE, TRUE}) {
            SCOPED_TRACE(std::string(c.name) + (c.tool ? " tool" : " built-in") + (fast ? " 460800" : " 115200"));
            freshPhone(c.phone);
            Observer o;
            std::wstring detail;
            closeAtFailures(o, detail);
            const BOOL open = InitFlash(o.owner(), phonePort(), 3, fast, TRUE, nullptr, c.tool);
            EXPECT_EQ(FlashOutcome(nullptr), open ? FLASH_OUTCOME_INCOMPLETE : c.outcome);
            for (std::size_t i = 0; open && i < files.files.size(); ++i)
                FlashFile(files.path(i).c_str(), RunFiles::address(files.files[i].address).c_str());
            const FlashReport r = lastReport();
            EXPECT_EQ(r.outcome, c.outcome) << r.toolReport << "\n" << o.dump();
            EXPECT_EQ(r.step, c.step);
            EXPECT_EQ(r.file, c.file);
            EXPECT_EQ(r.fileCount, 3);
            EXPECT_EQ(statesText(r), c.states);
            EXPECT_EQ(std::string(r.phoneSaid).rfind(c.phoneSaid, 0), 0u) << r.phoneSaid;
            if (c.phoneSaid.empty()) {
                EXPECT_STREQ(r.phoneSaid, "");
            }
            if (c.tool) {
                EXPECT_NE(std::string(r.toolReport).find(c.toolSays), std::string::npos) << r.toolReport;
                EXPECT_TRUE(o.statuses().empty());
            } else {
                EXPECT_EQ(narrow(o.last()), narrow(c.status)) << o.dump();
                EXPECT_EQ(o.saw(L"Done!"), c.outcome == FLASH_OUTCOME_VERIFIED);
                if (!c.phoneSaid.empty()) {
                    EXPECT_EQ(narrow(detail), "Phone: " + std::string(r.phoneSaid));
                }
            }
            EXPECT_TRUE(IsWindowEnabled(o.owner()));
            std::vector<const FileSpec*> whole;
            for (int i = 0; i < 3; ++i)
                if (i < c.whole) whole.push_back(&files.files[static_cast<std::size_t>(i)]);
            // Tool mode goes on after the worn file: the third is whole too.
            EXPECT_TRUE(flashIs(whole, c.worn ? kWorn : 0));
        }
    }
}

// FlashCheck before any erase, in both modes: a range that equals its file
// lets the run go on; one that differs ends it with NOT_THIS_PHONE and the
// phone exactly as it was.
TEST(Outcome, CheckBeforeAnyErase) {
    DirectorEnd end;
    const std::vector<unsigned char> stock = readAll(fromUnix(env("FLASHER_TEST_STOCK")));
    ASSERT_EQ(stock.size(), 0x1000000u);
    std::vector<unsigned char> sector(stock.begin() + 0x6D0000, stock.begin() + 0x6E0000);
    std::vector<unsigned char> other = sector;
    other[0x40] ^= 0x01;
    RunFiles files({{"mtdb.bin", 0x16D0000, sector}, {"other.bin", 0x16D0000, other},
                    {"melodies.bin", 0x17D0000, pattern(5000, 31)}});
    for (BOOL tool : {FALSE, TRUE}) {
        for (bool same : {true, false}) {
            SCOPED_TRACE(std::string(tool ? "tool" : "built-in") + (same ? ", same" : ", differs"));
            freshPhone("");
            Observer o;
            std::wstring detail;
            closeAtFailures(o, detail);
            ASSERT_TRUE(InitFlash(o.owner(), phonePort(), 1, tool, TRUE, nullptr, tool)) << o.dump();
            const BOOL answer = FlashCheck(files.path(same ? 0 : 1).c_str(), "0x16D0000");
            // Download-tool mode hands the check to the tool: the answer is the outcome's.
            EXPECT_EQ(answer, same || tool);
            EXPECT_EQ(IsWindowEnabled(o.owner()) != FALSE, !answer);
            FlashFile(files.path(2).c_str(), "0x17D0000");
            EXPECT_TRUE(IsWindowEnabled(o.owner()));
            const FlashReport r = lastReport();
            if (same) {
                EXPECT_EQ(r.outcome, FLASH_OUTCOME_VERIFIED) << r.toolReport << o.dump();
                EXPECT_EQ(statesText(r), "3");
                EXPECT_TRUE(flashIs({&files.files[2]}));
            } else {
                EXPECT_EQ(r.outcome, FLASH_OUTCOME_NOT_THIS_PHONE) << r.toolReport << o.dump();
                EXPECT_EQ(r.step, FLASH_STEP_CHECK);
                EXPECT_EQ(r.file, 1);
                EXPECT_EQ(statesText(r), "0");
                EXPECT_FALSE(o.saw(L"Erasing 1[1]"));
                if (!tool) {
                    EXPECT_EQ(narrow(o.last()), "Wrong phone: nothing written!");
                    EXPECT_EQ(narrow(detail), "0x16D0000 differs from other.bin");
                } else {
                    EXPECT_NE(std::string(r.toolReport).find("nothing was written"), std::string::npos)
                        << r.toolReport;
                }
                EXPECT_TRUE(flashIs({}));
            }
        }
    }
}

}  // namespace
