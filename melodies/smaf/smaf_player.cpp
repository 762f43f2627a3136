#include "smaf/smaf_player.hpp"

#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

namespace smaf {

const char* const kEntryPointNames[12] = {
    "MaSound_Initialize", "MaSound_Create", "MaSound_Load",    "MaSound_Open",
    "MaSound_Standby",    "MaSound_Start",  "MaSound_Seek",    "MaSound_Control",
    "MaSound_Stop",       "MaSound_Close",  "MaSound_Unload",  "MaSound_End",
};

const char* const kDefaultEngineName = "ma3smwemu_gsm.dll";

namespace {

// The player the engine's events go to: the one made or played last.
Player* g_current = nullptr;

// Marks the player busy for the length of one operation (operations nest:
// play calls stop).
class BusyScope {
public:
    explicit BusyScope(int& depth) : depth_(depth) { ++depth_; }
    ~BusyScope() { --depth_; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    int& depth_;
};

template <typename F>
void bind(F& slot, void* address) {
    // Function pointers and data pointers have one size on every platform
    // this runs on; memcpy keeps the conversion well defined.
    static_assert(sizeof(F) == sizeof(void*));
    std::memcpy(&slot, &address, sizeof slot);
}

// Each entry of the table, in the order of kEntryPointNames, bound to the
// library's call of that name (null where the library has none).
template <typename... F>
void bindEntries(PlayerHost& host, F&... entries) {
    static_assert(sizeof...(F) == std::size(kEntryPointNames));
    std::size_t i = 0;
    (bind(entries, host.lookup(kEntryPointNames[i++])), ...);
}

}  // namespace

Player::Player(PlayerHost& host) : host_(host) { g_current = this; }

Player::~Player() {
    if (g_current == this) g_current = nullptr;
}

void Player::loadEngine(const std::string& path) {
    BusyScope busy(busy_);
    if (libraryLoaded_) unloadEngine();
    function_ = 0;
    file_ = 0;
    releaseMelody();
    playing_ = false;
    libraryPath_ = path.empty() ? kDefaultEngineName : path;
    if (!host_.loadLibrary(libraryPath_)) return;
    libraryLoaded_ = true;
    engine_ = EngineTable{};
    bindEntries(host_, engine_.Initialize, engine_.Create, engine_.Load, engine_.Open, engine_.Standby,
                engine_.Start, engine_.Seek, engine_.Control, engine_.Stop, engine_.Close, engine_.Unload,
                engine_.End);
    engineReady_ = true;
}

void Player::unloadEngine() {
    BusyScope busy(busy_);
    if (!libraryLoaded_) return;
    if (playing_) stop();
    if (engine_.End) engine_.End();
    host_.freeLibrary();
    libraryLoaded_ = false;
    engine_ = EngineTable{};
}

bool Player::play(const std::string& path, std::function<void()> notify) {
    BusyScope busy(busy_);
    if (!libraryLoaded_ || !host_.fileExists(path)) return false;
    if (playing_) stop();
    function_ = 0;
    file_ = 0;

    std::vector<unsigned char> data;
    std::string error;
    if (!host_.readFile(path, data, error)) {
        host_.showError(error);
        return false;
    }
    if (data.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        host_.showError("The melody file is too large.");
        return false;
    }
    melody_ = std::move(data);
    melodyLength_ = static_cast<std::int32_t>(melody_.size());
    g_current = this;

    if (engine_.Initialize) engine_.Initialize();
    if (engine_.Create) function_ = engine_.Create(1);
    if (engine_.Load)
        file_ = engine_.Load(function_, melody_.data(), melodyLength_, 1, &Player::EngineEvent, 0);
    if (file_ == 0) {
        releaseMelody();
        return false;
    }
    if (engine_.Open && engine_.Standby && engine_.Start && engine_.Control) {
        engine_.Open(function_, file_, 0, 0);
        engine_.Standby(function_, file_, 0);
        engine_.Control(function_, file_, 5, nullptr, 0);
        std::int32_t volume = 100;
        engine_.Control(function_, file_, 0, &volume, 0);
        ++playback_;
        engine_.Start(function_, file_, 1, 0);
        playing_ = true;
    }
    notify_ = std::move(notify);
    return true;
}

void Player::stop() {
    BusyScope busy(busy_);
    if (!playing_) return;
    // Taken out first: a notification that starts another preview must not
    // find itself stored again.
    std::function<void()> notify = std::move(notify_);
    notify_ = nullptr;
    const std::uint32_t stopping = playback_.load();
    if (notify) notify();
    // A notification that started another preview has stopped this playback
    // already (through play); the engine now plays the new one.
    if (playback_.load() != stopping) return;
    playing_ = false;
    ++playback_;
    if (engine_.Stop && engine_.Close && engine_.Unload) {
        engine_.Stop(function_, file_, 0);
        engine_.Close(function_, file_, 0);
        engine_.Unload(function_, file_, 0);
    }
    releaseMelody();
    if (engine_.End) engine_.End();
}

std::int32_t SMAF_STDCALL Player::EngineEvent(std::int32_t code) {
    if (g_current) g_current->onEngineEvent(code);
    return 0;
}

void Player::onEngineEvent(std::int32_t code) {
    // This may run on a thread of the engine's own: only the atomic counter
    // is read here, everything else happens where the host delivers it.
    if (code != kEventEndOfPlayback) return;
    host_.forwardEvent(*this, code, playback_.load());
}

void Player::deliverEvent(std::int32_t code, std::uint32_t playback) {
    if (code != kEventEndOfPlayback || busy_ > 0 || !playing_ || playback != playback_.load()) return;
    stop();
}

void Player::releaseMelody() {
    std::vector<unsigned char>().swap(melody_);
    melodyLength_ = 0;
}

}  // namespace smaf
