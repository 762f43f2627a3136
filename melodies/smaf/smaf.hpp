// The smaf module's calls: melody preview through a SMAF sound engine library
// loaded at run time, over one smaf::Player (smaf_player.hpp) and this
// platform's PlayerHost. The program's EnginePreviewPlayer hands them to the
// windows.
//
// The melody manager loads the engine once at start-up (SmafLoadEngine with
// the full path of the engine library found beside the program) and unloads
// it when the main window closes. Every preview runs the engine through one
// full cycle, from MaSound_Initialize to MaSound_End. All calls belong on the
// window thread; the engine's end-of-playback event is brought to that
// thread before it stops anything.
#pragma once

#include <functional>
#include <string>

// Called once when the playback that SmafPlay started stops (by SmafStop,
// by the engine's end of playback, by the next SmafPlay or at exit).
using SmafStopNotify = std::function<void()>;

// Loads the engine library at path ("ma3smwemu_gsm.dll" when empty) and looks
// up its MaSound_ entry points. Without a loadable library previews do
// nothing and no message is shown. Returns whether a library is loaded.
bool SmafLoadEngine(const std::string& path);

// Stops any playback and releases the engine library.
void SmafUnloadEngine();

// Plays the melody file at path. True when the engine accepted the melody and
// playback started. A file that cannot be read shows the platform's error
// text in a message box (see SmafSetErrorHandler) and returns false.
bool SmafPlay(const std::string& path, SmafStopNotify notify);

// Stops the running playback; nothing happens when nothing plays.
void SmafStop();

// A melody has been loaded and started and not yet stopped.
bool SmafPlaying();

// An engine library was loaded during this run (stays set after unload).
bool SmafEngineReady();

// Replaces how a file error is shown (default: an error message box owned
// by the active window). The text is the platform's error text.
void SmafSetErrorHandler(std::function<void(const std::string& text)> handler);
