// The shipped 32-bit libraries called the way a 32-bit program calls them:
// flasher.dll through its import library (stdcall InitFlash and FlashFile,
// undecorated names), a built-in run into the simulated phone; and the
// preview player loading ma3syn.dll and playing a sample through the
// MaSound_ function table (cdecl), to its end.
//
// The phone scenario reads its set-up from the environment
// (flasher/tests/with-phone.sh): FLASHER_TEST_COM, FLASHER_TEST_FLASH,
// FLASHER_TEST_ORIGINAL; the sample is TIER32_SAMPLE (a Unix path).
#include "flasher/flasher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "smaf/smaf.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

std::string env(const char* name) {
    char value[1024];
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

std::string fromUnix(const std::string& path) {
    std::string out = "Z:" + path;
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string binDir() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string s(path, n);
    return s.substr(0, s.find_last_of("\\/") + 1);
}

void pumpWhile(bool (*busy)(), DWORD ms) {
    const DWORD start = GetTickCount();
    while (busy() && GetTickCount() - start < ms) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(10);
    }
}

TEST(Tier32, FlasherThroughTheImportLibraryBuiltInIntoThePhone) {
    ASSERT_EQ(sizeof(void*), 4u) << "the 32-bit tier runs 32-bit programs";
    const int port = std::stoi(env("FLASHER_TEST_COM"));
    HWND owner = CreateWindowA("STATIC", "tier32 owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                               nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(owner, nullptr);

    // Two files of the run in a folder of their own.
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "tier32-" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    struct File {
        std::string name;
        std::uint32_t address;
        Bytes bytes;
    } files[] = {{"one.bin", 0x1700000, Bytes(70000)}, {"two.bin", 0x1720000, Bytes(3000)}};
    std::uint32_t x = 0x2545F491u;
    for (File& f : files) {
        for (auto& b : f.bytes) b = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 16);
        std::ofstream(folder + f.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
    }

    ASSERT_TRUE(InitFlash(owner, port, 2, FALSE, TRUE, LoadIcon(nullptr, IDI_APPLICATION), FALSE));
    EXPECT_FALSE(IsWindowEnabled(owner));
    FlashFile((folder + "one.bin").c_str(), "0x1700000");
    EXPECT_FALSE(IsWindowEnabled(owner));
    FlashFile((folder + "two.bin").c_str(), "0x1720000");
    EXPECT_TRUE(IsWindowEnabled(owner));

    // The phone's flash holds both files and is otherwise as it was; it
    // writes its file back when it is idle.
    Bytes expected = readAll(fromUnix(env("FLASHER_TEST_ORIGINAL")));
    ASSERT_EQ(expected.size(), 0x1000000u);
    for (const File& f : files) std::copy(f.bytes.begin(), f.bytes.end(), expected.begin() + (f.address - 0x1000000));
    Bytes flash;
    for (int tries = 0; tries < 100 && flash != expected; ++tries) {
        flash = readAll(fromUnix(env("FLASHER_TEST_FLASH")));
        if (flash != expected) Sleep(100);
    }
    EXPECT_TRUE(flash == expected) << "the phone's flash does not hold the two files";
    for (const File& f : files) DeleteFileA((folder + f.name).c_str());
    RemoveDirectoryA(folder.c_str());
    DestroyWindow(owner);
}

int ended = 0;

TEST(Tier32, PlayerPlaysASampleWithMa3syn) {
    ASSERT_TRUE(SmafLoadEngine(binDir() + "ma3syn.dll"));
    const std::string sample = fromUnix(env("TIER32_SAMPLE"));
    ended = 0;
    const DWORD start = GetTickCount();
    ASSERT_TRUE(SmafPlay(sample, [] { ++ended; })) << sample;
    EXPECT_TRUE(SmafPlaying());
    // The engine renders and delivers its end of playback on this thread.
    pumpWhile([] { return SmafPlaying(); }, 120000);
    EXPECT_FALSE(SmafPlaying()) << "no end of playback";
    EXPECT_EQ(ended, 1);
    EXPECT_GE(GetTickCount() - start, 500u) << "it ended before it could have played";
    SmafUnloadEngine();
}

}  // namespace
