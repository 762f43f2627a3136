// The windows' preview player in the program: the calls of the smaf module
// (smaf/smaf.hpp), which drive the engine library it loads.
#pragma once

#include <string>

#include "smaf/smaf.hpp"
#include "uimodel/preview_player.hpp"

class EnginePreviewPlayer : public ui::PreviewPlayer {
public:
    void loadEngine(const std::string& path) override { SmafLoadEngine(path); }
    void unloadEngine() override { SmafUnloadEngine(); }
    // The stop notification does nothing: the list needs no word of the end.
    bool play(const std::string& path) override { return SmafPlay(path, [] {}); }
    void stop() override { SmafStop(); }
    bool playing() const override { return SmafPlaying(); }
    bool engineReady() const override { return SmafEngineReady(); }
};
