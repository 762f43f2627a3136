// smaf::Player's sequences of engine calls, against a recording fake
// engine and a fake platform.
#include "smaf/smaf_player.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using smaf::EventProc;

// Each fake engine entry point appends its name and its arguments in parentheses here, so a test
// can compare the whole sequence of engine calls against lists such as kStart and kStop.
std::vector<std::string> calls;
// The callback the player handed to Load; tests call it directly to act as the engine raising an
// event.
EventProc eventProc = nullptr;
// The value fLoad returns: kStart shows it passed on as the second argument of Open through
// Unload. When it is 0, play stops right after Load and fails.
std::int32_t loadResult = 3;
// Keeps the player's own buffer pointer from Load, so fStop can check that the buffer still holds
// the bytes it was loaded with.
const unsigned char* loadedData = nullptr;
std::vector<unsigned char> loadedCopy;
// When set, fStop calls the callback with 127 from inside Stop, to check that the player does not
// run its stop sequence a second time.
bool stopRaisesEvent = false;
bool melodyIntactAtStop = false;

// Formats the integers as a parenthesised list, e.g. args({7, 3, 0, 0}) gives "(7,3,0,0)".
std::string args(std::initializer_list<long long> v) {
    std::string s = "(";
    bool first = true;
    for (long long x : v) {
        if (!first) s += ",";
        s += std::to_string(x);
        first = false;
    }
    return s + ")";
}

std::int32_t SMAF_CDECL fInitialize() { calls.push_back("Initialize"); return 0; }
// The 7 returned here is the first argument of every later engine call in the expected sequences.
std::int32_t SMAF_CDECL fCreate(std::int32_t a) { calls.push_back("Create" + args({a})); return 7; }
// Records only f, n, m and x; the data pointer and callback are kept in the globals instead. For
// a.mmf, n is 6, the length of "MMMD-a".
std::int32_t SMAF_CDECL fLoad(std::int32_t f, unsigned char* d, std::int32_t n, std::int32_t m,
                              EventProc p, std::int32_t x) {
    calls.push_back("Load" + args({f, n, m, x}));
    eventProc = p;
    loadedData = d;
    loadedCopy.assign(d, d + n);
    return loadResult;
}
std::int32_t SMAF_CDECL fOpen(std::int32_t f, std::int32_t h, std::int32_t a, std::int32_t b) {
    calls.push_back("Open" + args({f, h, a, b})); return 0;
}
std::int32_t SMAF_CDECL fStandby(std::int32_t f, std::int32_t h, std::int32_t a) {
    calls.push_back("Standby" + args({f, h, a})); return 0;
}
std::int32_t SMAF_CDECL fStart(std::int32_t f, std::int32_t h, std::int32_t a, std::int32_t b) {
    calls.push_back("Start" + args({f, h, a, b})); return 0;
}
std::int32_t SMAF_CDECL fSeek(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    calls.push_back("Seek"); return 0;
}
// A null parameter shows as -1 and any other is read as an int32. So "Control(7,3,5,-1,0)" is a
// call without a value and "Control(7,3,0,100,0)" passes a pointer to 100.
std::int32_t SMAF_CDECL fControl(std::int32_t f, std::int32_t h, std::int32_t c, void* p, std::int32_t x) {
    long long v = p ? *static_cast<std::int32_t*>(p) : -1;
    calls.push_back("Control" + args({f, h, c, v, x})); return 0;
}
std::int32_t SMAF_CDECL fStop(std::int32_t f, std::int32_t h, std::int32_t a) {
    calls.push_back("Stop" + args({f, h, a}));
    // False when Load never ran (loadedData is null); otherwise true only if every loaded byte is
    // still the same at the moment of Stop.
    melodyIntactAtStop = loadedData && std::equal(loadedCopy.begin(), loadedCopy.end(), loadedData);
    if (stopRaisesEvent && eventProc) eventProc(127);
    return 0;
}
std::int32_t SMAF_CDECL fClose(std::int32_t f, std::int32_t h, std::int32_t a) {
    calls.push_back("Close" + args({f, h, a})); return 0;
}
std::int32_t SMAF_CDECL fUnload(std::int32_t f, std::int32_t h, std::int32_t a) {
    calls.push_back("Unload" + args({f, h, a})); return 0;
}
std::int32_t SMAF_CDECL fEnd() { calls.push_back("End"); return 0; }

// The library's exports as name-to-function pointers, built once on first use; a name not in the
// table gives nullptr.
void* exported(const std::string& name) {
    static const std::map<std::string, void*> table = {
        {"MaSound_Initialize", reinterpret_cast<void*>(&fInitialize)},
        {"MaSound_Create", reinterpret_cast<void*>(&fCreate)},
        {"MaSound_Load", reinterpret_cast<void*>(&fLoad)},
        {"MaSound_Open", reinterpret_cast<void*>(&fOpen)},
        {"MaSound_Standby", reinterpret_cast<void*>(&fStandby)},
        {"MaSound_Start", reinterpret_cast<void*>(&fStart)},
        {"MaSound_Seek", reinterpret_cast<void*>(&fSeek)},
        {"MaSound_Control", reinterpret_cast<void*>(&fControl)},
        {"MaSound_Stop", reinterpret_cast<void*>(&fStop)},
        {"MaSound_Close", reinterpret_cast<void*>(&fClose)},
        {"MaSound_Unload", reinterpret_cast<void*>(&fUnload)},
        {"MaSound_End", reinterpret_cast<void*>(&fEnd)},
    };
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

// An event the fake host held back, with the playback number the player attached, so a test can
// deliver it later.
struct PendingEvent {
    std::int32_t code;
    std::uint32_t playback;
};

// Fake platform: records library loads, lookups, frees and shown errors. It serves files from an
// in-memory map and can hold events back instead of delivering them.
class FakePlayerHost : public smaf::PlayerHost {
public:
    bool loadLibrary(const std::string& path) override {
        loads.push_back(path);
        // Whether the load succeeds is set by the test through loadable.
        loaded = loadable;
        return loadable;
    }
    void* lookup(const char* name) override {
        looked.push_back(name);
        // Names in missing give null even though exported knows them, to model a library lacking
        // some entry points.
        return missing.count(name) ? nullptr : exported(name);
    }
    void freeLibrary() override { ++frees; loaded = false; }
    bool fileExists(const std::string& path) override { return files.count(path) > 0; }
    bool readFile(const std::string& path, std::vector<unsigned char>& data, std::string& error) override {
        // A path in unreadable fails with a platform-style message, which the player is expected
        // to show unchanged.
        if (unreadable.count(path)) {
            error = "Access is denied.";
            return false;
        }
        auto it = files.find(path);
        data.assign(it->second.begin(), it->second.end());
        return true;
    }
    void showError(const std::string& text) override { errors.push_back(text); }
    // With queueEvents set, events are only queued, as if posted from an engine thread to the
    // window thread; otherwise they reach the player at once.
    void forwardEvent(smaf::Player& player, std::int32_t code, std::uint32_t playback) override {
        if (queueEvents)
            queued.push_back({code, playback});
        else
            player.deliverEvent(code, playback);
    }

    bool loadable = true;
    bool loaded = false;
    bool queueEvents = false;
    int frees = 0;
    std::vector<std::string> loads, looked, errors;
    std::set<std::string> missing, unreadable;
    // a.mmf is 6 bytes and b.mmf 7, which is where the 6 in Load(7,6,1,0) and melodyLength() of 6
    // come from.
    std::map<std::string, std::string> files{{"a.mmf", "MMMD-a"}, {"b.mmf", "MMMD-bb"}};
    std::vector<PendingEvent> queued;
};

// The calls play makes for a.mmf once the engine is loaded, with Create's 7, the 6-byte length and
// Load's 3 traced through.
const std::vector<std::string> kStart = {
    "Initialize", "Create(1)", "Load(7,6,1,0)", "Open(7,3,0,0)", "Standby(7,3,0)",
    "Control(7,3,5,-1,0)", "Control(7,3,0,100,0)", "Start(7,3,1,0)"};
// Stopping a playback goes through Stop, Close and Unload on handle 3, then End.
const std::vector<std::string> kStop = {"Stop(7,3,0)", "Close(7,3,0)", "Unload(7,3,0)", "End"};

// Takes a by value so the constant lists stay unchanged.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class PlayerTest : public ::testing::Test {
protected:
    // The fake engine's state is global and outlives each test, so it is reset here. loadedCopy
    // needs no reset because each Load reassigns it.
    void SetUp() override {
        calls.clear();
        eventProc = nullptr;
        loadResult = 3;
        loadedData = nullptr;
        stopRaisesEvent = false;
        melodyIntactAtStop = false;
    }
    // Clears the call log so tests see only calls made after the engine is loaded; loading makes
    // no engine calls.
    void loadEngine() {
        player.loadEngine("C:\\prog\\ma3syn.dll");
        calls.clear();
    }
    FakePlayerHost host;
    smaf::Player player{host};
    int notified = 0;
    // Counts how often the player runs the notification passed to play.
    std::function<void()> notify = [this] { ++notified; };
};

TEST_F(PlayerTest, LoadEngineLooksUpTwelveNamesInOrder) {
    player.loadEngine("C:\\prog\\ma3.dll");
    EXPECT_EQ(host.loads, std::vector<std::string>{"C:\\prog\\ma3.dll"});
    EXPECT_EQ(host.looked, std::vector<std::string>(std::begin(smaf::kEntryPointNames),
                                                    std::end(smaf::kEntryPointNames)));
    EXPECT_TRUE(player.engineReady());
    EXPECT_TRUE(calls.empty());
}

TEST_F(PlayerTest, EmptyPathLoadsTheDefaultLibraryName) {
    player.loadEngine("");
    EXPECT_EQ(host.loads, std::vector<std::string>{"ma3smwemu_gsm.dll"});
}

TEST_F(PlayerTest, NoLibraryMeansNoEngineAndNoPreview) {
    host.loadable = false;
    player.loadEngine("C:\\prog\\ma3.dll");
    EXPECT_FALSE(player.engineReady());
    EXPECT_FALSE(player.play("a.mmf", notify));
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(PlayerTest, PlayRunsTheStartSequenceAndStopTheFullCycle) {
    loadEngine();
    ASSERT_TRUE(player.play("a.mmf", notify));
    EXPECT_EQ(calls, kStart);
    EXPECT_TRUE(player.playing());
    EXPECT_TRUE(player.holdsMelody());
    EXPECT_EQ(player.melodyLength(), 6);
    EXPECT_EQ(loadedCopy, std::vector<unsigned char>({'M', 'M', 'M', 'D', '-', 'a'}));

    player.stop();
    EXPECT_EQ(calls, join(kStart, kStop));
    EXPECT_TRUE(melodyIntactAtStop);  // the buffer lives until the engine is stopped
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(player.playing());
    EXPECT_FALSE(player.holdsMelody());
}

// The second play first runs the full stop of the first playback, which fires only the first
// notification, and then starts again.
TEST_F(PlayerTest, TwoPlaysInARowStopTheFirstAndStartAgain) {
    loadEngine();
    int first = 0, second = 0;
    ASSERT_TRUE(player.play("a.mmf", [&] { ++first; }));
    ASSERT_TRUE(player.play("a.mmf", [&] { ++second; }));
    EXPECT_EQ(calls, join(join(kStart, kStop), kStart));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_TRUE(player.playing());
}

// Stop with nothing playing makes no engine calls and does not notify again.
TEST_F(PlayerTest, StopWhenIdleDoesNothing) {
    loadEngine();
    player.stop();
    EXPECT_TRUE(calls.empty());
    ASSERT_TRUE(player.play("a.mmf", notify));
    player.stop();
    calls.clear();
    player.stop();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(notified, 1);
}

// A file the host does not have fails before any engine call and leaves the current playback and
// its notification untouched, with no error shown.
TEST_F(PlayerTest, MissingFileLeavesTheRunningPlaybackAlone) {
    loadEngine();
    ASSERT_TRUE(player.play("a.mmf", notify));
    calls.clear();
    EXPECT_FALSE(player.play("nowhere.mmf", notify));
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(player.playing());
    EXPECT_EQ(notified, 0);
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(PlayerTest, UnreadableFileShowsThePlatformErrorAndPlaysNothing) {
    loadEngine();
    host.unreadable.insert("a.mmf");
    EXPECT_FALSE(player.play("a.mmf", notify));
    EXPECT_EQ(host.errors, std::vector<std::string>{"Access is denied."});
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(player.playing());
}

// Load returning 0 ends play after three calls, with no Open and no stop sequence, and the melody
// buffer is dropped.
TEST_F(PlayerTest, RefusedMelodyReleasesTheBuffer) {
    loadEngine();
    loadResult = 0;
    EXPECT_FALSE(player.play("a.mmf", notify));
    EXPECT_EQ(calls, std::vector<std::string>({"Initialize", "Create(1)", "Load(7,6,1,0)"}));
    EXPECT_FALSE(player.playing());
    EXPECT_FALSE(player.holdsMelody());
    EXPECT_TRUE(host.errors.empty());
}

// Only event code 127 ends playback; it runs the same stop sequence as stop() and notifies once.
TEST_F(PlayerTest, EndOfPlaybackEventStopsAndReleases) {
    loadEngine();
    ASSERT_TRUE(player.play("a.mmf", notify));
    ASSERT_NE(eventProc, nullptr);
    calls.clear();
    eventProc(3);  // other codes mean nothing
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(player.playing());
    eventProc(127);
    EXPECT_EQ(calls, kStop);
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(player.playing());
    EXPECT_FALSE(player.holdsMelody());
    // The next preview does not stop anything first.
    calls.clear();
    ASSERT_TRUE(player.play("a.mmf", notify));
    EXPECT_EQ(calls, kStart);
}

// Events carry a playback number, and one from an earlier playback is dropped on delivery.
// queued[0] belongs to a.mmf and does nothing after b.mmf starts, while queued[1] from b.mmf stops
// it.
TEST_F(PlayerTest, LateEventOfAnEarlierPlaybackIsIgnored) {
    loadEngine();
    host.queueEvents = true;  // as if raised on an engine thread
    ASSERT_TRUE(player.play("a.mmf", notify));
    eventProc(127);
    ASSERT_EQ(host.queued.size(), 1u);
    EXPECT_TRUE(player.playing());  // nothing happens off the window thread
    ASSERT_TRUE(player.play("b.mmf", notify));
    calls.clear();
    player.deliverEvent(host.queued[0].code, host.queued[0].playback);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(player.playing());
    eventProc(127);
    player.deliverEvent(host.queued[1].code, host.queued[1].playback);
    EXPECT_EQ(calls, kStop);
}

// The 127 raised inside Stop must not start a second stop sequence or a second notification.
TEST_F(PlayerTest, EventRaisedInsideStopDoesNotStopTwice) {
    loadEngine();
    stopRaisesEvent = true;
    ASSERT_TRUE(player.play("a.mmf", notify));
    calls.clear();
    player.stop();
    EXPECT_EQ(calls, kStop);
    EXPECT_EQ(notified, 1);
}

// The notification runs where play may be called again, and the new playback keeps its own
// notification, which the second stop fires.
TEST_F(PlayerTest, NotificationMayStartTheNextPreview) {
    loadEngine();
    int second = 0;
    ASSERT_TRUE(player.play("a.mmf", [&] { player.play("b.mmf", [&] { ++second; }); }));
    player.stop();
    // The new playback runs and keeps its own notification.
    EXPECT_TRUE(player.playing());
    player.stop();
    EXPECT_EQ(second, 1);
}

// unloadEngine runs the stop sequence and then a further End, and frees the library once.
// engineReady() stays true, yet play fails, and a second unload frees nothing.
TEST_F(PlayerTest, UnloadStopsEndsAndFreesButKeepsEngineReady) {
    loadEngine();
    ASSERT_TRUE(player.play("a.mmf", notify));
    calls.clear();
    player.unloadEngine();
    EXPECT_EQ(calls, join(kStop, {"End"}));
    EXPECT_EQ(host.frees, 1);
    EXPECT_TRUE(player.engineReady());
    EXPECT_FALSE(player.play("a.mmf", notify));
    player.unloadEngine();
    EXPECT_EQ(host.frees, 1);
}

// Loading while an engine is loaded makes an End call and frees the old library before taking the
// new path.
TEST_F(PlayerTest, LoadingAgainUnloadsFirst) {
    loadEngine();
    player.loadEngine("other.dll");
    EXPECT_EQ(calls, std::vector<std::string>{"End"});
    EXPECT_EQ(host.frees, 1);
    EXPECT_EQ(player.libraryPath(), "other.dll");
}

// One row per set of missing entry points: the lookup names without the "MaSound_" prefix, the
// calls expected from play, whether it then plays, and the calls expected from stop.
struct MissingCase {
    const char* name;
    std::vector<std::string> missing;
    std::vector<std::string> playCalls;
    bool plays;
    std::vector<std::string> stopCalls;
};

class MissingEntryPoints : public ::testing::TestWithParam<MissingCase> {};

// Builds its own host and player rather than using the fixture, so the globals it reads are reset
// here. play must report success in every row except the one missing only Load, even in rows where
// playing() stays false.
TEST_P(MissingEntryPoints, TurnTheirCallsIntoNothing) {
    const MissingCase& c = GetParam();
    calls.clear();
    loadResult = 3;
    FakePlayerHost host;
    for (auto& m : c.missing) host.missing.insert("MaSound_" + m);
    smaf::Player player(host);
    player.loadEngine("x.dll");
    bool ok = player.play("a.mmf", [] {});
    EXPECT_EQ(calls, c.playCalls);
    EXPECT_EQ(player.playing(), c.plays);
    EXPECT_EQ(ok, c.missing != std::vector<std::string>{"Load"});
    calls.clear();
    player.stop();
    EXPECT_EQ(calls, c.stopCalls);
}

std::vector<std::string> without(std::vector<std::string> v, const std::string& prefix) {
    // rfind(prefix, 0) == 0 is a starts-with test, so every call whose text begins with prefix is
    // removed.
    std::erase_if(v, [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
    return v;
}

const std::vector<std::string> kFirst3 = {"Initialize", "Create(1)", "Load(7,6,1,0)"};

// Missing Create leaves handle 0 in all later calls. Missing Open, Standby, Start or Control stops
// play after Load and leaves nothing to stop. Missing Stop, Close or Unload cuts stop down to End.
// Seek is never part of either sequence, so its row matches the full sequences.
INSTANTIATE_TEST_SUITE_P(
    Table, MissingEntryPoints,
    ::testing::Values(
        MissingCase{"Initialize", {"Initialize"}, without(kStart, "Initialize"), true, kStop},
        MissingCase{"Create", {"Create"},
                    {"Initialize", "Load(0,6,1,0)", "Open(0,3,0,0)", "Standby(0,3,0)",
                     "Control(0,3,5,-1,0)", "Control(0,3,0,100,0)", "Start(0,3,1,0)"},
                    true,
                    {"Stop(0,3,0)", "Close(0,3,0)", "Unload(0,3,0)", "End"}},
        MissingCase{"Load", {"Load"}, {"Initialize", "Create(1)"}, false, {}},
        MissingCase{"End", {"End"}, kStart, true, without(kStop, "End")},
        MissingCase{"Open", {"Open"}, kFirst3, false, {}},
        MissingCase{"Standby", {"Standby"}, kFirst3, false, {}},
        MissingCase{"Start", {"Start"}, kFirst3, false, {}},
        MissingCase{"Control", {"Control"}, kFirst3, false, {}},
        MissingCase{"Stop", {"Stop"}, kStart, true, {"End"}},
        MissingCase{"Close", {"Close"}, kStart, true, {"End"}},
        MissingCase{"Unload", {"Unload"}, kStart, true, {"End"}},
        MissingCase{"Seek", {"Seek"}, kStart, true, kStop},
        MissingCase{"AllButStart", {"Stop", "Close", "Unload", "End"}, kStart, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
