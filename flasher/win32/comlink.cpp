#include "comlink.hpp"

#include <windows.h>

#include <algorithm>
#include <string>

namespace flasher::win32 {

namespace {

// A write may take its bytes' time on the line at the slowest speed, and no more.
constexpr DWORD kWriteMsPerByte = 1;
constexpr DWORD kWriteMs = 5000;

class ComLink : public Link {
public:
    ComLink(HANDLE port, const DCB& dcb) : port_(port), dcb_(dcb) {}
    ~ComLink() override { CloseHandle(port_); }
    ComLink(const ComLink&) = delete;
    ComLink& operator=(const ComLink&) = delete;

    int read(std::uint8_t* buffer, std::size_t max, unsigned waitMs) override {
        if (!readWait(waitMs)) return -1;
        DWORD got = 0;
        if (!ReadFile(port_, buffer, static_cast<DWORD>(std::min<std::size_t>(max, MAXDWORD)), &got, nullptr))
            return -1;
        return static_cast<int>(got);
    }

    bool write(const std::uint8_t* data, std::size_t size) override {
        DWORD done = 0;
        return WriteFile(port_, data, static_cast<DWORD>(size), &done, nullptr) && done == size;
    }

    bool setSpeed(std::uint32_t baud) override {
        dcb_.BaudRate = baud;
        return SetCommState(port_, &dcb_) != 0;
    }

private:
    // A read returns at once with whatever the input queue holds; when it
    // is empty, it waits for the first byte that comes, or `waitMs`. The
    // driver wakes the read when the byte arrives, so the reply is taken
    // without the delay of a polling loop. (A wait of 0: no wait at all.)
    bool readWait(unsigned waitMs) {
        if (waitMs == waitMs_) return true;
        COMMTIMEOUTS t{};
        t.ReadIntervalTimeout = MAXDWORD;
        t.ReadTotalTimeoutMultiplier = waitMs ? MAXDWORD : 0;
        t.ReadTotalTimeoutConstant = waitMs;
        t.WriteTotalTimeoutMultiplier = kWriteMsPerByte;
        t.WriteTotalTimeoutConstant = kWriteMs;
        if (!SetCommTimeouts(port_, &t)) return false;
        waitMs_ = waitMs;
        return true;
    }

    HANDLE port_;
    DCB dcb_;
    unsigned waitMs_ = 0;
};

}  // namespace

std::unique_ptr<Link> openComLink(int port) {
    // Ports above 9 exist only under the device namespace name.
    const std::string name = (port > 9 ? "\\\\.\\COM" : "COM") + std::to_string(port);
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    bool ok = GetCommState(h, &dcb) != 0;
    if (ok) {
        dcb.BaudRate = 38400;
        dcb.ByteSize = 8;
        dcb.XonLim = 262;
        dcb.XoffLim = 262;
        // No flow control of any kind, DTR and RTS off, nothing replaced or
        // stripped. Binary mode is the only mode the port has; parity and
        // stop bits are set rather than inherited from whoever used the
        // port before.
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fTXContinueOnXoff = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        dcb.fAbortOnError = FALSE;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        ok = SetCommState(h, &dcb) != 0;
    }
    COMMTIMEOUTS timeouts{};
    if (ok) ok = GetCommTimeouts(h, &timeouts) != 0;
    if (ok) {
        // Reads take only what the input queue holds (ComLink::readWait).
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = 0;
        timeouts.ReadTotalTimeoutConstant = 0;
        timeouts.WriteTotalTimeoutMultiplier = kWriteMsPerByte;
        timeouts.WriteTotalTimeoutConstant = kWriteMs;
        ok = SetCommTimeouts(h, &timeouts) != 0;
    }
    if (!ok) {
        CloseHandle(h);
        return nullptr;
    }
    return std::make_unique<ComLink>(h, dcb);
}

}  // namespace flasher::win32
