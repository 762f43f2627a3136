// Small Win32 helpers shared by the windows: fonts, INI keys, anchors, the
// platform's error text.
#pragma once

#include <windows.h>

#include <string>

namespace ui {

// A font owned by the caller; height in pixels of the characters.
HFONT makeFont(const char* face, int pixels, bool bold = false, BYTE charset = RUSSIAN_CHARSET);

// INI access one key at a time.
std::string iniText(const std::string& file, const char* section, const char* key, const char* def);
long long iniInt(const std::string& file, const char* section, const char* key, long long def);
bool iniWrite(const std::string& file, const char* section, const char* key, const std::string& value);
bool iniWriteInt(const std::string& file, const char* section, const char* key, long long value);
bool fileExists(const std::string& path);
bool dirExists(const std::string& path);

// The platform's text for an error code (GetLastError()).
std::string errorText(DWORD code);

// Anchors: which edges of the parent a control keeps its distance to.
enum Anchor : unsigned { kLeft = 1, kTop = 2, kRight = 4, kBottom = 8, kAll = 15 };
// Place of a control whose design rectangle `design` lay in a parent of
// design client size `designParent`, now that the parent is `parent` large.
RECT anchored(const RECT& design, SIZE designParent, SIZE parent, unsigned anchors);

// Window rectangle of `w` in its parent's client coordinates.
RECT rectInParent(HWND w);

// Registers a window class once per process; returns its atom or 0.
ATOM registerClass(const char* name, WNDPROC proc, HBRUSH background, UINT style = 0);

}  // namespace ui
