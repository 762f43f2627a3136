// End to end over a real pseudo-terminal: starts the phonesim program, opens
// its link as a host would (termios, raw, the line's bit rates), and takes
// the phone through boot ROM, loader upload, erase, download, checksum, CRC
// and end of session; then reads the flash file and the report.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "nor_flash.hpp"
#include "phone_process.hpp"
#include "pty_host.hpp"
#include "phone_rig.hpp"

namespace {

using phonesim::test::Host;
using phonesim::test::PhoneProcess;

// Path of the phonesim program, copied from argv[1] in main before any test runs; every
// PhoneProcess started below reads it.
std::string gPhonesim;

// Reads the whole file as bytes into a string, so text with '\0' or 0xFF bytes comes through
// whole.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A temporary folder, removed with everything in it at the end of the test.
struct TempDir {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array and not a
    // literal; its result points into tmpl and is copied into path before tmpl goes away.
    TempDir() {
        char tmpl[] = "/tmp/phonesim_test_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    // Lets a TempDir be passed wherever a folder path string is wanted, as with PhoneProcess and
    // the `dir` binding below.
    operator const std::string&() const { return path; }
    std::string path;
};

// One phone in a folder of its own, and a host port open on its link.
class PtyOnePhone : public ::testing::Test {
protected:
    // Members are built in the order declared: the folder exists before the phone starts in it,
    // and phone.link is known before the host opens it. Teardown runs in reverse: the port closes,
    // then the phone is destroyed, and the folder is removed last.
    const TempDir tmp;
    PhoneProcess phone{gPhonesim, tmp};
    Host host{phone.link};
};

TEST_F(PtyOnePhone, FullSessionWritesTheFlashFile) {
    ASSERT_TRUE(host.ok());
    // Waits up to 5 s for the boot ROM's 0x81 byte; on a timeout until adds "<timeout>", so find
    // still tells success from failure.
    ASSERT_NE(host.until("\x81").find('\x81'), std::string::npos);
    // Answers the announcement, waits 200 ms, then discards any input that arrived meanwhile so
    // the next until sees only the reply to "AT".
    ASSERT_TRUE(host.write("\x7E"));
    usleep(200000);
    host.drain();
    ASSERT_TRUE(host.write("AT\r"));
    EXPECT_EQ(host.until("\r\n"), "OK\r\n");
    ASSERT_TRUE(host.write("AT**3\r"));
    EXPECT_EQ(host.until("\r\n"), "Download\r\n");
    // After "Download" the loader records go at 115200 bit/s, and each one must be answered by a
    // single "." with nothing before it.
    host.speed(B115200);
    for (const std::string& line : phonesim::test::loaderRecords()) {
        ASSERT_TRUE(host.write(line + "\n"));
        ASSERT_EQ(host.until("."), ".") << line;
    }
    ASSERT_TRUE(host.write("AT##P=0x70800\r\n"));
    // From here each reply echoes the command and ends in "OK\n\r" (newline first), which is what
    // until waits for.
    EXPECT_EQ(host.until("OK\n\r"), "AT##P=0x70800\r\nOK\n\r");
    host.speed(B460800);
    ASSERT_TRUE(host.write("AT##L=0x16D0000\r\n"));
    EXPECT_EQ(host.until("OK\n\r"), "AT##L=0x16D0000\r\nOK\n\r");
    // 0x000403 is a size of 1027 bytes: the 1024 'M's get "NEXT" and the last 3 bytes get "OK",
    // the total the report gives below.
    ASSERT_TRUE(host.write("AT##S=0x000403\r\n"));
    EXPECT_EQ(host.until("OK\n\r"), "AT##S=0x000403\r\nOK\n\r");
    ASSERT_TRUE(host.write("AT##E\r\n"));
    EXPECT_EQ(host.until("OK\n\r"), "AT##E\r\n%\n\rOK\n\r");
    ASSERT_TRUE(host.write("AT##B\r\n"));
    EXPECT_EQ(host.until("NEXT\n\r"), "AT##B\r\nNEXT\n\r");
    ASSERT_TRUE(host.write(std::string(1024, 'M')));
    EXPECT_EQ(host.until("NEXT\n\r"), "NEXT\n\r");
    ASSERT_TRUE(host.write("abc"));
    EXPECT_EQ(host.until("OK\n\r"), "OK\n\r");
    ASSERT_TRUE(host.write("AT##C\r\n"));
    EXPECT_EQ(host.until("\n\r"), "AT##C\r\n0x4CB0AF61\n\r");  // 256 words "MMMM" + "abc\xFF"
    ASSERT_TRUE(host.write("AT##T\r\n"));
    EXPECT_EQ(host.until("OK\n\r"), "AT##T\r\nOK\n\r");
    EXPECT_EQ(phone.stop(), 0);

    const std::string flash = readFile(phone.flash);
    ASSERT_EQ(flash.size(), phonesim::kFlashSize);
    // L=0x16D0000 lands at file offset 0x6D0000, so file offset is address minus 0x1000000; byte
    // 1024 (0x6D0400) starts the short last word, and the byte just before the range stays erased.
    EXPECT_EQ(flash.substr(0x6D0000, 4), "MMMM");
    EXPECT_EQ(flash.substr(0x6D0400, 4), "abc\xFF");
    EXPECT_EQ(flash.substr(0x6CFFFF, 1), "\xFF");
    EXPECT_EQ(access(phone.link.c_str(), F_OK), -1);  // link removed
    const std::string report = readFile(phone.report);
    // The report's range is inclusive: 0x16D0000..0x16D0402 is 0x403 = 1027 bytes.
    EXPECT_NE(report.find("Programmed this session:\n  0x16D0000..0x16D0402  1027 bytes"), std::string::npos)
        << report;
    const std::string transcript = readFile(phone.transcript);
    EXPECT_NE(transcript.find("H>P  \"AT##L=0x16D0000\\r\\n\""), std::string::npos);
    EXPECT_NE(transcript.find("P>H  \"NEXT\\n\\r\""), std::string::npos);
}

// Sends 0x7E at the wrong bit rate, discards what comes back, then retries at 38400; the session
// must still work and the transcript must name both speeds.
TEST_F(PtyOnePhone, WrongSpeedIsCaught) {
    ASSERT_TRUE(host.ok());
    host.until("\x81");
    host.speed(B115200);  // the boot ROM runs at 38400
    usleep(500000);       // a speed set well before sending is seen as such
    ASSERT_TRUE(host.write("\x7E"));
    usleep(300000);
    host.drain();
    host.speed(B38400);
    ASSERT_TRUE(host.write("\x7E"));
    usleep(200000);
    host.drain();
    ASSERT_TRUE(host.write("AT\r"));
    EXPECT_EQ(host.until("\r\n"), "OK\r\n");
    EXPECT_EQ(phone.stop(), 0);
    EXPECT_NE(readFile(phone.transcript).find("host port at 115200 bit/s, phone at 38400 bit/s"),
              std::string::npos);
}

// Two phones, each in its own folder, must not disturb each other, not even when one is reset.
TEST(PtyEndToEnd, TwoPhonesAtOnceAndARePlug) {
    const TempDir tmp1, tmp2;
    PhoneProcess one(gPhonesim, tmp1), two(gPhonesim, tmp2);
    Host a(one.link), b(two.link);
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    for (Host* h : {&a, &b}) {
        ASSERT_NE(h->until("\x81").find('\x81'), std::string::npos);
        ASSERT_TRUE(h->write("\x7E"));
    }
    usleep(200000);
    a.drain();
    b.drain();
    ASSERT_TRUE(a.write("AT\r"));
    EXPECT_EQ(a.until("\r\n"), "OK\r\n");
    ASSERT_TRUE(b.write("AT04\r"));
    // AT04 answers a line of its own before "OK", so both lines are read by waiting for the final
    // "OK\r\n".
    EXPECT_EQ(b.until("OK\r\n"), "ITEST:012\r\nOK\r\n");
    // Battery out and in: the first phone announces again, the second stays.
    one.signal(SIGUSR1);
    // SIGUSR1 makes only the first phone start over and announce 0x81 again; the second still
    // answers "AT" in its session.
    EXPECT_EQ(a.until("\x81"), "\x81");
    ASSERT_TRUE(b.write("AT\r"));
    EXPECT_EQ(b.until("\r\n"), "OK\r\n");
    EXPECT_EQ(one.stop(), 0);
    EXPECT_EQ(two.stop(), 0);
}

// Runs the program with bad arguments, stderr joined to stdout by 2>&1, and checks each run's exit
// code and that its message appears somewhere in the output.
TEST(ProgramCommandLine, BadInputGetsAClearError) {
    const TempDir tmp;
    const std::string& dir = tmp;
    const std::string small = dir + "/small.bin";
    {
        std::ofstream f(small, std::ios::binary);
        f << std::string(1000, '\xFF');
    }
    struct Case {
        std::string args;
        int code;
        std::string message;
    } cases[] = {
        {"--link " + dir + "/l --flash " + small, 1, "must be a file of exactly 16777216 bytes (it has 1000)"},
        {"--link " + dir + "/l --flash " + dir + "/none.bin", 1, "cannot open flash image"},
        {"--link " + dir + "/l", 2, "--link and --flash are required"},
        {"--link " + dir + "/l --flash " + small + " --fault nope", 2, "unknown fault"},
        {"--link " + small + " --flash " + dir + "/new.bin --create-flash", 1, "is not a symbolic link"},
    };
    for (const Case& c : cases) {
        const std::string cmd = gPhonesim + " " + c.args + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        // pclose gives a wait status, not the exit code; WEXITSTATUS takes the code out of it.
        const int status = pclose(p);
        EXPECT_EQ(WEXITSTATUS(status), c.code) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.args << "\n" << out;
    }
    struct stat st{};
    EXPECT_EQ(stat(small.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1000);  // not touched
}

}  // namespace

// InitGoogleTest first removes its own --gtest_ flags from argv, so argv[1] is the phonesim path
// even when a filter is given.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: phonesim_pty_test <phonesim program>\n");
        return 2;
    }
    gPhonesim = argv[1];
    return RUN_ALL_TESTS();
}
