// Small controls the common controls do not offer: a button that takes no
// keyboard focus, a splitter bar and the size hint window.
#pragma once

#include <windows.h>

#include <string>

namespace ui {

// Sent by a splitter to its parent while it is dragged: wParam = the
// pointer's x in the parent's client coordinates.
inline constexpr UINT kSplitterMoved = WM_APP + 1;

HWND createSpeedButton(HWND parent, int id, const char* text, const RECT& r, HFONT font);
HWND createSplitter(HWND parent, int id, const RECT& r);
// A hint window owned by `owner` showing `text` in the screen rectangle r.
HWND createHintWindow(HWND owner, const std::string& text, const RECT& r);
// Font of hint windows (the system's status font).
HFONT hintFont();

}  // namespace ui
