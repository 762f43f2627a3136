// The download tool's serial port object: a status word, a byte count and a
// table of 24 operation slots that a driver fills. Above the slots sit the
// driver-neutral routines the protocol code uses; they work only through the
// slots, so the same routines run over the Win32 COM driver, the termios
// driver and the scripted ports of the tests.
#pragma once

#include <cstdint>

namespace dl {

// Results and status codes: 0 or negative.
enum : int {
    kOk = 0,
    kErrSystem = -1,       // any system error not listed here
    kErrAccess = -3,       // access denied (port in use)
    kErrNoMemory = -5,     // no memory for a port object
    kErrBadArgument = -7,  // write_text with a terminator out of range
    kErrNothing = -8,      // nothing received, or the time limit passed
    kErrNotAllSent = -9,   // not all bytes were accepted for sending
    kErrNoPort = -14,      // no such port
    kErrUnsupported = -24, // operation not supported by this driver
    kErrParity = -26,      // bad parity letter
    kErrStopBits = -28,    // bad number of stop bits
};

struct SerialPort;
using PrintFn = void (*)(const char* line);

// The slots, in their fixed order. Every slot takes the port object first.
// The table keeps the shape of the port object the tool was built around:
// 24 numbered slots, so a number names the same operation in every driver,
// in the port dump and in the tests. Slots 2 and 23 are reserved: no routine
// of the tool calls them, they only hold the numbering of the others, and
// every driver leaves them answering kErrUnsupported.
struct SerialOps {
    int (*read_byte)(SerialPort*);                      // 1
    int (*reserved_2)(SerialPort*);                     // 2
    int (*write_byte)(SerialPort*, int value);          // 3
    int (*close_port)(SerialPort*);                     // 4
    int (*set_line)(SerialPort*, long baud, int parity, int data_bits, int stop_bits);  // 5
    int (*set_xon_xoff)(SerialPort*, int on);           // 6
    int (*set_rts_cts)(SerialPort*, int on);            // 7
    int (*set_dtr_dsr)(SerialPort*, int on);            // 8
    int (*set_dtr)(SerialPort*, int on);                // 9
    int (*set_rts)(SerialPort*, int on);                // 10
    int (*tx_free)(SerialPort*);                        // 11
    int (*tx_used)(SerialPort*);                        // 12
    int (*rx_free)(SerialPort*);                        // 13
    int (*rx_used)(SerialPort*);                        // 14
    int (*clear_tx)(SerialPort*);                       // 15
    int (*put_block)(SerialPort*, const void* data, unsigned length);  // 16
    int (*get_block)(SerialPort*, void* buffer, unsigned length);      // 17
    int (*dump_port)(SerialPort*, PrintFn print);       // 18
    int (*send_break)(SerialPort*, int ms);             // 19
    int (*modem_status)(SerialPort*);                   // 20
    int (*line_status)(SerialPort*);                    // 21
    int (*clear_line_status)(SerialPort*);              // 22
    int (*reserved_23)(SerialPort*);                    // 23
    int (*clear_status)(SerialPort*);                   // 24
};
static_assert(sizeof(SerialOps) == 24 * sizeof(void (*)()), "24 operation slots");

struct SerialPort {
    void* driver;          // the driver's own record; null without a driver
    SerialPort* next;      // list of live port objects
    std::int32_t port_index;   // 0 = COM1; -1 in the fallback object
    std::int32_t status;       // 0 or the last error code
    std::int32_t driver_code;  // 15 Win32 COM, 16 termios; -1 in the fallback object
    std::uint32_t reserved_a;
    std::uint32_t count;       // bytes moved by the last block read or write
    SerialOps ops;
    std::uint32_t reserved_b[2];
};

// Driver codes (SerialPort::driver_code). 15 is the Windows COM driver's
// number in that port object; the termios driver takes the next free one.
// A driver reads the driver record only of a port that bears its own code,
// so it never takes another driver's port (or a test's) for one of its own.
constexpr int kDriverWin32 = 15;
constexpr int kDriverPosix = 16;
constexpr unsigned kDefaultRxBuffer = 1050;
constexpr unsigned kDefaultTxBuffer = 1050;

// ---- object lifecycle (used by drivers and tests)
// A zeroed, initialised object at the head of the live list, or the fallback
// object (status -5) when memory runs out.
SerialPort* new_port_object();
// Back to the default slots (every one answers "not supported").
void install_default_slots(SerialPort* port);
// Unlinks the object and frees it (the fallback object is only unlinked).
void release_port_object(SerialPort* port);
bool is_fallback(const SerialPort* port);
// Head of the list of live port objects (for tests).
SerialPort* live_ports();

// ---- pieces every driver builds its slots from
// read_byte on top of the driver's get_block: the byte, or get_block's code.
template <int (*GetBlock)(SerialPort*, void*, unsigned)>
int read_byte_via(SerialPort* p) {
    unsigned char b = 0;
    const int r = GetBlock(p, &b, 1);
    return r == kOk ? b : r;
}
// write_byte on top of the driver's put_block.
template <int (*PutBlock)(SerialPort*, const void*, unsigned)>
int write_byte_via(SerialPort* p, int value) {
    const unsigned char b = static_cast<unsigned char>(value);
    return PutBlock(p, &b, 1);
}
// What put_block answers once p->count bytes of length went out: kOk, or
// kErrNotAllSent (kept in status).
int put_block_result(SerialPort* p, unsigned length);
// A slot's failure: `code` kept in the port's status and answered.
int port_error(SerialPort* p, int code);
// The clear_status slot: the status back to kOk.
int clear_port_status(SerialPort* p);

// ---- driver-neutral routines
SerialPort* open_port(int index, long baud, int parity, int data_bits, int stop_bits);
int read_byte_timed(SerialPort* port, int ms);
int write_block(SerialPort* port, const void* data, unsigned length, int ms);
int write_text(SerialPort* port, const char* text, int terminator);
int drain_input(SerialPort* port);
int program_dongle(SerialPort* port, int code);
int idle_wait(SerialPort* port, int ms);
void busy_wait_ms(double ms);

// The idle hook: called by every waiting routine between polls; a negative
// result aborts the wait, is stored in status and returned.
using IdleHook = int (*)(SerialPort*);
void set_idle_hook(IdleHook hook);
IdleHook idle_hook();

// The dongle's line speed for a rate code 0..4, and the 11 bytes that set it.
extern const long kDongleSpeeds[5];
extern const unsigned char kDongleRows[5][11];

}  // namespace dl
