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
#include <fstream>
#include <sstream>
#include <string>

#include "nor_flash.hpp"
#include "test_support.hpp"

namespace {

// Path of the phonesim program under test, set by main from its argument before any test runs.
std::string gPhonesim;

// Monotonic milliseconds, so the deadlines in `until` do not move with wall-clock changes.
long long nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Whole file as bytes; a file that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The host side of the link: opens the pseudo-terminal path the program creates and sets it raw,
// as a real host port would be.
class Host {
public:
    explicit Host(const std::string& path) {
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY);
        if (fd_ < 0) return;
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        // VMIN and VTIME both zero make read return at once with whatever is there, possibly
        // nothing; `until` polls on that.
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        tcsetattr(fd_, TCSANOW, &t);
        // Begins at 38400 bit/s, the boot ROM's rate.
        speed(B38400);
    }
    ~Host() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // Both directions get the same rate; the simulated phone compares it with its own and records
    // a mismatch when they differ.
    void speed(speed_t s) {
        termios t{};
        tcgetattr(fd_, &t);
        cfsetispeed(&t, s);
        cfsetospeed(&t, s);
        tcsetattr(fd_, TCSANOW, &t);
    }
    // A failing ASSERT here returns only from this member, not from the calling test.
    void write(const std::string& s) { ASSERT_EQ(::write(fd_, s.data(), s.size()), ssize_t(s.size())); }
    // Reads until `end` has come (or 5 s pass); returns all read.
    std::string until(const std::string& end, int ms = 5000) {
        // Reads one byte at a time so nothing past `end` is consumed and the next call still sees
        // it; on timeout the "<timeout>" suffix makes equality checks fail visibly.
        std::string got;
        const long long deadline = nowMs() + ms;
        char c;
        while (nowMs() < deadline) {
            const ssize_t n = ::read(fd_, &c, 1);
            if (n == 1) {
                got.push_back(c);
                if (got.size() >= end.size() && got.compare(got.size() - end.size(), end.size(), end) == 0)
                    return got;
            } else {
                usleep(1000);
            }
        }
        return got + "<timeout>";
    }
    // Throws away input received but not yet read, such as boot ROM announce bytes that kept
    // coming.
    void drain() { tcflush(fd_, TCIFLUSH); }

private:
    int fd_ = -1;
};

// Runs phonesim as a child with a fresh flash image, report and transcript in `dir`; `extra`
// arguments are appended.
class PhoneProcess {
public:
    PhoneProcess(const std::string& dir, std::vector<std::string> extra = {}) {
        link = dir + "/com";
        flash = dir + "/flash.bin";
        report = dir + "/report.txt";
        transcript = dir + "/transcript.txt";
        std::vector<std::string> args = {gPhonesim, "--link", link, "--flash", flash, "--create-flash",
                                         "--report", report, "--transcript", transcript, "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = fork();
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv fails; 127 is the usual status for a command that could not
            // be run.
            _exit(127);
        }
        // Waits up to 200 × 20 ms = 4 s for the link to appear; if it never does, the test fails
        // at host.ok().
        for (int i = 0; i < 200 && access(link.c_str(), F_OK) != 0; ++i) usleep(20000);
    }
    // The result is the program's own exit code, or -1 if a signal ended it or it was already
    // stopped; clearing pid_ makes the destructor's call do nothing.
    int stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~PhoneProcess() { stop(); }
    std::string link, flash, report, transcript;

private:
    pid_t pid_ = -1;
};

std::string tempDir() {
    char tmpl[] = "/tmp/phonesim_test_XXXXXX";
    return mkdtemp(tmpl);
}

TEST(PtyEndToEnd, FullSessionWritesTheFlashFile) {
    const std::string dir = tempDir();
    PhoneProcess phone(dir);
    Host host(phone.link);
    ASSERT_TRUE(host.ok());
    // Answers only after the boot ROM's announce byte has come.
    ASSERT_NE(host.until("\x81").find('\x81'), std::string::npos);
    host.write("\x7E");
    // The pause lets repeated announce bytes arrive so the drain removes them before the first AT.
    usleep(200000);
    host.drain();
    host.write("AT\r");
    EXPECT_EQ(host.until("\r\n"), "OK\r\n");
    host.write("AT**3\r");
    EXPECT_EQ(host.until("\r\n"), "Download\r\n");
    // After "Download" the phone takes the loader's S-records at 115200 bit/s.
    host.speed(B115200);
    for (const std::string& line : phonesim::test::loaderRecords()) {
        host.write(line + "\n");
        // Each record must get exactly one dot back before the next is sent.
        ASSERT_EQ(host.until("."), ".") << line;
    }
    host.write("AT##P=0x70800\r\n");
    // Loader replies echo the command and end in "\n\r", the reverse of the boot ROM's "\r\n".
    EXPECT_EQ(host.until("OK\n\r"), "AT##P=0x70800\r\nOK\n\r");
    host.speed(B460800);
    host.write("AT##L=0x16D0000\r\n");
    EXPECT_EQ(host.until("OK\n\r"), "AT##L=0x16D0000\r\nOK\n\r");
    host.write("AT##S=0x000403\r\n");
    EXPECT_EQ(host.until("OK\n\r"), "AT##S=0x000403\r\nOK\n\r");
    host.write("AT##E\r\n");
    EXPECT_EQ(host.until("OK\n\r"), "AT##E\r\n%\n\rOK\n\r");
    host.write("AT##B\r\n");
    EXPECT_EQ(host.until("NEXT\n\r"), "AT##B\r\nNEXT\n\r");
    // Size 0x403 is 1027 bytes: one 1024-byte block, then the last three bytes, after which the
    // loader says OK instead of NEXT.
    host.write(std::string(1024, 'M'));
    EXPECT_EQ(host.until("NEXT\n\r"), "NEXT\n\r");
    host.write("abc");
    EXPECT_EQ(host.until("OK\n\r"), "OK\n\r");
    host.write("AT##C\r\n");
    EXPECT_EQ(host.until("\n\r"), "AT##C\r\n0x4CB0AF61\n\r");  // 256 words "MMMM" + "abc\xFF"
    host.write("AT##T\r\n");
    EXPECT_EQ(host.until("OK\n\r"), "AT##T\r\nOK\n\r");
    EXPECT_EQ(phone.stop(), 0);

    const std::string flash = readFile(phone.flash);
    ASSERT_EQ(flash.size(), phonesim::kFlashSize);
    // Address 0x16D0000 lands at file offset 0x6D0000, and 0x16D0400 at 0x6D0400, where the three
    // bytes written are followed by an untouched 0xFF.
    EXPECT_EQ(flash.substr(0x6D0000, 4), "MMMM");
    EXPECT_EQ(flash.substr(0x6D0400, 4), "abc\xFF");
    // The byte just before the programmed range still reads 0xFF.
    EXPECT_EQ(flash.substr(0x6CFFFF, 1), "\xFF");
    EXPECT_EQ(access(phone.link.c_str(), F_OK), -1);  // link removed
    const std::string report = readFile(phone.report);
    // The report shows the last byte inclusively: 0x16D0000 + 1027 − 1 = 0x16D0402.
    EXPECT_NE(report.find("Programmed this session:\n  0x16D0000..0x16D0402  1027 bytes"), std::string::npos)
        << report;
    const std::string transcript = readFile(phone.transcript);
    EXPECT_NE(transcript.find("H>P  \"AT##L=0x16D0000\\r\\n\""), std::string::npos);
    EXPECT_NE(transcript.find("P>H  \"NEXT\\n\\r\""), std::string::npos);
}

TEST(PtyEndToEnd, WrongSpeedIsCaught) {
    const std::string dir = tempDir();
    PhoneProcess phone(dir);
    Host host(phone.link);
    ASSERT_TRUE(host.ok());
    host.until("\x81");
    // Deliberately the wrong rate, set 150 ms before sending so the phone takes it as the host's
    // rate and logs the mismatch.
    host.speed(B115200);  // the boot ROM runs at 38400
    usleep(150000);       // a speed set well before sending is seen as such
    host.write("\x7E");
    usleep(300000);
    host.drain();
    // Back at the right rate, the boot ROM answers AT as usual.
    host.speed(B38400);
    host.write("\x7E");
    usleep(200000);
    host.drain();
    host.write("AT\r");
    EXPECT_EQ(host.until("\r\n"), "OK\r\n");
    EXPECT_EQ(phone.stop(), 0);
    EXPECT_NE(readFile(phone.transcript).find("host port at 115200 bit/s, phone at 38400 bit/s"),
              std::string::npos);
}

// Each case runs the program with stderr merged into the pipe and checks both the exit code and
// part of the message; the size check at the end shows a refused image is left as it was.
TEST(ProgramCommandLine, BadInputGetsAClearError) {
    const std::string dir = tempDir();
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
        // pclose returns a wait status, which is why WEXITSTATUS extracts the code.
        const int status = pclose(p);
        EXPECT_EQ(WEXITSTATUS(status), c.code) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.args << "\n" << out;
    }
    struct stat st{};
    EXPECT_EQ(stat(small.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1000);  // not touched
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed its own flags, so argv[1] is the program path.
    if (argc < 2) {
        std::fprintf(stderr, "usage: phonesim_pty_test <phonesim program>\n");
        return 2;
    }
    gPhonesim = argv[1];
    return RUN_ALL_TESTS();
}
