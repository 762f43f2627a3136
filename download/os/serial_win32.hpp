// The Windows COM driver of the serial port layer.
#pragma once

#include <windows.h>

namespace dl {

// The two system calls a write goes through. The tests put their own in to
// hold a write pending, as a real driver does while its bytes go out; under
// Wine a write never stays pending.
struct Win32WriteCalls {
    BOOL(WINAPI* write_file)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI* overlapped_result)(HANDLE, LPOVERLAPPED, LPDWORD, BOOL);
};
Win32WriteCalls& win32_write_calls();

// How long a write of `length` bytes may stay pending at `baud` bit/s: the
// bytes' time on the line (11 bits a byte, a start, parity and stop bits
// at most) twice over, and a second for the driver.
unsigned long win32_write_limit_ms(unsigned length, unsigned long baud);

}  // namespace dl
