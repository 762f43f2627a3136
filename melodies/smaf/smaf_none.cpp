// The smaf module where no engine library can be loaded (native builds): the
// interface of smaf.hpp with previews unavailable.
#include "smaf/smaf.hpp"

bool SmafLoadEngine(const std::string&) { return false; }
void SmafUnloadEngine() {}
bool SmafPlay(const std::string&, SmafStopNotify) { return false; }
void SmafStop() {}
bool SmafPlaying() { return false; }
bool SmafEngineReady() { return false; }
void SmafSetErrorHandler(std::function<void(const std::string&)>) {}
