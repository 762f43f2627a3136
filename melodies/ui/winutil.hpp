// Small Win32 helpers shared by the windows: fonts, files, anchors, the
// platform's error text.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "ui/gdi.hpp"

namespace ui {

// A font; height in pixels of the characters.
Font makeFont(const char* face, int pixels, bool bold = false, BYTE charset = RUSSIAN_CHARSET);

// Paths and messages are UTF-8 inside the program; the system's wide
// functions take UTF-16.
std::wstring wide(const std::string& utf8);
std::string utf8(const std::wstring& wide);

bool fileExists(const std::string& path);
// The folder with one trailing backslash ("C:\Tunes" -> "C:\Tunes\").
std::string withSlash(std::string path);
bool sameNoCase(const std::string& a, const std::string& b);
bool dirExists(const std::string& path);

// The system's small icons, shared by the folder tree and the file list:
// the list, and the index of a file's or folder's icon in it (by its
// attributes alone when `byAttributes`, without touching the disk).
HIMAGELIST shellImageList();
int shellIcon(const std::string& path, DWORD attributes, bool byAttributes);

// WM_PAINT of a form that draws only an edge: around `area`, or around the
// whole client area when there is none.
void paintEdge(HWND form, UINT edges, const RECT* area = nullptr);

// The platform's text for an error code (GetLastError()), in UTF-8.
std::string errorText(DWORD code);

// Anchors: which edges of the parent a control keeps its distance to.
enum Anchor : unsigned { kLeft = 1, kTop = 2, kRight = 4, kBottom = 8, kAll = 15 };
// Place of a control whose design rectangle `design` lay in a parent of
// design client size `designParent`, now that the parent is `parent` large.
RECT anchored(const RECT& design, SIZE designParent, SIZE parent, unsigned anchors);

// Window rectangle of `w` in its parent's client coordinates.
RECT rectInParent(HWND w);

// A visible child control of `parent` at `r` (parent's client coordinates),
// in `font` unless that is null.
HWND makeChild(HWND parent, DWORD ex, const char* cls, const char* text, DWORD style, const RECT& r, int id,
               HFONT font);

// Registers a window class once per process; returns its atom or 0.
ATOM registerClass(const char* name, WNDPROC proc, HBRUSH background, UINT style = 0);

}  // namespace ui
