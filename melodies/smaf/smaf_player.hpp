// smaf::Player, the engine side of the preview: the portable state machine
// that drives a SMAF sound engine through its MaSound_ entry points. Platform
// work (loading the library, reading the melody file, showing an error,
// bringing an engine event to the window thread) goes through PlayerHost, so
// the whole sequence of engine calls is tested natively against a recording
// fake engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Engine entry points use the C calling convention (the caller removes the
// arguments); the event procedure handed to the engine removes its own
// argument. Both only mean something on 32-bit x86 Windows.
#if defined(_WIN32) && defined(__i386__)
#define SMAF_CDECL __cdecl
#define SMAF_STDCALL __stdcall
#else
#define SMAF_CDECL
#define SMAF_STDCALL
#endif

namespace smaf {

using EventProc = std::int32_t(SMAF_STDCALL*)(std::int32_t code);

// The engine's entry points; an entry point the library does not export
// stays null.
struct EngineTable {
    std::int32_t(SMAF_CDECL* Initialize)();
    std::int32_t(SMAF_CDECL* Create)(std::int32_t);
    std::int32_t(SMAF_CDECL* Load)(std::int32_t func, unsigned char* data, std::int32_t length,
                                   std::int32_t mode, EventProc proc, std::int32_t ext);
    std::int32_t(SMAF_CDECL* Open)(std::int32_t func, std::int32_t file, std::int32_t, std::int32_t);
    std::int32_t(SMAF_CDECL* Standby)(std::int32_t func, std::int32_t file, std::int32_t);
    std::int32_t(SMAF_CDECL* Start)(std::int32_t func, std::int32_t file, std::int32_t, std::int32_t);
    std::int32_t(SMAF_CDECL* Seek)(std::int32_t func, std::int32_t file, std::int32_t, std::int32_t,
                                   std::int32_t);
    std::int32_t(SMAF_CDECL* Control)(std::int32_t func, std::int32_t file, std::int32_t code,
                                      void* param, std::int32_t);
    std::int32_t(SMAF_CDECL* Stop)(std::int32_t func, std::int32_t file, std::int32_t);
    std::int32_t(SMAF_CDECL* Close)(std::int32_t func, std::int32_t file, std::int32_t);
    std::int32_t(SMAF_CDECL* Unload)(std::int32_t func, std::int32_t file, std::int32_t);
    std::int32_t(SMAF_CDECL* End)();
};

// Exported names, in the order they are looked up (the order of EngineTable).
extern const char* const kEntryPointNames[12];

// Engine event that ends playback.
constexpr std::int32_t kEventEndOfPlayback = 127;

// Library name used when the engine path is empty.
extern const char* const kDefaultEngineName;

class Player;

// What the player needs from the platform.
class PlayerHost {
public:
    virtual ~PlayerHost() = default;
    // Loads the library; false when it cannot be loaded.
    virtual bool loadLibrary(const std::string& path) = 0;
    // Address of an exported name of the loaded library, or null.
    virtual void* lookup(const char* name) = 0;
    virtual void freeLibrary() = 0;
    // A regular file exists at path.
    virtual bool fileExists(const std::string& path) = 0;
    // Reads the whole file; on failure returns false with the platform's
    // error text.
    virtual bool readFile(const std::string& path, std::vector<unsigned char>& data,
                          std::string& error) = 0;
    virtual void showError(const std::string& text) = 0;
    // An end-of-playback event came from the engine, on any thread. The host
    // hands it to player.deliverEvent on the thread that owns the player: at
    // once when already there, through its message queue otherwise.
    virtual void forwardEvent(Player& player, std::int32_t code, std::uint32_t playback) = 0;
};

class Player {
public:
    explicit Player(PlayerHost& host);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    void loadEngine(const std::string& path);
    void unloadEngine();
    bool play(const std::string& path, std::function<void()> notify);
    void stop();

    bool playing() const { return playing_; }
    bool engineReady() const { return engineReady_; }
    bool libraryLoaded() const { return libraryLoaded_; }
    const std::string& libraryPath() const { return libraryPath_; }
    std::int32_t melodyLength() const { return melodyLength_; }
    bool holdsMelody() const { return !melody_.empty(); }

    // The procedure handed to MaSound_Load.
    static std::int32_t SMAF_STDCALL EngineEvent(std::int32_t code);
    // Delivery of a forwarded event; it stops only the playback it was
    // raised for.
    void deliverEvent(std::int32_t code, std::uint32_t playback);

private:
    void onEngineEvent(std::int32_t code);
    void releaseMelody();

    PlayerHost& host_;
    std::string libraryPath_;
    bool libraryLoaded_ = false;
    EngineTable engine_{};
    std::int32_t function_ = 0;
    std::int32_t file_ = 0;
    std::vector<unsigned char> melody_;
    std::int32_t melodyLength_ = 0;
    bool playing_ = false;
    bool engineReady_ = false;
    std::function<void()> notify_;
    // Counts playbacks, so an event raised for one cannot stop the next.
    std::atomic<std::uint32_t> playback_{0};
    // Inside an operation of the player: an engine event now is a re-entry
    // from one of our own engine calls and is not acted on.
    int busy_ = 0;
};

}  // namespace smaf
