// The protocol core against the simulated phone on a pseudo-terminal:
// whole runs at both speeds with the flash file checked byte for byte
// afterwards, and the phone's faults ending runs within their bounds.
#include "recording_ui.hpp"
#include "flasher/session.hpp"
#include "pieces_cases.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

// Declared here for posix_spawn below, which passes the test's own environment on to the
// simulator.
extern char** environ;

namespace flasher::test {
namespace {

namespace fs = std::filesystem;

// A Link over one pseudo-terminal descriptor, which it owns and closes when destroyed; every call
// goes straight to the descriptor, so each PtyLink opened on the same path holds a descriptor of
// its own.
class PtyLink : public Link {
public:
    explicit PtyLink(int fd) : fd_(fd) {}
    ~PtyLink() override { ::close(fd_); }
    // Waits for input only when waitMs is above zero, and ignores what poll reports; then one
    // non-blocking read decides: a positive count is returned as is, EAGAIN or EINTR count as no
    // data yet (0), and a zero-byte read (the far side closed) or any other error gives -1.
    int read(std::uint8_t* buffer, std::size_t max, unsigned waitMs) override {
        if (waitMs > 0) {
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(waitMs));
        }
        const ssize_t n = ::read(fd_, buffer, max);
        if (n > 0) return static_cast<int>(n);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
        return -1;
    }
    // Keeps writing until every byte has gone out, moving past partial writes; when the terminal
    // is full it waits up to 10 ms for room and tries again, so a stuck peer costs about 5 s from
    // the call's start before false comes back. Errors other than EAGAIN and EINTR end it at once.
    bool write(const std::uint8_t* data, std::size_t size) override {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n > 0) {
                data += n;
                size -= static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
            if (std::chrono::steady_clock::now() > end) return false;
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 10);
        }
        return true;
    }
    // Only 460800 and 115200 have their own constants; any other rate falls back to 38400, the
    // rate openPty starts at. Input and output speed change together and take effect at once.
    bool setSpeed(std::uint32_t baud) override {
        termios t{};
        if (tcgetattr(fd_, &t) != 0) return false;
        const speed_t s = baud == 460800 ? B460800 : baud == 115200 ? B115200 : B38400;
        cfsetispeed(&t, s);
        cfsetospeed(&t, s);
        return tcsetattr(fd_, TCSANOW, &t) == 0;
    }

private:
    int fd_;
};

// Opens without making the terminal the test's controlling one and without letting spawned
// children inherit it. Raw mode turns off echo, line editing and CR/LF translation so protocol
// bytes pass unchanged; CLOCAL and CREAD let it read regardless of modem lines. A failed open
// gives nullptr, which the session sees as a port it cannot open; the termios calls' results are
// not checked.
std::unique_ptr<Link> openPty(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    tcsetattr(fd, TCSANOW, &t);
    return std::make_unique<PtyLink>(fd);
}

// Real time for the runs against the simulator process: milliseconds of steady_clock since its own
// epoch, so only the difference between two readings means anything.
class SteadyClock : public Clock {
public:
    std::uint64_t nowMs() override {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }
    void sleepMs(unsigned ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// The whole file as bytes; a file that cannot be opened yields an empty vector.
std::vector<std::uint8_t> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Deterministic noise from a 32-bit xorshift (shifts 13, 17, 5), keeping the low byte of each
// state; the same seed always gives the same bytes, so a test can rebuild what it wrote. The seed
// is mixed into a fixed constant first because a state of zero would stay zero and give all-zero
// bytes.
std::vector<std::uint8_t> noise(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = 0x9E3779B9u ^ seed;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return bytes;
}

// A simulated phone of its own for one test, with a flash of noise.
class Phone {
public:
    // Each phone gets its own folder from the process id and a running count, so tests in parallel
    // processes and phones made one after another never share files. The 16 MiB flash of noise
    // (seed 77) is on disk before the simulator starts, and original keeps the same bytes for the
    // comparison afterwards.
    explicit Phone(const std::vector<std::string>& options) {
        dir_ = fs::temp_directory_path() / ("flasher-phonesim-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        fs::create_directories(dir_);
        original = noise(0x1000000, 77);
        writeAll(dir_ / "flash.bin", original);
        link = (dir_ / "link").string();
        std::vector<std::string> args = {PHONESIM_PATH, "--link", link, "--flash", (dir_ / "flash.bin").string(),
                                         "--report", (dir_ / "report.txt").string()};
        // Test options such as "--fault" follow the fixed ones.
        args.insert(args.end(), options.begin(), options.end());
        // argv points into the strings of args, which stay alive until posix_spawn has used them.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The simulator's standard error goes to phonesim.log, which the tests print when an
        // assertion fails.
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "phonesim.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // A failed spawn leaves pid_ at -1, so running() is false and stop() does nothing.
        if (posix_spawn(&pid_, PHONESIM_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The simulator creates the link itself; this waits for it up to 100 times 50 ms, 5 s in
        // all, and goes on either way, leaving running() to tell.
        for (int i = 0; i < 100 && !fs::exists(link); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The folder, flash and log included, is removed only after the simulator has exited.
    ~Phone() {
        stop();
        fs::remove_all(dir_);
    }
    // Needs both a spawned process and its link on disk, since the constructor's wait may have run
    // out without the link.
    bool running() const { return pid_ > 0 && fs::exists(link); }
    // Stops the phone; its flash file is then up to date.
    std::vector<std::uint8_t> stopAndReadFlash() {
        stop();
        return readAll(dir_ / "flash.bin");
    }
    std::string log() const {
        std::ifstream in(dir_ / "phonesim.log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Each call opens a fresh PtyLink on the link path, ignoring the port number the session
    // passes; the lambda holds this, so the Phone must outlive the session's use of the opener.
    LinkOpener opener() {
        return [this](int) { return openPty(link); };
    }

    std::string link;
    std::vector<std::uint8_t> original;

private:
    // SIGTERM, then a blocking wait for the process to exit; clearing pid_ makes a second call, as
    // from the destructor after stopAndReadFlash, do nothing.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    // Shared by every Phone in the process, only for the folder names.
    static inline int counter_ = 0;
    fs::path dir_;
    pid_t pid_ = -1;
};

// The loader text from LOADER_PATH; empty when the file cannot be read.
std::string loaderText() {
    std::ifstream in(LOADER_PATH, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct File {
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
};

// The run's files served from memory under their index as name.
FileLoader serve(const std::vector<File>& files) {
    // The files are held by reference, so the vector must outlive the returned loader, as each
    // test keeps it next to its Session. Names are parsed with stoul: a name that is not a number
    // throws, and an index past the end throws from at(); otherwise the status is always ok.
    return [&files](const std::string& name, std::vector<std::uint8_t>& bytes) {
        bytes = files.at(std::stoul(name)).bytes;
        return FileStatus::ok;
    };
}

// Uppercase hex after a lowercase "0x", the form the session takes as an address; 16 characters
// hold "0x", eight digits and the terminator.
std::string hex(std::uint32_t a) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", a);
    return text;
}

// The third file is not sector aligned: 0x17CF2A0 plus 200032 (0x30D60) bytes ends exactly at
// 0x1800000.
std::vector<File> threeFiles() {
    return {{0x16D0000, noise(65536, 1)}, {0x13F0000, noise(65536, 2)}, {0x17CF2A0, noise(200032, 3)}};
}

class PhoneRun : public ::testing::TestWithParam<bool> {};

// The same three files at 115200 and 460800 (false and true): every file but the last reports
// written and the last finished, and the whole flash afterwards must equal the noise with just the
// files' bytes laid in.
TEST_P(PhoneRun, ThreeFilesLandExactlyAndNothingElseChanges) {
    const bool fast = GetParam();
    Phone phone({});
    ASSERT_TRUE(phone.running()) << phone.log();
    const auto files = threeFiles();
    SteadyClock clock;
    RecordingUi ui;
    // English texts, three files in the run, files served under their index as name.
    Session session(clock, ui, true, 3, serve(files));
    // 3 is the port number, which the Phone's opener ignores.
    ASSERT_TRUE(session.connect(phone.opener(), 3, fast, loaderText())) << ui.last() << phone.log();
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(session.flashFile(std::to_string(i), hex(files[i].address)),
                  i + 1 == files.size() ? FileOutcome::finished : FileOutcome::written)
            << ui.last();
    EXPECT_EQ(ui.last(), "Done!");
    auto expected = phone.original;
    // A file at address a sits at offset a - 0x1000000 in the flash file, e.g. 0x16D0000 at
    // 0x6D0000.
    for (const auto& f : files) std::copy(f.bytes.begin(), f.bytes.end(), expected.begin() + (f.address - 0x1000000));
    const auto flash = phone.stopAndReadFlash();
    EXPECT_TRUE(flash == expected) << phone.log();
}

INSTANTIATE_TEST_SUITE_P(Speeds, PhoneRun, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "fast" : "slow"; });

// Sizes at the edges of the 1024-byte block: whole blocks (4096), less than one (100), none at
// all, and one byte past a block (1025); only the final text and the flash are checked, not each
// outcome.
TEST(PhoneEdges, BlockMultipleSmallEmptyAndOddSizes) {
    Phone phone({});
    ASSERT_TRUE(phone.running());
    const std::vector<File> files = {{0x1700000, noise(4096, 4)},
                                     {0x1710000, noise(100, 5)},
                                     {0x1720000, {}},
                                     {0x1730000, noise(1025, 6)}};
    SteadyClock clock;
    RecordingUi ui;
    Session session(clock, ui, true, 4, serve(files));
    ASSERT_TRUE(session.connect(phone.opener(), 3, true, loaderText()));
    for (std::size_t i = 0; i < files.size(); ++i) session.flashFile(std::to_string(i), hex(files[i].address));
    EXPECT_EQ(ui.last(), "Done!") << phone.log();
    auto expected = phone.original;
    for (const auto& f : files) std::copy(f.bytes.begin(), f.bytes.end(), expected.begin() + (f.address - 0x1000000));
    EXPECT_TRUE(phone.stopAndReadFlash() == expected);
}

// The phone's every write in 2 to 4 pieces, this far apart, as a USB serial
// adapter delivers it: the files land whole and nothing else changes.
class PhoneRepliesInPieces : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(PhoneRepliesInPieces, FilesLandExactlyAndNothingElseChanges) {
    const PiecesCase& c = GetParam();
    // "split=" takes the gap between pieces in milliseconds.
    Phone phone({"--fault", "split=" + std::to_string(c.ms)});
    ASSERT_TRUE(phone.running()) << phone.log();
    // 5 * 1024 + 1 bytes leaves a last block of a single byte.
    const std::vector<File> files = {{0x16D0000, noise(5 * 1024 + 1, 8)}, {0x13F0000, noise(3000, 9)},
                                     {0x17F0000, noise(1024, 10)}};
    SteadyClock clock;
    RecordingUi ui;
    Session session(clock, ui, true, 3, serve(files));
    ASSERT_TRUE(session.connect(phone.opener(), 3, c.fast, loaderText())) << ui.last() << phone.log();
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(session.flashFile(std::to_string(i), hex(files[i].address)),
                  i + 1 == files.size() ? FileOutcome::finished : FileOutcome::written)
            << ui.last() << phone.log();
    EXPECT_EQ(ui.last(), "Done!");
    auto expected = phone.original;
    for (const auto& f : files) std::copy(f.bytes.begin(), f.bytes.end(), expected.begin() + (f.address - 0x1000000));
    EXPECT_TRUE(phone.stopAndReadFlash() == expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PhoneRepliesInPieces, ::testing::ValuesIn(piecesCases()), piecesCaseName);

// inConnect means the fault ends the run inside connect, so no file is flashed; failure is what
// session.failure() must report.
struct PhoneFault {
    const char* name;
    std::vector<std::string> options;
    bool inConnect;
    Failure failure;
};

class PhoneFaults : public ::testing::TestWithParam<PhoneFault> {};

// Commands count from 1 across boot ROM and loader: AT, AT**3, AT, AT##V,
// then per file L, S, E, B, C, R.
TEST_P(PhoneFaults, EndTheRunWithinItsBoundAndClaimNothing) {
    const PhoneFault& c = GetParam();
    Phone phone(c.options);
    ASSERT_TRUE(phone.running());
    const auto files = threeFiles();
    SteadyClock clock;
    RecordingUi ui;
    Session session(clock, ui, true, 3, serve(files));
    // Taken before connect so the 60 s bound covers the whole run.
    const auto start = clock.nowMs();
    const bool connected = session.connect(phone.opener(), 3, false, loaderText());
    EXPECT_EQ(connected, !c.inConnect);
    std::size_t written = 0;
    // Counts the files written before the fault; the loop stops at the first other outcome, so
    // files[written] is the one that was interrupted.
    if (connected)
        for (std::size_t i = 0; i < files.size() && session.flashFile(std::to_string(i), hex(files[i].address)) == FileOutcome::written; ++i)
            ++written;
    // A lost data byte: the phone refuses the unfinished block after 5 s,
    // at about the moment the wait for "NEXT" runs out; either ends the run.
    if (c.failure == Failure::noAnswer && std::string(c.name) == "lostDataByte")
        EXPECT_TRUE(session.failure() == Failure::noAnswer || session.failure() == Failure::refused) << ui.last();
    else
        EXPECT_EQ(session.failure(), c.failure) << ui.last();
    // Whatever the fault, the run is over, the port closed and success never shown.
    EXPECT_TRUE(session.ended());
    EXPECT_FALSE(session.portOpen());
    EXPECT_FALSE(ui.saw("Done!"));
    EXPECT_LT(clock.nowMs() - start, 60000u);
    // Whole files before the fault; the interrupted file's sectors may be
    // erased or part written; every other byte as it was.
    auto expected = phone.original;
    for (std::size_t i = 0; i < written; ++i)
        std::copy(files[i].bytes.begin(), files[i].bytes.end(), expected.begin() + (files[i].address - 0x1000000));
    auto flash = phone.stopAndReadFlash();
    // Checked first so the sector copy below cannot run past a shorter flash.
    ASSERT_EQ(flash.size(), expected.size());
    // The interrupted file's bytes are accepted as they are across every 64 KiB sector it touches:
    // offset rounded down and end rounded up to 0x10000. For the third file, offset 0x7CF2A0 and
    // end 0x800000 give 0x7C0000 to 0x800000; for the second, 0x3F0000 to 0x400000. A fault inside
    // connect loosens nothing.
    if (written < files.size() && connected) {
        const std::size_t from = (files[written].address - 0x1000000) & ~std::size_t{0xFFFF};
        const std::size_t to = (files[written].address - 0x1000000 + files[written].bytes.size() + 0xFFFF) & ~std::size_t{0xFFFF};
        std::copy(flash.begin() + from, flash.begin() + to, expected.begin() + from);
    }
    EXPECT_TRUE(flash == expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PhoneFaults,
    ::testing::Values(PhoneFault{"silentLoader", {"--fault", "silent=2"}, true, Failure::noAnswer},
                      PhoneFault{"silentAtTheFirstChecksum", {"--fault", "silent=8"}, false, Failure::noAnswer},
                      PhoneFault{"silentErase", {"--fault", "silent=10"}, false, Failure::noAnswer},
                      PhoneFault{"garbageBeforeAnEcho", {"--fault", "garbage=9"}, false, Failure::wrongAnswer},
                      PhoneFault{"eraseRefused", {"--fault", "error=AT##E"}, false, Failure::refused},
                      PhoneFault{"loaderRecordRefused", {"--fault", "error=S8"}, true, Failure::refused},
                      // A worn cell in the second file: it reads back wrong.
                      PhoneFault{"wornCell", {"--fault", "worn=0x13F0100"}, false, Failure::checkFailed},
                      PhoneFault{"checksumRefused", {"--fault", "error=AT##C"}, false, Failure::refused},
                      PhoneFault{"lostDataByte", {"--fault", "drop=80000"}, false, Failure::noAnswer},
                      // The boot ROM answers the damaged record with an ERROR line.
                      PhoneFault{"lostLoaderByte", {"--fault", "drop=5000"}, true, Failure::refused}),
    [](const auto& info) { return std::string(info.param.name); });

// After one file is written the simulator is killed; the next file must fail as a lost line or no
// answer within 10 s, with the port closed.
TEST(PhoneGone, AVanishedPhoneEndsTheRun) {
    auto phone = std::make_unique<Phone>(std::vector<std::string>{});
    ASSERT_TRUE(phone->running());
    const auto files = threeFiles();
    SteadyClock clock;
    RecordingUi ui;
    Session session(clock, ui, true, 3, serve(files));
    ASSERT_TRUE(session.connect(phone->opener(), 3, false, loaderText()));
    EXPECT_EQ(session.flashFile("0", hex(files[0].address)), FileOutcome::written);
    // The flash is not wanted here; this only ends the simulator in the middle of the run.
    phone->stopAndReadFlash();
    const auto start = clock.nowMs();
    EXPECT_EQ(session.flashFile("1", hex(files[1].address)), FileOutcome::failed);
    EXPECT_TRUE(session.failure() == Failure::lineLost || session.failure() == Failure::noAnswer) << ui.last();
    EXPECT_LT(clock.nowMs() - start, 10000u);
    EXPECT_FALSE(session.portOpen());
}

}  // namespace
}  // namespace flasher::test
