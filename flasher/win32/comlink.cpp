#include "comlink.hpp"

#include <windows.h>

#include <algorithm>
#include <string>

namespace flasher::win32 {

namespace {

// A write may take its bytes' time on the line at the slowest speed, and no more.
constexpr DWORD kWriteMsPerByte = 1;
constexpr DWORD kWriteMs = 5000;
constexpr DWORD kFirstWaitMs = 25;  // the wait a read is set up for at first

class ComLink : public Link {
public:
    ComLink(HANDLE port, const DCB& dcb) : port_(port), dcb_(dcb) {}
    ~ComLink() override { CloseHandle(port_); }
    ComLink(const ComLink&) = delete;
    ComLink& operator=(const ComLink&) = delete;

    int read(std::uint8_t* buffer, std::size_t max, unsigned waitMs) override {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(port_, &errors, &status)) return -1;
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(status.cbInQue, max));
        if (want == 0) {
            if (waitMs == 0 || max == 0) return 0;
            // A read of one byte ends as soon as that byte is there (the
            // driver wakes it), or when the wait is over; the rest of what
            // came is taken by the next read.
            if (!readWait(waitMs)) return -1;
            want = 1;
        }
        // Bytes already queued are taken at once, whatever the time-outs.
        DWORD got = 0;
        if (!ReadFile(port_, buffer, want, &got, nullptr)) return -1;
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
    // The total time-out bounds a read that waits for its first byte;
    // there is no interval time-out, so no read waits for a pause.
    bool readWait(unsigned waitMs) {
        if (waitMs == waitMs_) return true;
        COMMTIMEOUTS t{};
        t.ReadIntervalTimeout = 0;
        t.ReadTotalTimeoutMultiplier = 0;
        t.ReadTotalTimeoutConstant = waitMs;
        t.WriteTotalTimeoutMultiplier = kWriteMsPerByte;
        t.WriteTotalTimeoutConstant = kWriteMs;
        if (!SetCommTimeouts(port_, &t)) return false;
        waitMs_ = waitMs;
        return true;
    }

    HANDLE port_;
    DCB dcb_;
    unsigned waitMs_ = kFirstWaitMs;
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
        // XON/XOFF stays off, so the two limits never act on the line; 262
        // is a quarter of the 1050-byte receive queue the download tool asks
        // for and the limit its driver sets, so whichever of the two programs
        // used the port last leaves the same limits in its settings.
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
        // Reads ask for queued bytes only, or wait for one (ComLink::readWait).
        timeouts.ReadIntervalTimeout = 0;
        timeouts.ReadTotalTimeoutMultiplier = 0;
        timeouts.ReadTotalTimeoutConstant = kFirstWaitMs;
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
