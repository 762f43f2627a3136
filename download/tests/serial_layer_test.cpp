// The port object and the driver-neutral routines, through the slot table.
#include <gtest/gtest.h>

#include "core/services.hpp"
#include "core/serial_port.hpp"
#include "fakes.hpp"

namespace {

// Returns a code no driver uses, so the test can see it come back from read_byte_timed and land in
// status.
int failing_hook(dl::SerialPort*) { return -77; }

// A bare port object has every slot filled with a default. Reads, line setup and queue queries
// return kErrUnsupported and store it in status. clear_status zeroes status, and close_port
// unlinks the object from the live list.
TEST(PortObject, DefaultSlotsAnswerNotSupported) {
    dl::SerialPort* p = dl::new_port_object();
    ASSERT_FALSE(dl::is_fallback(p));
    EXPECT_EQ(dl::live_ports(), p);
    EXPECT_EQ(p->ops.read_byte(p), dl::kErrUnsupported);
    EXPECT_EQ(p->status, dl::kErrUnsupported);
    EXPECT_EQ(p->ops.set_line(p, 9600, 'N', 8, 1), dl::kErrUnsupported);
    EXPECT_EQ(p->ops.rx_used(p), dl::kErrUnsupported);
    EXPECT_EQ(p->ops.clear_status(p), 0);
    EXPECT_EQ(p->status, 0);
    EXPECT_EQ(dl::read_byte_timed(p, 0), dl::kErrUnsupported);
    EXPECT_EQ(p->ops.close_port(p), 0);
    EXPECT_NE(dl::live_ports(), p);
}

// New objects are pushed at the head of the live list; closing a later entry relinks its
// neighbour, so b->next becomes null.
TEST(PortObject, LiveListKeepsNewestFirst) {
    dl::SerialPort* a = dl::new_port_object();
    dl::SerialPort* b = dl::new_port_object();
    EXPECT_EQ(dl::live_ports(), b);
    EXPECT_EQ(b->next, a);
    a->ops.close_port(a);
    EXPECT_EQ(dl::live_ports(), b);
    EXPECT_EQ(b->next, nullptr);
    b->ops.close_port(b);
}

class LayerTest : public ::testing::Test {
protected:
    void SetUp() override { port = dltest::make_fake_port(line); }
    // The idle hook is global, so it is reset here; if it stayed set, failing_hook would end reads
    // in later tests.
    void TearDown() override {
        dl::set_idle_hook(nullptr);
        port->ops.close_port(port);
    }
    dltest::FakeLine line;
    dl::SerialPort* port = nullptr;
};

// A limit of 0 polls once, and a positive limit waits at least that many milliseconds. With -1 the
// wait goes on until a byte arrives, the idle hook fails or the port fails.
TEST_F(LayerTest, ReadByteTimed) {
    EXPECT_EQ(dl::read_byte_timed(port, 0), dl::kErrNothing);
    const std::uint32_t start = dl::tick_ms();
    EXPECT_EQ(dl::read_byte_timed(port, 50), dl::kErrNothing);
    EXPECT_GE(dl::tick_ms() - start, 50u);
    line.queue("\xF4");
    EXPECT_EQ(dl::read_byte_timed(port, 0), 0xF4);
    // Without a limit only the idle hook ends the wait.
    dl::set_idle_hook(failing_hook);
    EXPECT_EQ(dl::read_byte_timed(port, -1), -77);
    EXPECT_EQ(port->status, -77);
    // A failing port ends the wait at once.
    dl::set_idle_hook(nullptr);
    line.fail_code = dl::kErrSystem;
    EXPECT_EQ(dl::read_byte_timed(port, -1), dl::kErrSystem);
}

// -1 sends no terminator, -2 sends CR LF, and 0 to 255 send that single byte, NUL included; any
// other value is refused before a byte goes out.
TEST_F(LayerTest, WriteTextTerminators) {
    struct Case {
        int terminator;
        int result;
        std::string sent;
    };
    const Case cases[] = {
        {-1, 0, "AT"}, {-2, 0, "AT\r\n"}, {0x0D, 0, "AT\r"}, {0, 0, std::string("AT\0", 3)},
        {256, dl::kErrBadArgument, ""}, {-3, dl::kErrBadArgument, ""},
    };
    for (const Case& c : cases) {
        line.tx.clear();
        port->status = 0;
        EXPECT_EQ(dl::write_text(port, "AT", c.terminator), c.result) << c.terminator;
        EXPECT_EQ(line.tx, c.sent) << c.terminator;
    }
}

// With room for three bytes per write, the ten bytes take four writes, and count reports the
// total. With no room, a 20 ms limit ends in kErrNotAllSent; with no limit, only a port failure
// ends the loop.
TEST_F(LayerTest, WriteBlockKeepsGoingUntilAllIsSentOrTimeIsUp) {
    line.tx_room = 3;
    port->status = 0;
    EXPECT_EQ(dl::write_block(port, "0123456789", 10, 1000), 0);
    EXPECT_EQ(line.tx, "0123456789");
    EXPECT_EQ(port->count, 10u);
    EXPECT_EQ(port->status, 0) << "write_block restores the status it found";

    line.tx.clear();
    line.tx_room = 0;
    EXPECT_EQ(dl::write_block(port, "0123", 4, 20), dl::kErrNotAllSent);
    line.fail_code = dl::kErrSystem;
    EXPECT_EQ(dl::write_block(port, "0123", 4, -1), dl::kErrSystem);
}

// Draining an empty queue is not an error, and a 300-byte backlog is emptied in one call.
TEST_F(LayerTest, DrainInput) {
    EXPECT_EQ(dl::drain_input(port), 0);
    line.queue(std::string(300, 'x'));
    EXPECT_EQ(dl::drain_input(port), 0);
    EXPECT_TRUE(line.rx.empty());
}

// Without an answer, ten 0xF0 probes go out at 9600 baud and the call returns 0.
TEST_F(LayerTest, DongleProbeGivesUpAfterTenTries) {
    EXPECT_EQ(dl::program_dongle(port, 4), 0);
    EXPECT_EQ(line.tx, std::string(10, '\xF0'));
    EXPECT_EQ(line.calls.front(), "set_line 9600");
}

// The fake answers 0xF5 right after the second probe, so probing stops there and the 11-byte row
// for index 2 follows. The line ends at 38400 baud after two "break 50" calls, and the call
// returns 1.
TEST_F(LayerTest, DongleIsProgrammedWhenItAnswers) {
    line.on_write = [](dltest::FakeLine& l) {
        if (l.tx.size() == 2 && l.tx.back() == '\xF0') l.queue("\xF5");
    };
    EXPECT_EQ(dl::program_dongle(port, 2), 1);
    const std::string row(reinterpret_cast<const char*>(dl::kDongleRows[2]), 11);
    EXPECT_EQ(line.tx, std::string(2, '\xF0') + row);
    EXPECT_EQ(line.calls.back(), "set_line 38400");
    EXPECT_EQ(std::count(line.calls.begin(), line.calls.end(), "break 50"), 2);
}

}  // namespace
