// The Windows COM driver: "\\.\COM" + number opened for overlapped I/O, the
// line settings kept in a DCB and applied with SetCommState, reads that
// return at once with what is queued.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "serial_win32.hpp"

#include "os/os_services.hpp"
#include "core/serial_port.hpp"

namespace dl {

// One process-wide table of the two write calls, filled with the real WriteFile and
// GetOverlappedResult on first use. w_put_block and write_done both call through it, so replacing
// an entry changes every later write and every completion check.
Win32WriteCalls& win32_write_calls() {
    static Win32WriteCalls calls{WriteFile, GetOverlappedResult};
    return calls;
}

// Example: 64 bytes at 115200 bit/s gives 2*64*11*1000 = 1408000, which divided by 115200 is 12 by
// integer division, plus 1000, so 1012 ms. The product is formed in unsigned long long so a long
// write cannot overflow before the division. A baud of 0 is treated as 1 so there is never a
// division by zero.
unsigned long win32_write_limit_ms(unsigned length, unsigned long baud) {
    if (baud == 0) baud = 1;
    return static_cast<unsigned long>(2ull * length * 11 * 1000 / baud) + 1000;
}

namespace {

// Per-port driver record. serial_driver_open allocates it zeroed with calloc and w_close_port
// frees it; SerialPort::driver points at it in between.
struct WinPort {
    DWORD rx_size;
    DWORD tx_size;
    // Every setter edits this copy and then pushes the whole structure with SetCommState, so it
    // must always hold the complete current line state, not just the field being changed.
    DCB dcb;
    // ClearCommError flags ORed in by comm_state; only w_clear_line_status resets them.
    DWORD line_errors;
    // Left at the zero calloc gives it; only w_dump_port reads it, to print.
    DWORD uart;
    HANDLE handle;
    OVERLAPPED overlapped;  // reads
    // Writes get a record and a copy of their bytes of their own, so a write
    // still pending never shares a record with the next operation and never
    // points into a caller's buffer that has gone.
    OVERLAPPED write_overlapped;
    bool write_pending;
    // Compared with tick_ms() through a signed difference in finish_write, so it still works
    // across a wrap of the 32-bit tick count.
    std::uint32_t write_deadline;  // tick count by which a pending write should be done
    // Holds at most tx_size bytes, because w_put_block never copies more than tx_size minus what
    // is already queued, and tx_size is set to kDefaultTxBuffer.
    unsigned char tx_copy[kDefaultTxBuffer];
};

// Only meaningful while p->driver is set, from a successful open until close.
WinPort* rec(SerialPort* p) { return static_cast<WinPort*>(p->driver); }

// Any Windows error not listed here becomes kErrSystem.
int map_error(DWORD e) {
    switch (e) {
    case ERROR_ACCESS_DENIED: return kErrAccess;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return kErrNoPort;
    default: return kErrSystem;
    }
}

// Records the mapped code on the port through port_error and returns its result, so callers can
// write return fail(...).
int fail(SerialPort* p, DWORD e) { return port_error(p, map_error(e)); }

// ClearCommError with the flags ORed into the line errors. False when the
// port itself failed (a device that has gone).
bool comm_state(SerialPort* p, COMSTAT* st) {
    DWORD errors = 0;
    COMSTAT local{};
    // A caller that passes no COMSTAT gets the queue counts written into a local one and
    // discarded; only the error flags are kept.
    if (!ClearCommError(rec(p)->handle, &errors, st ? st : &local)) return false;
    rec(p)->line_errors |= errors;
    return true;
}

// Pushes the whole DCB. On failure the mapped Windows error is recorded on the port.
int apply(SerialPort* p) {
    if (SetCommState(rec(p)->handle, &rec(p)->dcb) == 1) return kOk;
    return fail(p, GetLastError());
}

// Whether the last write has completed; false while it is still going.
bool write_done(SerialPort* p) {
    WinPort* r = rec(p);
    if (!r->write_pending) return true;
    DWORD n = 0;
    // This is a non-waiting query. Any result other than ERROR_IO_INCOMPLETE, including a failed
    // write, clears the pending flag, so a failed write is never retried.
    if (win32_write_calls().overlapped_result(r->handle, &r->write_overlapped, &n, FALSE) ||
        GetLastError() != ERROR_IO_INCOMPLETE) {
        r->write_pending = false;
        return true;
    }
    return false;
}

// Waits for a pending write, at most until its own time limit. A real
// driver keeps a write pending while its bytes go out, so the next write
// (the next byte of a dongle row, the terminator after a text) waits for
// it rather than being dropped.
bool finish_write(SerialPort* p) {
    WinPort* r = rec(p);
    while (!write_done(p)) {
        // Example: with the deadline at 5 just after a wrap and the clock at 0xFFFFFFFE, the
        // difference is -7, so the loop keeps waiting. It polls once a millisecond until the write
        // is done or the difference reaches zero.
        if (static_cast<std::int32_t>(tick_ms() - r->write_deadline) >= 0) return false;
        Sleep(1);
    }
    return true;
}

// Bytes waiting in the driver's input queue, or a negative error code when the port itself fails.
int w_rx_used(SerialPort* p) {
    COMSTAT st{};
    if (!comm_state(p, &st)) return fail(p, GetLastError());
    return static_cast<int>(st.cbInQue);
}

int w_tx_used(SerialPort* p) {
    COMSTAT st{};
    if (!comm_state(p, &st)) return fail(p, GetLastError());
    return static_cast<int>(st.cbOutQue);
}

// Free space is the configured size minus what is used. A negative used value is an error and is
// passed through unchanged.
int w_rx_free(SerialPort* p) {
    const int used = w_rx_used(p);
    return used < 0 ? used : static_cast<int>(rec(p)->rx_size) - used;
}

int w_tx_free(SerialPort* p) {
    const int used = w_tx_used(p);
    return used < 0 ? used : static_cast<int>(rec(p)->tx_size) - used;
}

// Asks ReadFile for no more than is already queued, so the read has no bytes to wait for. Example:
// 100 asked with 30 queued reads 30. count is zeroed first, so every failure path reports nothing
// transferred.
int w_get_block(SerialPort* p, void* buffer, unsigned length) {
    WinPort* r = rec(p);
    COMSTAT st{};
    p->count = 0;
    if (!comm_state(p, &st)) return fail(p, GetLastError());
    if (st.cbInQue == 0) return kErrNothing;
    const DWORD want = length < st.cbInQue ? length : st.cbInQue;
    DWORD got = 0;
    if (!ReadFile(r->handle, buffer, want, &got, &r->overlapped)) {
        // An immediate failure refreshes the line errors and reports zero bytes (kErrNothing). A
        // pending read is waited on with bWait TRUE, which is short because its bytes are already
        // in the queue.
        if (GetLastError() != ERROR_IO_PENDING) {
            comm_state(p, nullptr);
            p->count = 0;
        } else if (GetOverlappedResult(r->handle, &r->overlapped, &got, TRUE)) {
            p->count = got;
            return kOk;
        } else {
            return kErrNothing;
        }
    }
    p->count = got;
    return got > 0 ? kOk : kErrNothing;
}

// Returns the byte (0..255) when exactly one was read, the negative code when get_block failed,
// and kErrNothing otherwise.
int w_read_byte(SerialPort* p) {
    unsigned char b = 0;
    const int r = w_get_block(p, &b, 1);
    return r == kOk && p->count == 1 ? b : (r < 0 ? r : kErrNothing);
}

// Waits for the previous write first. If that wait runs out, nothing is written and count stays 0.
// put_block_result then judges the call from count against length.
int w_put_block(SerialPort* p, const void* data, unsigned length) {
    WinPort* r = rec(p);
    COMSTAT st{};
    p->count = 0;
    if (finish_write(p)) {
        if (!comm_state(p, &st)) return fail(p, GetLastError());
        // Room is clamped at zero. Example: tx_size 4096 with 4000 queued and 200 asked sends 96.
        const DWORD room = r->tx_size > st.cbOutQue ? r->tx_size - st.cbOutQue : 0;
        const DWORD n = length < room ? length : room;
        if (n > 0) {
            // The bytes are copied and the write record is cleared before each write, so a write
            // still pending never depends on the caller's buffer or on state left from an earlier
            // operation.
            std::memcpy(r->tx_copy, data, n);
            std::memset(&r->write_overlapped, 0, sizeof r->write_overlapped);
            DWORD written = 0;
            if (win32_write_calls().write_file(r->handle, r->tx_copy, n, &written, &r->write_overlapped)) {
                p->count = written;
            } else if (GetLastError() == ERROR_IO_PENDING) {
                // A pending write counts as fully sent. Its deadline comes from the current baud.
                r->write_pending = true;
                r->write_deadline = tick_ms() + static_cast<std::uint32_t>(win32_write_limit_ms(n, r->dcb.BaudRate));
                p->count = n;
            } else {
                // The error is saved before comm_state, which can replace the last error. If the
                // port itself has failed, that saved error is reported; otherwise count stays 0.
                const DWORD e = GetLastError();
                if (!comm_state(p, nullptr)) return fail(p, e);
            }
        }
    }
    return put_block_result(p, length);
}

// Waits about 1 s at most (100 × 10 ms) for a pending write, drops DTR and RTS, cancels a write
// still pending, then closes and frees the record. A port without a record, as after a failed
// open, only gets release_port_object.
int w_close_port(SerialPort* p) {
    int result = kOk;
    if (WinPort* r = rec(p)) {
        // Let a pending write finish (bounded) before the lines drop.
        for (int i = 0; i < 100 && !write_done(p); ++i) Sleep(10);
        EscapeCommFunction(r->handle, CLRDTR);
        EscapeCommFunction(r->handle, CLRRTS);
        if (r->write_pending) CancelIo(r->handle);
        if (!CloseHandle(r->handle)) result = map_error(GetLastError());
        std::free(r);
        p->driver = nullptr;
    }
    release_port_object(p);
    return result;
}

// The parity letter is case-insensitive: clearing bit 0x20 turns 'e' (0x65) into 'E' (0x45). A bad
// parity or stop-bit count returns before SetCommState, but by then the baud and byte size are
// already in the DCB. The function returns p->status so that a failed apply is reported.
int w_set_line(SerialPort* p, long baud, int parity, int data_bits, int stop_bits) {
    DCB& d = rec(p)->dcb;
    d.BaudRate = static_cast<DWORD>(baud);
    d.ByteSize = static_cast<BYTE>(data_bits);
    switch (parity & ~0x20) {
    case 'E': d.Parity = EVENPARITY; break;
    case 'M': d.Parity = MARKPARITY; break;
    case 'N': d.Parity = NOPARITY; break;
    case 'O': d.Parity = ODDPARITY; break;
    case 'S': d.Parity = SPACEPARITY; break;
    default: return port_error(p, kErrParity);
    }
    switch (stop_bits) {
    case 1: d.StopBits = ONESTOPBIT; break;
    case 2: d.StopBits = TWOSTOPBITS; break;
    default: return port_error(p, kErrStopBits);
    }
    apply(p);
    return p->status;
}

// Sets software flow control for both directions together.
int w_set_xon_xoff(SerialPort* p, int on) {
    rec(p)->dcb.fOutX = on ? 1 : 0;
    rec(p)->dcb.fInX = on ? 1 : 0;
    return apply(p);
}

int w_set_rts_cts(SerialPort* p, int on) {
    rec(p)->dcb.fOutxCtsFlow = on ? 1 : 0;
    rec(p)->dcb.fRtsControl = on ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_DISABLE;
    return apply(p);
}

int w_set_dtr_dsr(SerialPort* p, int on) {
    rec(p)->dcb.fOutxDsrFlow = on ? 1 : 0;
    rec(p)->dcb.fDtrControl = on ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_DISABLE;
    return apply(p);
}

// The SetCommState result is not checked and kOk is always returned; w_set_rts below does the
// same.
int w_set_dtr(SerialPort* p, int on) {
    rec(p)->dcb.fDtrControl = on ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    SetCommState(rec(p)->handle, &rec(p)->dcb);
    return kOk;
}

int w_set_rts(SerialPort* p, int on) {
    rec(p)->dcb.fRtsControl = on ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    SetCommState(rec(p)->handle, &rec(p)->dcb);
    return kOk;
}

int w_clear_tx(SerialPort* p) {
    if (!PurgeComm(rec(p)->handle, PURGE_TXCLEAR)) return fail(p, GetLastError());
    return kOk;
}

// Holds the break for ms milliseconds through idle_wait, then clears it; always returns kOk.
int w_send_break(SerialPort* p, int ms) {
    SetCommBreak(rec(p)->handle);
    idle_wait(p, ms);
    ClearCommBreak(rec(p)->handle);
    return kOk;
}

// Returns the low byte of the modem-status mask; w_dump_port reads CTS, DSR, RI and CD from bits 4
// to 7.
int w_modem_status(SerialPort* p) {
    DWORD lines = 0;
    if (!GetCommModemStatus(rec(p)->handle, &lines)) return fail(p, GetLastError());
    return static_cast<int>(lines & 0xFF);
}

// Refreshes the flags, then returns the break, framing, parity and overrun bits gathered so far.
// They stay set until w_clear_line_status.
int w_line_status(SerialPort* p) {
    comm_state(p, nullptr);
    return static_cast<int>(rec(p)->line_errors & (CE_BREAK | CE_FRAME | CE_RXPARITY | CE_OVERRUN));
}

int w_clear_line_status(SerialPort* p) {
    rec(p)->line_errors = 0;
    return kOk;
}

// Prints the DCB fields, the queue counts, the error flags and the modem lines. With no print
// function it prints nothing. A failed modem query is shown as all zeros.
int w_dump_port(SerialPort* p, PrintFn print) {
    if (!print) return kOk;
    WinPort* r = rec(p);
    const DCB& d = r->dcb;
    char line[200];
    print("");
    std::snprintf(line, sizeof line, "Port type:  MS Windows  DCB BaudRate: %-6d  ByteSize: %1d  Parity: %1d",
                  static_cast<int>(d.BaudRate), d.ByteSize, d.Parity);
    print(line);
    std::snprintf(line, sizeof line, "StopBits: %1d fBinary: %1d  fRtsControl: %1d", d.StopBits,
                  static_cast<int>(d.fBinary), static_cast<int>(d.fRtsControl));
    print(line);
    std::snprintf(line, sizeof line,
                  "Parity: %1d  OutCtsFlow: %1d  OutDsrFlow: %1d  DtrControl: %1d  OutX: %1d  InX: %1d",
                  static_cast<int>(d.fParity), static_cast<int>(d.fOutxCtsFlow), static_cast<int>(d.fOutxDsrFlow),
                  static_cast<int>(d.fDtrControl), static_cast<int>(d.fOutX), static_cast<int>(d.fInX));
    print(line);
    std::snprintf(line, sizeof line, "Null: %1d  DtrControl: %1d  RtsControl: %1d  XonChar: %02x  XoffChar: %02x",
                  static_cast<int>(d.fNull), static_cast<int>(d.fDtrControl), static_cast<int>(d.fRtsControl),
                  static_cast<unsigned char>(d.XonChar), static_cast<unsigned char>(d.XoffChar));
    print(line);
    std::snprintf(line, sizeof line, "XonLim: %-5u XoffLim: %-5u EofChr: %02x  EvtChr: %02x",
                  static_cast<unsigned>(d.XonLim), static_cast<unsigned>(d.XoffLim),
                  static_cast<unsigned char>(d.EofChar), static_cast<unsigned char>(d.EvtChar));
    print(line);
    COMSTAT st{};
    comm_state(p, &st);
    const int ls = w_line_status(p);
    std::snprintf(line, sizeof line, "RX count/free: %5d/%-5d  TX count/free: %5d/%-5d  BREAK/FE/OE/PE: %d%d%d%d",
                  static_cast<int>(st.cbInQue), static_cast<int>(r->rx_size - st.cbInQue),
                  static_cast<int>(st.cbOutQue), static_cast<int>(r->tx_size - st.cbOutQue),
                  (ls & CE_BREAK) ? 1 : 0, (ls & CE_FRAME) ? 1 : 0, (ls & CE_OVERRUN) ? 1 : 0,
                  (ls & CE_RXPARITY) ? 1 : 0);
    print(line);
    comm_state(p, nullptr);
    const DWORD e = r->line_errors;
    std::snprintf(line, sizeof line, "CE_BREAK:%d  CE_FRAME:%d  CE_MODE:%d CE_OVERRUN:%d", (e & CE_BREAK) ? 1 : 0,
                  (e & CE_FRAME) ? 1 : 0, (e & CE_MODE) ? 1 : 0, (e & CE_OVERRUN) ? 1 : 0);
    print(line);
    const int m = w_modem_status(p);
    const int lines = m < 0 ? 0 : m;
    std::snprintf(line, sizeof line, "CE_RXOVER:%d CE_RXPARITY:%d CE_TXFULL:%d  CTS/DSR/RI/CD: %d%d%d%d",
                  (e & CE_RXOVER) ? 1 : 0, (e & CE_RXPARITY) ? 1 : 0, (e & CE_TXFULL) ? 1 : 0, (lines >> 4) & 1,
                  (lines >> 5) & 1, (lines >> 6) & 1, (lines >> 7) & 1);
    print(line);
    std::snprintf(line, sizeof line, "8250:%.4x", static_cast<unsigned>(r->uart));
    print(line);
    return kOk;
}

}  // namespace

namespace {

// Opens "\\.\COMn" for overlapped I/O. False (the port object failed and
// without a driver) when it cannot be opened.
bool open_device(SerialPort* p, WinPort* r, int index) {
    char name[32];
    // Index 0 gives \\.\COM1; this device-path form also reaches ports numbered above 9.
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", index + 1);
    p->status = kOk;
    r->handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                            nullptr);
    if (r->handle != INVALID_HANDLE_VALUE) return true;
    // Records the error, clears the driver pointer and frees the record, so the caller is left
    // with a port object that has a status and no driver.
    fail(p, GetLastError());
    p->driver = nullptr;
    std::free(r);
    return false;
}

// The driver's buffers, a DCB for a binary line with DTR and RTS raised and
// no flow control, and reads that return at once.
void initial_settings(WinPort* r) {
    // The buffer sizes in the record must be set before this call. The DCB is only filled in here;
    // w_set_line in serial_driver_open is what applies it.
    SetupComm(r->handle, r->rx_size, r->tx_size);
    SetCommMask(r->handle, 0);
    r->dcb.DCBlength = sizeof(DCB);
    GetCommState(r->handle, &r->dcb);
    DCB& d = r->dcb;
    d.fBinary = 1;
    d.fParity = 0;
    d.fNull = 0;
    d.fOutxCtsFlow = 0;
    d.fOutxDsrFlow = 0;
    d.fDtrControl = DTR_CONTROL_ENABLE;
    d.fRtsControl = RTS_CONTROL_ENABLE;
    d.XonChar = 0x11;
    d.XoffChar = 0x13;
    d.XonLim = static_cast<WORD>(r->rx_size / 4);
    d.XoffLim = static_cast<WORD>(r->rx_size / 4);
    d.EofChar = 0;
    d.EvtChar = 0;
    COMMTIMEOUTS t{};
    // ReadIntervalTimeout at MAXDWORD with the other timeouts zero makes ReadFile return at once
    // with whatever is already buffered.
    t.ReadIntervalTimeout = MAXDWORD;
    SetCommTimeouts(r->handle, &t);
}

// write_byte is built from w_put_block by write_byte_via; clear_status uses the layer's shared
// clear_port_status.
void install_slots(SerialOps& o) {
    o.read_byte = w_read_byte;
    o.write_byte = write_byte_via<w_put_block>;
    o.close_port = w_close_port;
    o.set_line = w_set_line;
    o.set_xon_xoff = w_set_xon_xoff;
    o.set_rts_cts = w_set_rts_cts;
    o.set_dtr_dsr = w_set_dtr_dsr;
    o.set_dtr = w_set_dtr;
    o.set_rts = w_set_rts;
    o.tx_free = w_tx_free;
    o.tx_used = w_tx_used;
    o.rx_free = w_rx_free;
    o.rx_used = w_rx_used;
    o.clear_tx = w_clear_tx;
    o.put_block = w_put_block;
    o.get_block = w_get_block;
    o.dump_port = w_dump_port;
    o.send_break = w_send_break;
    o.modem_status = w_modem_status;
    o.line_status = w_line_status;
    o.clear_line_status = w_clear_line_status;
    o.clear_status = clear_port_status;
}

}  // namespace

void serial_driver_open(SerialPort* p, int index, long baud, int parity, int data_bits, int stop_bits) {
    const DWORD version = GetVersion();
    // Refuses a non-NT Windows whose major version is 3.
    if ((version & 0x80000000u) && LOBYTE(LOWORD(version)) == 3) {
        p->status = kErrUnsupported;
        return;
    }
    // The calloc leaves write_pending false and every handle and count at zero until they are set
    // below.
    auto* r = static_cast<WinPort*>(std::calloc(1, sizeof(WinPort)));
    if (!r) {
        p->status = kErrNoMemory;
        return;
    }
    p->driver = r;
    p->port_index = index;
    p->driver_code = kDriverWin32;
    // Set before open_device, because initial_settings passes these sizes to SetupComm and uses
    // rx_size for the XON/XOFF limits.
    r->rx_size = kDefaultRxBuffer;
    r->tx_size = kDefaultTxBuffer;
    r->line_errors = 0;
    if (!open_device(p, r, index)) return;
    initial_settings(r);
    w_set_line(p, baud, parity, data_bits, stop_bits);
    // The slots are installed only after a successful open, even if w_set_line failed, so a port
    // that failed to open has none of these operations.
    install_slots(p->ops);
}

}  // namespace dl
