// The preview player as the windows use it: an engine library loaded at
// start-up, one melody at a time. The program gives the windows one that
// plays through the engine (EnginePreviewPlayer, app/); without one they
// use the silent one below.
#pragma once

#include <string>

namespace ui {

class PreviewPlayer {
public:
    virtual ~PreviewPlayer() = default;
    virtual void loadEngine(const std::string& path) = 0;
    virtual void unloadEngine() = 0;
    virtual bool play(const std::string& path) = 0;  // stop notification: none needed here
    virtual void stop() = 0;
    virtual bool playing() const = 0;
    virtual bool engineReady() const = 0;
};

// A preview player without an engine: previews do nothing.
class SilentPreviewPlayer : public PreviewPlayer {
public:
    void loadEngine(const std::string&) override {}
    void unloadEngine() override {}
    bool play(const std::string&) override { return false; }
    void stop() override {}
    bool playing() const override { return false; }
    bool engineReady() const override { return false; }
};

}  // namespace ui
