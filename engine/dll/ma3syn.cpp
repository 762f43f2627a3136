// ma3syn.dll: our SMAF sound engine behind the MaSound_ entry points.
//
// Calls come from the caller's window thread. Playback runs on a thread of
// the engine that renders into waveOut buffers (or, where no sound device
// exists, keeps real time without one). The end of playback is posted to a
// message-only window created on the caller's thread, whose procedure calls
// the caller's event procedure with 127: the caller sees the event only
// while it dispatches messages, never during one of its own calls and never
// on another thread.
#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "song.hpp"
#include "synth.hpp"

#if defined(__i386__)
#define MA_CDECL __cdecl
#define MA_STDCALL __stdcall
#else
#define MA_CDECL
#define MA_STDCALL
#endif

using EventProc = std::int32_t(MA_STDCALL*)(std::int32_t);

namespace {

constexpr int kRate = 22050;
constexpr std::size_t kBufferFrames = 2048;  // about 93 ms
constexpr int kBuffers = 4;
constexpr UINT kEndMessage = WM_APP + 1;
const char kWindowClass[] = "Ma3synEvents";
constexpr std::int32_t kFunctionHandle = 1;
constexpr std::int32_t kEndOfPlayback = 127;

HINSTANCE g_module = nullptr;

class Playback {
public:
    Playback(const ma3::Song& song, int volume, int repeats, HWND notify, std::uint32_t serial)
        : synth_(song, kRate), volume_(volume), repeats_(repeats), forever_(repeats == 0),
          notify_(notify), serial_(serial) {
        wake_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        thread_ = std::thread([this] { run(); });
    }
    ~Playback() {
        stop_ = true;
        if (wake_) SetEvent(wake_);
        if (thread_.joinable()) thread_.join();
        if (wake_) CloseHandle(wake_);
    }
    void setVolume(int v) { volume_ = v; }

private:
    // Renders the next block; false once the melody (with its repeats) is over.
    bool fill(std::int16_t* out, std::size_t& frames) {
        synth_.setVolume(volume_);
        std::size_t n = synth_.render(out, kBufferFrames);
        while (n < kBufferFrames && synth_.finished() && (forever_ || --repeats_ > 0)) {
            synth_.restart();
            std::size_t more = synth_.render(out + n, kBufferFrames - n);
            if (more == 0) break;
            n += more;
        }
        frames = n;
        return n > 0;
    }

    void run() {
        WAVEFORMATEX fmt{};
        fmt.wFormatTag = WAVE_FORMAT_PCM;
        fmt.nChannels = 1;
        fmt.nSamplesPerSec = kRate;
        fmt.wBitsPerSample = 16;
        fmt.nBlockAlign = 2;
        fmt.nAvgBytesPerSec = kRate * 2;
        HWAVEOUT out = nullptr;
        bool device = waveOutOpen(&out, WAVE_MAPPER, &fmt, reinterpret_cast<DWORD_PTR>(wake_), 0,
                                  CALLBACK_EVENT) == MMSYSERR_NOERROR;
        bool ended = device ? playDevice(out) : playSilently();
        if (ended && !stop_) PostMessageA(notify_, kEndMessage, WPARAM(serial_), LPARAM(kEndOfPlayback));
    }

    bool playDevice(HWAVEOUT out) {
        std::vector<std::int16_t> memory(kBufferFrames * kBuffers);
        WAVEHDR hdr[kBuffers]{};
        bool queued[kBuffers]{};
        bool more = true;
        // A device that stops taking buffers (a sound server that went away)
        // must not hold the melody forever: past its due time plus a grace
        // period the playback counts as over.
        auto due = std::chrono::steady_clock::now();
        for (;;) {
            bool busy = false;
            for (int i = 0; i < kBuffers; ++i) {
                if (queued[i] && !(hdr[i].dwFlags & WHDR_DONE)) {
                    busy = true;
                    continue;
                }
                if (queued[i]) {
                    waveOutUnprepareHeader(out, &hdr[i], sizeof hdr[i]);
                    queued[i] = false;
                }
                std::size_t frames = 0;
                if (!stop_ && more && (more = fill(&memory[i * kBufferFrames], frames))) {
                    hdr[i] = WAVEHDR{};
                    hdr[i].lpData = reinterpret_cast<LPSTR>(&memory[i * kBufferFrames]);
                    hdr[i].dwBufferLength = DWORD(frames * 2);
                    waveOutPrepareHeader(out, &hdr[i], sizeof hdr[i]);
                    if (waveOutWrite(out, &hdr[i], sizeof hdr[i]) == MMSYSERR_NOERROR) {
                        queued[i] = true;
                        busy = true;
                        due += std::chrono::microseconds(std::int64_t(frames) * 1000000 / kRate);
                    } else {
                        waveOutUnprepareHeader(out, &hdr[i], sizeof hdr[i]);
                    }
                }
            }
            if (stop_ || !busy) break;
            if (std::chrono::steady_clock::now() > due + std::chrono::seconds(2)) break;
            WaitForSingleObject(wake_, 100);
        }
        waveOutReset(out);
        for (int i = 0; i < kBuffers; ++i)
            if (queued[i]) waveOutUnprepareHeader(out, &hdr[i], sizeof hdr[i]);
        waveOutClose(out);
        return !stop_;
    }

    // No sound device: keep the melody's own time, so its end comes when a
    // listener would have heard it.
    bool playSilently() {
        std::vector<std::int16_t> block(kBufferFrames);
        auto due = std::chrono::steady_clock::now();
        std::size_t frames = 0;
        while (!stop_ && fill(block.data(), frames)) {
            due += std::chrono::microseconds(std::int64_t(frames) * 1000000 / kRate);
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                due - std::chrono::steady_clock::now());
            if (wait.count() > 0) WaitForSingleObject(wake_, DWORD(wait.count()));
        }
        return !stop_;
    }

    ma3::Synth synth_;
    std::atomic<int> volume_;
    int repeats_;
    bool forever_;
    HWND notify_;
    std::uint32_t serial_;
    HANDLE wake_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Loaded {
    ma3::Song song;
    EventProc proc = nullptr;
    bool open = false;
    int volume = 100;
    std::unique_ptr<Playback> playback;
};

struct Engine {
    bool initialized = false;
    HWND window = nullptr;
    std::int32_t nextFile = 0;
    std::int32_t file = 0;  // the one loaded melody
    std::unique_ptr<Loaded> loaded;
    std::uint32_t serial = 0;  // playbacks started; a late end message of an old one is ignored
};

Engine g_engine;

void stopPlayback() {
    if (g_engine.loaded) g_engine.loaded->playback.reset();
    ++g_engine.serial;
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kEndMessage) {
        Loaded* l = g_engine.loaded.get();
        if (l && l->playback && std::uint32_t(wp) == g_engine.serial) {
            l->playback.reset();
            ++g_engine.serial;
            if (l->proc) l->proc(std::int32_t(lp));
        }
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

bool valid(std::int32_t func, std::int32_t file) {
    return g_engine.initialized && func == kFunctionHandle && g_engine.loaded && file == g_engine.file;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

__declspec(dllexport) std::int32_t MA_CDECL MaSound_End();

__declspec(dllexport) std::int32_t MA_CDECL MaSound_Initialize() {
    if (g_engine.initialized) MaSound_End();
    g_engine.initialized = true;
    return 0;
}

__declspec(dllexport) std::int32_t MA_CDECL MaSound_Create(std::int32_t) {
    if (!g_engine.initialized) return -1;
    if (!g_engine.window) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = windowProc;
        wc.hInstance = g_module;
        wc.lpszClassName = kWindowClass;
        RegisterClassA(&wc);
        g_engine.window = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                          g_module, nullptr);
    }
    return g_engine.window ? kFunctionHandle : -1;
}

__declspec(dllexport) std::int32_t MA_CDECL MaSound_Load(std::int32_t func, unsigned char* data,
                                                         std::int32_t length, std::int32_t,
                                                         EventProc proc, std::int32_t) {
    if (!g_engine.initialized || func != kFunctionHandle || !data || length <= 0) return 0;
    auto l = std::make_unique<Loaded>();
    if (!ma3::parseSmaf(data, std::size_t(length), l->song)) return 0;
    if (g_engine.loaded) {
        stopPlayback();
        g_engine.loaded.reset();
    }
    l->proc = proc;
    g_engine.loaded = std::move(l);
    g_engine.file = ++g_engine.nextFile;
    if (g_engine.file <= 0) g_engine.file = g_engine.nextFile = 1;
    return g_engine.file;
}

__declspec(dllexport) std::int32_t MA_CDECL MaSound_Open(std::int32_t func, std::int32_t file,
                                                         std::int32_t, std::int32_t) {
    if (!valid(func, file)) return -1;
    g_engine.loaded->open = true;
    return 0;
}

__declspec(dllexport) std::int32_t MA_CDECL MaSound_Standby(std::int32_t func, std::int32_t file,
                                                            std::int32_t) {
    return valid(func, file) && g_engine.loaded->open ? 0 : -1;
}

// repeat: how many times the melody plays; 0 plays it until stopped.
__declspec(dllexport) std::int32_t MA_CDECL MaSound_Start(std::int32_t func, std::int32_t file,
                                                          std::int32_t repeat, std::int32_t) {
    if (!valid(func, file) || !g_engine.loaded->open || repeat < 0) return -1;
    stopPlayback();
    Loaded& l = *g_engine.loaded;
    l.playback = std::make_unique<Playback>(l.song, l.volume, repeat, g_engine.window, g_engine.serial);
    return 0;
}

// Seeking is not offered: previews always play from the beginning.
__declspec(dllexport) std::int32_t MA_CDECL MaSound_Seek(std::int32_t, std::int32_t, std::int32_t,
                                                         std::int32_t, std::int32_t) {
    return -1;
}

// Control 0: master volume, the parameter points at 0..127.
__declspec(dllexport) std::int32_t MA_CDECL MaSound_Control(std::int32_t func, std::int32_t file,
                                                            std::int32_t code, void* param,
                                                            std::int32_t) {
    if (!valid(func, file)) return -1;
    if (code == 0 && param) {
        std::int32_t v = *static_cast<std::int32_t*>(param);
        g_engine.loaded->volume = v < 0 ? 0 : v > 127 ? 127 : v;
        if (g_engine.loaded->playback) g_engine.loaded->playback->setVolume(g_engine.loaded->volume);
    }
    return 0;
}

__declspec(dllexport) std::int32_t MA_CDECL MaSound_Stop(std::int32_t func, std::int32_t file,
                                                         std::int32_t) {
    if (!valid(func, file)) return -1;
    stopPlayback();
    return 0;
}

__declspec(dllexport) std::int32_t MA_CDECL MaSound_Close(std::int32_t func, std::int32_t file,
                                                          std::int32_t) {
    if (!valid(func, file)) return -1;
    stopPlayback();
    g_engine.loaded->open = false;
    return 0;
}

__declspec(dllexport) std::int32_t MA_CDECL MaSound_Unload(std::int32_t func, std::int32_t file,
                                                           std::int32_t) {
    if (!valid(func, file)) return -1;
    stopPlayback();
    g_engine.loaded.reset();
    g_engine.file = 0;
    return 0;
}

__declspec(dllexport) std::int32_t MA_CDECL MaSound_End() {
    stopPlayback();
    g_engine.loaded.reset();
    g_engine.file = 0;
    if (g_engine.window) {
        // Destroying the window also drops an end message still queued for it.
        DestroyWindow(g_engine.window);
        g_engine.window = nullptr;
        // The class names this library's window procedure; it must not
        // outlive the library, which the caller may free after this.
        UnregisterClassA(kWindowClass, g_module);
    }
    g_engine.initialized = false;
    return 0;
}

}  // extern "C"
