// The preview player with our engine library under Windows: the library
// exports its twelve entry points, a melody starts, stops, plays again, ends
// by itself with event 127 delivered on this thread, and the engine unloads.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "smaf/smaf.hpp"
#include "smaf_fixture.hpp"
#include "smaf/smaf_player.hpp"

using namespace fixture;

namespace {

// Folder of the running test executable with its trailing separator kept (find_last_of + 1), so
// the library beside it is found whatever the working folder is.
std::string binDir() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.find_last_of("\\/") + 1);
}

// Writes the bytes to a file of that name in the temp folder and returns its full path. The stream
// is a temporary, so it is closed and flushed before the path is returned.
std::string writeTemp(const char* name, const Bytes& data) {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    std::string path = std::string(dir) + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                std::streamsize(data.size()));
    return path;
}

// Dispatches this thread's waiting messages every 10 ms until done() holds or ms milliseconds
// pass. Anything the player hands to this thread through its message queue is handled while the
// test waits.
void pumpUntil(bool (*done)(), DWORD ms) {
    DWORD start = GetTickCount();
    // The unsigned difference of tick counts stays correct even if GetTickCount wraps between the
    // two readings.
    while (!done() && GetTickCount() - start < ms) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(10);
    }
}

TEST(Ma3synLibrary, ExportsTheTwelveEntryPointsByName) {
    HMODULE lib = LoadLibraryA((binDir() + "ma3syn.dll").c_str());
    ASSERT_NE(lib, nullptr);
    for (const char* name : smaf::kEntryPointNames)
        EXPECT_NE(GetProcAddress(lib, name), nullptr) << name;
    FreeLibrary(lib);
}

TEST(Ma3synLibrary, RefusesBadMelodies) {
    HMODULE lib = LoadLibraryA((binDir() + "ma3syn.dll").c_str());
    ASSERT_NE(lib, nullptr);
    smaf::EngineTable e{};
    // Copies each FARPROC into the slot's own function-pointer type with memcpy of sizeof slot
    // bytes.
    auto get = [&](auto& slot, const char* name) {
        FARPROC p = GetProcAddress(lib, name);
        std::memcpy(&slot, &p, sizeof slot);
    };
    get(e.Initialize, "MaSound_Initialize");
    get(e.Create, "MaSound_Create");
    get(e.Load, "MaSound_Load");
    get(e.End, "MaSound_End");
    e.Initialize();
    std::int32_t f = e.Create(1);
    EXPECT_GT(f, 0);
    Bytes good = file(mobileTrack(cat({note(0, 0, 69, 100, 100), endOfSequence(100)})));
    // Cuts the good file to 4 bytes (the bare tag), to half its length and to one byte short. Load
    // must return 0 for each, and the cut is printed on failure.
    for (std::size_t cut : {std::size_t(4), good.size() / 2, good.size() - 1}) {
        Bytes b(good.begin(), good.begin() + std::ptrdiff_t(cut));
        EXPECT_EQ(e.Load(f, b.data(), std::int32_t(b.size()), 1, nullptr, 0), 0) << cut;
    }
    EXPECT_GT(e.Load(f, good.data(), std::int32_t(good.size()), 1, nullptr, 0), 0);
    e.End();
    FreeLibrary(lib);
}

// Counts end notifications. It is global because the callbacks capture nothing.
int notified = 0;

TEST(PreviewWithOurEngine, StartStopPlayAgainEndAndUnload) {
    ASSERT_TRUE(SmafLoadEngine(binDir() + "ma3syn.dll"));
    EXPECT_TRUE(SmafEngineReady());
    // 400 ms of melody.
    std::string melody = writeTemp("ma3syn_test.mmf",
                                   file(mobileTrack(cat({note(0, 0, 69, 100, 200), note(200, 0, 72, 100, 200),
                                                         endOfSequence(200)}))));
    notified = 0;
    ASSERT_TRUE(SmafPlay(melody, [] { ++notified; }));
    EXPECT_TRUE(SmafPlaying());
    SmafStop();
    EXPECT_FALSE(SmafPlaying());
    // The stop delivered its notification at once, with no message pumping.
    EXPECT_EQ(notified, 1);

    // Played twice in a row as the melody list does, then left to end.
    ASSERT_TRUE(SmafPlay(melody, [] { ++notified; }));
    ASSERT_TRUE(SmafPlay(melody, [] { ++notified; }));
    // Starting again during playback ended the first one, which notified.
    EXPECT_EQ(notified, 2);
    EXPECT_TRUE(SmafPlaying());
    DWORD start = GetTickCount();
    // The melody lasts 400 ms, so 10 s leaves ample time for it to end.
    pumpUntil([] { return !SmafPlaying(); }, 10000);
    EXPECT_FALSE(SmafPlaying()) << "no end of playback";
    EXPECT_EQ(notified, 3);
    // The 300 ms bound sits below the melody's 400 ms to allow for tick-count granularity.
    EXPECT_GE(GetTickCount() - start, 300u);  // it kept the melody's time

    // A refused melody plays nothing; a missing file neither.
    std::string bad = writeTemp("ma3syn_bad.mmf", Bytes{'M', 'M', 'M', 'D', 0, 0, 0, 9});
    // The file has only the tag and a size of 9 with no body behind it.
    EXPECT_FALSE(SmafPlay(bad, [] {}));
    EXPECT_FALSE(SmafPlay(binDir() + "no-such-melody.mmf", [] {}));
    EXPECT_FALSE(SmafPlaying());

    ASSERT_TRUE(SmafPlay(melody, [] { ++notified; }));
    SmafUnloadEngine();
    EXPECT_FALSE(SmafPlaying());
    // Unloading during playback stopped it and notified once more, bringing the count to 4.
    EXPECT_EQ(notified, 4);
    EXPECT_FALSE(SmafPlay(melody, [] {}));
    // Nothing arrives after unloading.
    pumpUntil([] { return false; }, 600);
    EXPECT_EQ(notified, 4);
    DeleteFileA(melody.c_str());
    DeleteFileA(bad.c_str());
}

}  // namespace
