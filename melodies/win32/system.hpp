// What the Windows bindings share: the program's folder and the system's
// error texts, and the failure a Win32 call that set the last error gives.
#pragma once

#include <windows.h>

#include <string>

#include "model/status.hpp"

namespace melodies::win32 {

// UTF-8, as the program keeps paths and texts, to and from the UTF-16 of
// the system's wide functions.
std::wstring wide(const std::string& utf8);
std::string utf8(const std::wstring& wide);

// Folder of the running executable, without a trailing separator (UTF-8).
std::string programDirectory();
// The system's text for an error code (FormatMessage), without the line
// break, in UTF-8.
std::string errorText(DWORD code);
// `what` "path". and the text of GetLastError().
Status lastFailure(const char* what, const std::string& path);

}  // namespace melodies::win32
