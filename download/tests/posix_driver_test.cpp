// The termios driver over a pseudo-terminal: opening by the configured path,
// the exclusive lock, line settings, modem lines that a pseudo-terminal does
// not have, and a far end that goes away.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "core/services.hpp"
#include "core/serial_port.hpp"
#include "os/serial_posix.hpp"

namespace {

// Opens a pseudo-terminal master and unlocks its slave side, then points DOWNLOAD_COM4 at the
// slave, so port index 3 opens it.
class PtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        setenv("DOWNLOAD_COM4", ptsname(master), 1);
    }
    void TearDown() override {
        // Skipped when the test has already closed the master and set it to -1.
        if (master >= 0) close(master);
        unsetenv("DOWNLOAD_COM4");
    }
    int master = -1;
};

TEST(PortPath, EnvironmentOrUsbDefault) {
    unsetenv("DOWNLOAD_COM3");
    // Without the variable, index n maps to /dev/ttyUSBn; with it, index 2 reads DOWNLOAD_COM3,
    // one higher than the index.
    EXPECT_EQ(dl::posix_port_path(0), "/dev/ttyUSB0");
    EXPECT_EQ(dl::posix_port_path(11), "/dev/ttyUSB11");
    setenv("DOWNLOAD_COM3", "/dev/ttyS1", 1);
    EXPECT_EQ(dl::posix_port_path(2), "/dev/ttyS1");
    unsetenv("DOWNLOAD_COM3");
}

TEST(PortOpen, MissingDeviceGivesNoSuchPortAndDefaultSlots) {
    setenv("DOWNLOAD_COM9", "/nonexistent/tty", 1);
    // A failed open still returns a port whose operations answer: reads give kErrUnsupported and
    // close gives 0.
    dl::SerialPort* p = dl::open_port(8, 38400, 'N', 8, 1);
    EXPECT_EQ(p->status, dl::kErrNoPort);
    EXPECT_EQ(p->ops.read_byte(p), dl::kErrUnsupported);
    EXPECT_EQ(p->ops.close_port(p), 0);
    // A file that is not a terminal is refused too.
    setenv("DOWNLOAD_COM9", "/dev/null", 1);
    p = dl::open_port(8, 38400, 'N', 8, 1);
    EXPECT_LT(p->status, 0);
    p->ops.close_port(p);
    unsetenv("DOWNLOAD_COM9");
}

TEST_F(PtyTest, OpensLocksAndTalks) {
    dl::SerialPort* p = dl::open_port(3, 38400, 'N', 8, 1);
    ASSERT_EQ(p->status, 0);
    EXPECT_EQ(p->driver_code, dl::kDriverPosix);
    EXPECT_EQ(p->port_index, 3);

    // The same device opened a second time is refused with kErrAccess while the first port holds
    // it.
    dl::SerialPort* second = dl::open_port(3, 38400, 'N', 8, 1);
    EXPECT_EQ(second->status, dl::kErrAccess) << "a port in use is refused";
    second->ops.close_port(second);

    // Modem lines: a pseudo-terminal has none, the calls still succeed.
    EXPECT_EQ(p->ops.set_dtr(p, 0), 0);
    EXPECT_EQ(p->ops.set_rts(p, 1), 0);
    EXPECT_EQ(p->ops.modem_status(p), 0);

    // With this argument the text goes out followed by CR LF, as the read below shows.
    EXPECT_EQ(dl::write_text(p, "AT", -2), 0);
    char got[8] = {};
    ssize_t n = 0;
    // Polls up to 100 times with a 1 ms pause until all four bytes have arrived.
    for (int i = 0; i < 100 && n < 4; ++i) {
        const ssize_t r = read(master, got + n, sizeof got - n);
        if (r > 0) n += r;
        else usleep(1000);
    }
    EXPECT_EQ(std::string(got, n), "AT\r\n");

    ASSERT_EQ(write(master, "OK\n\r", 4), 4);
    EXPECT_EQ(dl::read_byte_timed(p, 1000), 'O');
    // After 'O' is read, the other three bytes wait in the input until drain_input discards them.
    EXPECT_EQ(p->ops.rx_used(p), 3);
    EXPECT_EQ(dl::drain_input(p), 0);
    EXPECT_EQ(dl::read_byte_timed(p, 0), dl::kErrNothing);
    EXPECT_EQ(p->ops.close_port(p), 0);
}

TEST_F(PtyTest, LineSettingsParityAndStopBits) {
    dl::SerialPort* p = dl::open_port(3, 38400, 'N', 8, 1);
    ASSERT_EQ(p->status, 0);
    struct Case {
        long baud;
        int parity;
        int stop;
        int result;
    };
    const Case cases[] = {
        {115200, 'n', 1, 0},  {460800, 'N', 2, 0}, {9600, 'E', 1, 0},  {9600, 'o', 1, 0},
        {9600, 'M', 1, 0},    {9600, 's', 1, 0},   {9600, 'X', 1, dl::kErrParity},
        {9600, 'N', 3, dl::kErrStopBits},          {9600, 'N', 0, dl::kErrStopBits},
    };
    for (const Case& c : cases) {
        // set_line records its result in `status` as well, so each case starts from 0.
        p->status = 0;
        EXPECT_EQ(p->ops.set_line(p, c.baud, c.parity, 8, c.stop), c.result) << c.parity << c.stop;
        EXPECT_EQ(p->status, c.result);
    }
    p->ops.close_port(p);
}

TEST_F(PtyTest, FarEndGoneEndsWaitsAtOnce) {
    dl::SerialPort* p = dl::open_port(3, 115200, 'N', 8, 1);
    ASSERT_EQ(p->status, 0);
    // Closing the master takes the far end away.
    close(master);
    master = -1;
    const std::uint32_t start = dl::tick_ms();
    // Reads fail with an error other than kErrNothing right away, well inside the 5,000 ms
    // timeout.
    EXPECT_LT(dl::read_byte_timed(p, 5000), 0);
    EXPECT_NE(dl::read_byte_timed(p, 5000), dl::kErrNothing);
    EXPECT_LT(dl::tick_ms() - start, 4000u);
    // Writing to the vanished far end fails as well.
    EXPECT_LT(dl::write_block(p, "AT\r", 3, 5000), 0);
    p->ops.close_port(p);
}

}  // namespace
