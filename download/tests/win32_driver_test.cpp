// The Windows COM driver under Wine: COM3 of the tree's prefix reaches a
// native peer that answers every byte with that byte plus one.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/serial_port.hpp"
#include "os/serial_win32.hpp"

namespace {

std::vector<std::string> g_dump;
void collect(const char* line) { g_dump.emplace_back(line); }

TEST(Win32Driver, MissingPortGivesNoSuchPortAndDefaultSlots) {
    dl::SerialPort* p = dl::open_port(19, 38400, 'N', 8, 1);  // COM20: not mapped
    EXPECT_EQ(p->status, dl::kErrNoPort);
    EXPECT_EQ(p->ops.rx_used(p), dl::kErrUnsupported);
    EXPECT_EQ(p->ops.close_port(p), 0);
}

TEST(Win32Driver, OpensTalksAndReportsItsSettings) {
    dl::SerialPort* p = dl::open_port(2, 38400, 'N', 8, 1);
    ASSERT_EQ(p->status, 0);
    EXPECT_EQ(p->driver_code, dl::kDriverWin32);
    EXPECT_EQ(p->port_index, 2);

    EXPECT_EQ(p->ops.set_line(p, 115200, 'n', 8, 1), 0);
    EXPECT_EQ(p->ops.set_line(p, 9600, 'X', 8, 1), dl::kErrParity);
    EXPECT_EQ(p->status, dl::kErrParity);
    EXPECT_EQ(p->ops.set_line(p, 9600, 'N', 8, 3), dl::kErrStopBits);
    p->ops.clear_status(p);
    EXPECT_EQ(p->ops.set_line(p, 115200, 'N', 8, 1), 0);
    EXPECT_EQ(p->ops.set_dtr(p, 1), 0);
    EXPECT_EQ(p->ops.set_rts(p, 0), 0);

    EXPECT_EQ(dl::write_text(p, "AT", -2), 0);
    std::string got;
    for (int i = 0; i < 4; ++i) {
        const int b = dl::read_byte_timed(p, 3000);
        ASSERT_GE(b, 0) << "byte " << i;
        got += static_cast<char>(b);
    }
    EXPECT_EQ(got, "BU\x0E\x0B");
    EXPECT_EQ(dl::read_byte_timed(p, 0), dl::kErrNothing);

    const std::string block(1024, 'a');
    EXPECT_EQ(dl::write_block(p, block.data(), static_cast<unsigned>(block.size()), 5000), 0);
    int received = 0;
    while (received < 1024 && dl::read_byte_timed(p, 3000) == 'b') ++received;
    EXPECT_EQ(received, 1024);
    EXPECT_EQ(dl::drain_input(p), 0);

    g_dump.clear();
    EXPECT_EQ(p->ops.dump_port(p, collect), 0);
    ASSERT_EQ(g_dump.size(), 10u);
    EXPECT_EQ(g_dump[0], "");
    EXPECT_EQ(g_dump[1].rfind("Port type:  MS Windows  DCB BaudRate: 115200  ByteSize: 8  Parity: 0", 0), 0u);
    EXPECT_EQ(g_dump[9], "8250:0000");
    EXPECT_EQ(p->ops.close_port(p), 0);
}

// A driver that keeps each write pending until it has been asked about it
// `completeAfter` times, as a real one does while the bytes go out.
struct HeldWrites {
    static inline std::string sent;
    static inline int completeAfter = 0;
    static inline int asked = 0;
    static inline bool pending = false;
    static inline int overlapping = 0;  // writes started while one was pending

    static BOOL WINAPI write(HANDLE, LPCVOID data, DWORD n, LPDWORD done, LPOVERLAPPED) {
        if (pending) ++overlapping;
        sent.append(static_cast<const char*>(data), n);
        pending = true;
        asked = 0;
        *done = 0;
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    static BOOL WINAPI result(HANDLE, LPOVERLAPPED, LPDWORD n, BOOL) {
        if (pending && ++asked < completeAfter) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        pending = false;
        *n = 1;
        return TRUE;
    }
};

struct PendingCase {
    const char* name;
    int completeAfter;     // INT_MAX: never
    std::string expectedSent;
    int lastResult;
};

TEST(Win32Driver, AWriteWaitsForThePendingOneInsteadOfDroppingItsBytes) {
    const unsigned char* row = dl::kDongleRows[4];
    const std::string dongleRow(reinterpret_cast<const char*>(row), 11);
    const PendingCase cases[] = {
        {"pending a while", 20, dongleRow, 0},
        {"pending at once done", 1, dongleRow, 0},
        // Still pending when its time limit runs out: the next byte is
        // refused, and nothing of it goes out.
        {"never done", INT_MAX, dongleRow.substr(0, 1), dl::kErrNotAllSent},
    };
    for (const PendingCase& c : cases) {
        dl::SerialPort* p = dl::open_port(2, 38400, 'N', 8, 1);
        ASSERT_EQ(p->status, 0) << c.name;
        dl::Win32WriteCalls& calls = dl::win32_write_calls();
        const dl::Win32WriteCalls real = calls;
        calls = {HeldWrites::write, HeldWrites::result};
        HeldWrites::sent.clear();
        HeldWrites::completeAfter = c.completeAfter;
        HeldWrites::pending = false;
        HeldWrites::overlapping = 0;
        int last = 0;
        for (unsigned char b : dongleRow) {
            last = p->ops.write_byte(p, b);
            if (last != 0) break;
        }
        EXPECT_EQ(HeldWrites::sent, c.expectedSent) << c.name;
        EXPECT_EQ(last, c.lastResult) << c.name;
        EXPECT_EQ(HeldWrites::overlapping, 0) << c.name;
        if (c.lastResult != 0) {
            EXPECT_EQ(p->count, 0u) << c.name;
        }
        // The text and its terminator: all of it, in order.
        if (c.lastResult == 0) {
            HeldWrites::sent.clear();
            EXPECT_EQ(dl::write_text(p, "AT##V", -2), 0) << c.name;
            EXPECT_EQ(HeldWrites::sent, "AT##V\r\n") << c.name;
        }
        HeldWrites::completeAfter = 0;  // let the close finish the last write
        EXPECT_EQ(p->ops.close_port(p), 0) << c.name;
        calls = real;
    }
}

}  // namespace
