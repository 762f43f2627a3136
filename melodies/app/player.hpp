// Previews through the SMAF player module and the engine library it loads.
#pragma once

#include <string>

#include "smaf/smaf.hpp"
#include "ui/preview.hpp"

class SmafEnginePlayer : public ui::Player {
public:
    void loadEngine(const std::string& path) override { SmafLoadEngine(path); }
    void unloadEngine() override { SmafUnloadEngine(); }
    // The stop notification does nothing: the list needs no word of the end.
    bool play(const std::string& path) override { return SmafPlay(path, [] {}); }
    void stop() override { SmafStop(); }
    bool playing() const override { return SmafPlaying(); }
    bool engineReady() const override { return SmafEngineReady(); }
};
