// The AT## protocol against the simulated phone in-process on a virtual
// clock (tests/simphone): whole runs at both speeds, the edge cases of sizes
// and echoes, and every fault ending the run within its bound with the link
// closed.
#include "recording_ui.hpp"
#include "flasher/session.hpp"
#include "flasher_link.hpp"
#include "pieces_cases.hpp"

#include "flasher/cmdline.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

// A fault is given by the fields it sets (phonesim::Faults{.silentOn = ...});
// the others keep their "behave" defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace flasher::test {
namespace {

// Byte i is (7i + 13·seed + i/1024) mod 256; the i/1024 term moves each 1024-byte block along so
// blocks of one file differ: with seed 0, byte 0 is 0 and byte 1024 is (7168 + 1) mod 256 = 1.
// Different seeds shift the whole file, so files of one run differ from each other.
std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + seed * 13 + (i >> 10)) & 0xFF);
    return bytes;
}

// Files of a run, served from memory; names not in the table are missing.
struct MemoryFiles {
    std::map<std::string, std::vector<std::uint8_t>> files;
    // A name found here gives its status without filling bytes, ahead of any entry in files.
    std::map<std::string, FileStatus> broken;
    // The lambda holds this, so the MemoryFiles must outlive the Session it is handed to; bytes is
    // written only on ok.
    FileLoader loader() {
        return [this](const std::string& name, std::vector<std::uint8_t>& bytes) {
            if (auto b = broken.find(name); b != broken.end()) return b->second;
            auto f = files.find(name);
            if (f == files.end()) return FileStatus::missing;
            bytes = f->second;
            return FileStatus::ok;
        };
    }
};

// The carried flash loader, as the simulated phone knows it.
const std::string& realLoader() {
    // Read on the first call and kept for every later call and test; an unreadable file gives an
    // empty text.
    static const std::string text = [] {
        std::ifstream in(LOADER_PATH, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }();
    return text;
}

// The carried loader with one byte of its program changed (its record's
// checksum made good): the phone loads it and refuses to start it.
std::string foreignLoader() {
    // Changes the first byte of program data in the first S2 record and lowers that record's
    // checksum by one to match, so the record still passes its checksum but the program differs
    // from the one the phone knows.
    std::string text = realLoader();
    // record is the position of the LF before "S2", so the record's own text starts one further
    // on.
    const std::size_t record = text.find("\nS2");  // the first data record
    // end is the CR that closes that record.
    const std::size_t end = text.find('\r', record);
    std::string& t = text;
    // The two hex digits at the given position, as a number.
    auto hexAt = [&](std::size_t at) { return static_cast<unsigned>(std::stoul(t.substr(at, 2), nullptr, 16)); };
    // Writes a byte back in place as two uppercase hex digits.
    auto putHex = [&](std::size_t at, unsigned v) {
        static const char* digits = "0123456789ABCDEF";
        t[at] = digits[(v >> 4) & 15];
        t[at + 1] = digits[v & 15];
    };
    // With record at r: 'S' is at r + 1, the count at r + 3, the address digits at r + 5 to r +
    // 10, and the first data byte's digits at r + 11.
    const std::size_t firstData = record + 1 + 2 + 2 + 6;  // after "S2", the count and 3 address bytes
    // The checksum is the last two digits before the CR.
    const std::size_t checksum = end - 2;
    // One more in a byte of the sum is one less in its complement.
    putHex(firstData, (hexAt(firstData) + 1) & 0xFF);
    // Masking wraps both within a byte: data 0xFF becomes 0x00, and a checksum 0x00 becomes 0xFF.
    putHex(checksum, (hexAt(checksum) - 1) & 0xFF);
    return text;
}

// The same run against the simulated phone in-process (tests/simphone), its
// flash filled with 0x5A so that every byte a run writes shows.
struct Fixture {
    // The phone starts at once with the given configuration; the session waits for start().
    explicit Fixture(phonesim::PhoneConfig config = {}) : phone(std::move(config), 0x5A) {}
    simphone::FlasherPhone phone;
    RecordingUi ui;
    MemoryFiles files;
    // Declared after phone, ui and files, which it refers to, so it is destroyed before them.
    std::unique_ptr<Session> session;

    // A new Session on the phone's virtual clock with count files in the run and English or
    // Russian texts; it replaces any earlier one and must come before connect.
    Session& start(int count, bool english = true) {
        session = std::make_unique<Session>(phone.clock, ui, english, count, files.loader());
        return *session;
    }
    // Always port 1, with the loader member, which a test may change between construction and
    // connect.
    bool connect(bool fast = false) { return session->connect(phone.opener(), 1, fast, loader); }
    std::string loader = realLoader();
    // The simulated flash itself: offset 0 holds address 0x1000000, and writing here changes what
    // the phone holds.
    std::vector<std::uint8_t>& flash() { return phone.line.flash(); }
    // True when the flash holds bytes from offset address - 0x1000000, the same mapping as
    // everywhere else.
    bool flashHolds(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
        return std::equal(bytes.begin(), bytes.end(), flash().begin() + (address - 0x1000000));
    }
    // "AT##T" reached the phone.
    bool ended() const { return noted("session ended by the host") > 0; }
    // Erases the phone began.
    int erases() const { return noted("erasing "); }
    std::vector<std::string> commands() const { return phone.line.commands(); }
    // The phone's notes that begin so.
    int noted(const std::string& prefix) const {
        const auto& notes = phone.line.notes();
        return static_cast<int>(std::count_if(notes.begin(), notes.end(), [&](const std::string& n) { return n.rfind(prefix, 0) == 0; }));
    }
};

// Everything but the faults keeps its default.
phonesim::PhoneConfig withFaults(phonesim::Faults faults) {
    phonesim::PhoneConfig config;
    config.faults = std::move(faults);
    return config;
}

// sizeText gives at least six uppercase hex digits, zero padded, and more when needed, as
// 0x1000000 shows with seven. isAddressText wants a lowercase "0x" and one to eight hex digits of
// either case, nothing else, so a CR LF carrying a second command, a space, a ninth digit or a
// missing prefix all fail.
TEST(Texts, SizeAndAddressTexts) {
    EXPECT_EQ(sizeText(0), "000000");
    EXPECT_EQ(sizeText(4096), "001000");
    EXPECT_EQ(sizeText(0x1000000), "1000000");
    EXPECT_EQ(sizeText(0xABCDEF), "ABCDEF");
    for (const char* good : {"0x16D0000", "0x13F0000", "0x1", "0x12345678", "0x16d0000"})
        EXPECT_TRUE(isAddressText(good)) << good;
    for (const char* bad : {"", "0x", "16D0000", "0X16D0000", "0x16D0000\r\nAT##E", "0x 16", "0x123456789", "0x1G"})
        EXPECT_FALSE(isAddressText(bad)) << bad;
}

// true picks English texts and false Russian; erase and flash show the file's number and the run's
// count as n[count], flash adding its percentage.
TEST(Texts, RussianAndEnglishProgress) {
    EXPECT_EQ(texts(true).erase(2, 3), "Erasing 2[3]");
    EXPECT_EQ(texts(true).flash(2, 3, 40), "Flashing 2[3]... 40%");
    EXPECT_EQ(texts(false).flash(1, 3, 100), "Прошивка 1[3]... 100%");
    EXPECT_EQ(texts(false).loading(7), "Загрузка флешера... 7%");
}

// Lines end at each CR and the LF after it is dropped; text after the last CR is no line. A text
// without any CR, empty included, fails; a 254-character line passes and a 255-character one
// fails; 50001 lines are too many.
TEST(LoaderLines, IndexedByCarriageReturn) {
    std::vector<std::string_view> lines;
    ASSERT_TRUE(indexLoaderLines("S0\r\nS1xx\r\nS9", lines));
    EXPECT_EQ(lines, (std::vector<std::string_view>{"S0", "S1xx"}));  // text after the last CR is no line
    ASSERT_TRUE(indexLoaderLines("A\r\nB\r", lines));
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_FALSE(indexLoaderLines("", lines));
    EXPECT_FALSE(indexLoaderLines("no line end", lines));
    EXPECT_TRUE(indexLoaderLines(std::string(254, 'S') + "\r\n", lines));
    EXPECT_FALSE(indexLoaderLines(std::string(255, 'S') + "\r\n", lines));
    std::string many;
    for (int i = 0; i < 50001; ++i) many += "S\r\n";
    EXPECT_FALSE(indexLoaderLines(many, lines));
}

// One whole run: its speed and each file's size, which also sets the file count.
struct RunCase {
    const char* name;
    bool fast;
    std::vector<std::size_t> sizes;
};

class WholeRun : public ::testing::TestWithParam<RunCase> {};

// Each file goes to the next of four addresses, so a case may list up to four sizes.
TEST_P(WholeRun, WritesEveryFileAtItsAddressAndNothingElse) {
    const RunCase& c = GetParam();
    Fixture f;
    const std::vector<std::uint32_t> addresses = {0x16D0000, 0x13F0000, 0x16E0000, 0x1400000};
    f.start(static_cast<int>(c.sizes.size()));
    for (std::size_t i = 0; i < c.sizes.size(); ++i) f.files.files["f" + std::to_string(i)] = pattern(c.sizes[i], static_cast<unsigned>(i));
    // The flash as filled with 0x5A, before anything is written.
    const std::vector<std::uint8_t> before = f.flash();

    ASSERT_TRUE(f.connect(c.fast));
    EXPECT_TRUE(f.session->phoneConnected());
    std::vector<std::string_view> loaderLines;
    ASSERT_TRUE(indexLoaderLines(realLoader(), loaderLines));
    // Each loader line reached the phone as one record.
    EXPECT_EQ(f.phone.line.phone().stats().records, static_cast<int>(loaderLines.size()));
    // Fast runs move the line to 460800 and slow ones to 115200, and the phone must sit at the
    // same rate as the host.
    EXPECT_EQ(f.phone.line.rate(), c.fast ? 460800u : 115200u);
    EXPECT_EQ(f.phone.line.phone().lineRate(), f.phone.line.rate());
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
        char address[16];
        // "0x" and uppercase hex, the form isAddressText accepts.
        std::snprintf(address, sizeof address, "0x%X", addresses[i]);
        const FileOutcome outcome = f.session->flashFile("f" + std::to_string(i), address);
        EXPECT_EQ(outcome, i + 1 == c.sizes.size() ? FileOutcome::finished : FileOutcome::written) << i;
    }
    EXPECT_TRUE(f.ended());
    EXPECT_FALSE(f.phone.linkOpen);
    EXPECT_EQ(f.ui.last(), "Done!");
    EXPECT_EQ(f.ui.statuses.back().second, colours::kBrightGreen);
    // Each file was read back by the phone before the next began.
    const int n = static_cast<int>(c.sizes.size());
    for (int i = 1; i <= n; ++i) EXPECT_TRUE(f.ui.saw("Verifying " + std::to_string(i) + "[" + std::to_string(n) + "]"));
    const Report report = f.session->report();
    EXPECT_EQ(report.outcome, Outcome::verified);
    // One state per file, each verified.
    EXPECT_EQ(report.files, std::vector<FileState>(c.sizes.size(), FileState::verified));
    // Exactly the files' bytes at their addresses; the erased sectors'
    // other bytes are the phone's business, everything else is untouched.
    std::vector<std::uint8_t> expected = before;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
        const auto bytes = pattern(c.sizes[i], static_cast<unsigned>(i));
        std::copy(bytes.begin(), bytes.end(), expected.begin() + (addresses[i] - 0x1000000));
    }
    EXPECT_TRUE(f.flash() == expected);
}

// In oddSizes, 1025 and 3071 are one past and one short of whole 1024-byte blocks, 1 is a single
// byte, and 70000 runs into a second 64 KiB sector.
INSTANTIATE_TEST_SUITE_P(
    Sizes, WholeRun,
    ::testing::Values(RunCase{"threeFilesSlow", false, {65536, 65536, 200000}},
                      RunCase{"threeFilesFast", true, {65536, 65536, 200000}},
                      RunCase{"multipleOf1024", false, {4096}},
                      RunCase{"smallerThanBlock", true, {100}},
                      RunCase{"emptyFile", false, {0}},
                      RunCase{"oddSizes", false, {1025, 1, 3071, 70000}}),
    [](const auto& info) { return std::string(info.param.name); });

// A reply reads the same however the cable cuts it: whole, byte by byte, or
// cut in two at any point.
struct ReplyCase {
    const char* name;
    // The kind of reply the reader waits for.
    Await what;
    // The command whose echo is expected; empty where no echo comes.
    const char* command;
    std::string bytes;
    std::vector<Verdict> verdicts;  // in order, `more` left out
    std::size_t left;               // bytes not taken after the last verdict
};

// Feeds the reply to a fresh ReplyReader in pieces ending at each cut and at the end of the bytes.
// feed returns how much it took and sets the verdict; within a piece it is called again until the
// piece is used up or a final verdict (done, wrong or refused) arrives, after which nothing more
// is fed. Marks are recorded and feeding goes on; more is never recorded. left gets the bytes
// never taken.
std::vector<Verdict> readAll(const ReplyCase& c, const std::vector<std::size_t>& cuts, std::size_t& left) {
    ReplyReader reader;
    reader.await(c.what, c.command);
    std::vector<Verdict> got;
    std::size_t from = 0;
    left = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(c.bytes.size());
    bool over = false;
    for (std::size_t end : ends) {
        while (from < end && !over) {
            Verdict v = Verdict::more;
            from += reader.feed(reinterpret_cast<const std::uint8_t*>(c.bytes.data()) + from, end - from, v);
            if (v != Verdict::more) got.push_back(v);
            over = v == Verdict::done || v == Verdict::wrong || v == Verdict::refused;
        }
    }
    left = c.bytes.size() - from;
    return got;
}

// How left comes out: in echoThenOk the reader stops at the LF after OK and leaves the CR; in
// garbageWithoutLineEnd it says wrong after 256 of the 300 bytes, leaving 44; in echoInLowerCase
// it stops at the bad echo's CR, leaving the other 5; noLineEndYet takes all four bytes and waits.
TEST(ReplyReader, AReplyReadsTheSameHoweverItIsCut) {
    const ReplyCase cases[] = {
        {"echoThenOk", Await::echoOk, "AT##L=0x16D0000", "AT##L=0x16D0000\r\nOK\n\r", {Verdict::done}, 1},
        {"echoInLowerCase", Await::echoOk, "AT##L=0x16D0000", "at##l=0x16d0000\r\nOK\n\r", {Verdict::wrong}, 5},
        {"echoThenError", Await::echoOk, "AT##S=0x001000", "AT##S=0x001000\r\nERROR range\n\r", {Verdict::refused}, 1},
        {"refusedWithoutEcho", Await::echoOk, "AT##S=0x001000", "ERROR size before address\n\r", {Verdict::refused}, 1},
        {"echoThenSomethingElse", Await::echoOk, "AT##L=0x1", "AT##L=0x1\r\nNEXT\n\r", {Verdict::wrong}, 1},
        {"versionLinesThenOk", Await::okLine, "AT##V", "AT##V\r\nFlash loader 100\n\rOK\n\rNEXT", {Verdict::done}, 5},
        {"echoAloneLeavesTheRest", Await::echo, "AT##E", "AT##E\r\n%%", {Verdict::done}, 3},
        {"eraseMarksThenOk", Await::erase, "", "\n%%%\n\rOK\n\r", {Verdict::mark, Verdict::mark, Verdict::mark, Verdict::done}, 1},
        {"eraseMarksRightBeforeOk", Await::erase, "", "%%%OK\n\r", {Verdict::mark, Verdict::mark, Verdict::mark, Verdict::done}, 1},
        {"eraseError", Await::erase, "", "%\n\rERROR erase failed\n\r", {Verdict::mark, Verdict::refused}, 1},
        {"next", Await::next, "", "\rNEXT\n\r", {Verdict::done}, 1},
        {"okWhereNextIsDue", Await::next, "", "OK\n\r", {Verdict::wrong}, 1},
        {"written", Await::written, "", "OK\n\r", {Verdict::done}, 1},
        {"garbageWithoutLineEnd", Await::next, "", std::string(300, 'x'), {Verdict::wrong}, 44},
        {"noLineEndYet", Await::next, "", "NEXT", {}, 0},
    };
    // Every case three ways: whole, cut before each byte after the first, and cut in two at each
    // point; the verdicts and left must match in all of them.
    for (const ReplyCase& c : cases) {
        std::size_t left = 0;
        EXPECT_EQ(readAll(c, {}, left), c.verdicts) << c.name << ", whole";
        EXPECT_EQ(left, c.left) << c.name;
        std::vector<std::size_t> everyByte;
        for (std::size_t i = 1; i < c.bytes.size(); ++i) everyByte.push_back(i);
        EXPECT_EQ(readAll(c, everyByte, left), c.verdicts) << c.name << ", byte by byte";
        EXPECT_EQ(left, c.left) << c.name;
        for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
            EXPECT_EQ(readAll(c, {cut}, left), c.verdicts) << c.name << ", cut at " << cut;
            EXPECT_EQ(left, c.left) << c.name << ", cut at " << cut;
        }
    }
}

// Every reply of the phone in 2 to 4 pieces, this far apart: each file lands
// whole at its address and nothing else changes, at both speeds.
class RepliesInPieces : public ::testing::TestWithParam<PiecesCase> {};

// split is in microseconds, so milliseconds times 1000.
TEST_P(RepliesInPieces, EveryFileLandsAndNothingElseChanges) {
    const PiecesCase& c = GetParam();
    phonesim::PhoneConfig config;
    config.faults.split = static_cast<phonesim::Micros>(c.ms) * 1000;
    Fixture f(config);
    f.start(3);
    f.files.files["a"] = pattern(5 * 1024 + 1, 1);
    f.files.files["b"] = pattern(4096, 2);
    f.files.files["c"] = pattern(100, 3);
    const std::vector<std::uint8_t> before = f.flash();
    ASSERT_TRUE(f.connect(c.fast)) << f.ui.last();
    EXPECT_EQ(f.session->flashFile("a", "0x16D0000"), FileOutcome::written) << f.ui.last();
    EXPECT_EQ(f.session->flashFile("b", "0x13F0000"), FileOutcome::written) << f.ui.last();
    EXPECT_EQ(f.session->flashFile("c", "0x17F0000"), FileOutcome::finished) << f.ui.last();
    EXPECT_EQ(f.ui.last(), "Done!");
    EXPECT_EQ(f.phone.line.rate(), c.fast ? 460800u : 115200u);
    std::vector<std::uint8_t> expected = before;
    // Offsets are each address minus 0x1000000.
    for (const auto& [name, address] : {std::pair{"a", 0x6D0000}, {"b", 0x3F0000}, {"c", 0x7F0000}}) {
        const auto& bytes = f.files.files[name];
        std::copy(bytes.begin(), bytes.end(), expected.begin() + address);
    }
    EXPECT_TRUE(f.flash() == expected);
}

INSTANTIATE_TEST_SUITE_P(Table, RepliesInPieces, ::testing::ValuesIn(piecesCases()), piecesCaseName);

// One 4096-byte file at 460800: the connect commands up to AT##V, then for the file L, S (4096 as
// 0x001000), E, B, C and R, and AT##T after the last file.
TEST(Protocol, CommandsOfARunInOrder) {
    Fixture f;
    f.start(1);
    f.files.files["a"] = pattern(4096, 1);
    ASSERT_TRUE(f.connect(true));
    EXPECT_EQ(f.session->flashFile("a", "0x16D0000"), FileOutcome::finished);
    EXPECT_EQ(f.commands(), (std::vector<std::string>{"AT", "AT**3", "AT##P=0x70800", "AT", "AT##V", "AT##L=0x16D0000",
                                                          "AT##S=0x001000", "AT##E", "AT##B", "AT##C", "AT##R", "AT##T"}));
}

// A size of zero is still sent, as six zero digits.
TEST(Protocol, EmptyFileSendsSixZeros) {
    Fixture f;
    f.start(1);
    f.files.files["a"] = {};
    ASSERT_TRUE(f.connect());
    EXPECT_EQ(f.session->flashFile("a", "0x1700000"), FileOutcome::finished);
    const auto commands = f.commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "AT##S=0x000000"), commands.end());
}

// A five-block file (5120 bytes) makes each 1024-byte block 20%, so "Flashing 1[3]... 20%" follows
// the first block. Each wanted status is searched from where the previous one was found, so they
// must come in this order, with other statuses allowed between them.
TEST(Protocol, StatusTextsAndColoursPassThroughThePhases) {
    Fixture f;
    f.start(3);
    f.files.files["a"] = pattern(5 * 1024, 1);
    ASSERT_TRUE(f.connect());
    ASSERT_EQ(f.session->flashFile("a", "0x16D0000"), FileOutcome::written);
    ASSERT_EQ(f.session->flashFile("a", "0x13F0000"), FileOutcome::written);
    const std::vector<std::pair<std::string, Rgb>> wanted = {
        {"Opening port...", colours::kBlack},   {"Port opened!", colours::kBlack},
        {"Connect your phone...", colours::kBlack}, {"Phone connected", colours::kBlue},
        {"Loading flasher... 33%", colours::kBlue}, {"Loading flasher... 100%", colours::kBlue},
        {"Flasher loading complete!", colours::kDarkGreen}, {"Erasing 1[3]", colours::kRed},
        {"Erasing 1[3].", colours::kRed},        {"Flashing 1[3]... 20%", colours::kDarkGreen},
        {"Flashing 1[3]... 100%", colours::kDarkGreen}, {"Erasing 2[3]", colours::kRed},
        {"Flashing 2[3]... 40%", colours::kDarkGreen},
    };
    auto at = f.ui.statuses.begin();
    for (const auto& w : wanted) {
        at = std::find(at, f.ui.statuses.end(), w);
        ASSERT_NE(at, f.ui.statuses.end()) << w.first;
    }
    // After two of three files the run goes on, so the phone stays connected and the link open.
    EXPECT_TRUE(f.session->phoneConnected());
    EXPECT_TRUE(f.phone.linkOpen);
}

// Bytes before the phone announces itself are passed over; cancelAfterPumps -1 never presses
// Close. The fourth status must be "Phone connected", after the three of opening and waiting.
TEST(Protocol, WaitForThePhonePulsesGreyAndFindsTheAnnounceAmongNoise) {
    Fixture f;
    f.start(1);
    f.phone.line.noise("\x01\x7F\x80\x82 noise");
    f.ui.cancelAfterPumps = -1;
    ASSERT_TRUE(f.connect());
    EXPECT_EQ(f.ui.statuses[3].first, "Phone connected");
}

TEST(Protocol, CloseWorksOnALineFullOfNoise) {
    // A peer that sends nothing but noise, all the time.
    struct NoisyLink : Link {
        // Fills the whole buffer with 0x55 and reports it full, so every read has data.
        int read(std::uint8_t* buffer, std::size_t max, unsigned) override {
            std::fill_n(buffer, max, 0x55);
            return static_cast<int>(max);
        }
        bool write(const std::uint8_t*, std::size_t) override { return true; }
        bool setSpeed(std::uint32_t) override { return true; }
    };
    VirtualClock clock;
    RecordingUi ui;
    // Close after 5 pumps must still end connect as cancelled even though reads never run dry;
    // this Session has no file loader at all.
    ui.cancelAfterPumps = 5;
    Session session(clock, ui, true, 1);
    EXPECT_FALSE(session.connect([](int) { return std::make_unique<NoisyLink>(); }, 1, false, realLoader()));
    EXPECT_EQ(session.failure(), Failure::cancelled);
}

// Close after 30 pumps while the phone stays silent; the bound allows 20 ms of virtual time per
// pump plus 100 ms. Afterwards the run is over, so flashFile is not in it.
TEST(Protocol, CloseWhileWaitingForThePhoneCancels) {
    Fixture f(withFaults({.silentAfter = 0}));  // never announces itself
    f.start(1);
    f.ui.cancelAfterPumps = 30;
    const std::uint64_t t0 = f.phone.clock.nowMs();
    EXPECT_FALSE(f.connect());
    EXPECT_EQ(f.session->failure(), Failure::cancelled);
    EXPECT_FALSE(f.phone.linkOpen);
    EXPECT_FALSE(f.session->portOpen());
    EXPECT_LT(f.phone.clock.nowMs() - t0, 30 * 20 + 100u);
    EXPECT_EQ(f.ui.last(), "Connect your phone...");
    EXPECT_EQ(f.session->flashFile("x", "0x1"), FileOutcome::notInRun);
}

// Grey statuses have equal r, g and b; black (0) is left out. The expected levels climb 110 to 250
// (15), fall 240 to 90 (16), then climb from 100 until there are 40: 100 to 180 adds the last 9.
TEST(Protocol, WaitForThePhonePulsesGreyBetween90And250) {
    Fixture f(withFaults({.silentAfter = 0}));  // never announces itself
    f.start(1);
    f.ui.cancelAfterPumps = 40;
    EXPECT_FALSE(f.connect());
    std::vector<int> levels;
    for (const Rgb& c : f.ui.colours)
        if (c.r == c.g && c.g == c.b && c.r != 0) levels.push_back(c.r);
    std::vector<int> expected;
    for (int v = 110; v <= 250; v += 10) expected.push_back(v);
    for (int v = 240; v >= 90; v -= 10) expected.push_back(v);
    for (int v = 100; expected.size() < levels.size(); v += 10) expected.push_back(v);
    EXPECT_EQ(levels, expected);
    EXPECT_EQ(levels.size(), 40u);
}

// The fixture's opener gives no link for port 7, so this shows the port error in Russian texts
// with Close disabled again.
TEST(Protocol, PortThatCannotBeOpened) {
    Fixture f;
    f.start(1, false);
    EXPECT_FALSE(f.session->connect(f.phone.opener(), 7, false, realLoader()));
    EXPECT_EQ(f.ui.last(), "Ошибка открытия порта!");
    EXPECT_FALSE(f.ui.closeEnabled);
    EXPECT_EQ(f.session->failure(), Failure::portError);
}

// The progress window's last word stays long enough to be read. A failure
// holds the caller for the failure pause unless "Close" is pressed. "Done!"
// does not hold the caller: the run ends (link closed, "AT##T" answered)
// and the window is told to keep the text for the end pause by itself.
struct TimedUi : RecordingUi {
    // Records the virtual time of each shown text, and at leaveShown whether the link was still
    // open and the phone had been told the run ended.
    explicit TimedUi(const Fixture& f) : fixture(f) {}
    void show(const std::string& text) override {
        RecordingUi::show(text);
        shownAt = fixture.phone.line.nowMs();
    }
    void leaveShown(unsigned ms) override {
        RecordingUi::leaveShown(ms);
        linkOpenWhenLeft = fixture.phone.linkOpen;
        phoneEndedWhenLeft = fixture.ended();
    }
    const Fixture& fixture;
    std::uint64_t shownAt = 0;
    bool linkOpenWhenLeft = true;
    bool phoneEndedWhenLeft = false;
};

// Each case measures from the last shown text to the return: a failure holds for failurePause, or
// less once Close is pressed; a missing last file may also wait up to endReply for the answer to
// AT##T; "Done!" returns within 100 ms and instead asks the window to keep it for endPause.
TEST(Protocol, ResultsStayOnScreenLongEnoughToRead) {
    enum class Run { portError, flash, missingFile };
    struct Case {
        const char* name;
        Run run;
        int closeAfterPumps;  // -1: never pressed
        const char* last;
        unsigned atLeast, atMost;         // how long the caller is held after the last text
        std::vector<unsigned> leftShown;  // what the window is told to keep on screen by itself
    };
    const Bounds bounds;
    const Case cases[] = {
        {"port error", Run::portError, -1, "Port error!", bounds.failurePause, bounds.failurePause + 40, {}},
        {"port error, Close pressed", Run::portError, 5, "Port error!", 0, 200, {}},
        {"missing last file", Run::missingFile, -1, "File not found!", bounds.failurePause,
         bounds.failurePause + bounds.endReply + 100, {}},
        {"done", Run::flash, -1, "Done!", 0, 100, {bounds.endPause}},
    };
    EXPECT_GE(bounds.failurePause, 3000u);
    EXPECT_GE(bounds.endPause, 1000u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto& clock = f.phone.clock;
        TimedUi ui{f};
        MemoryFiles files;
        files.files["a"] = pattern(100, 1);
        Session session(clock, ui, true, 1, files.loader());
        if (c.run == Run::portError) {
            ui.cancelAfterPumps = c.closeAfterPumps;
            // An opener that gives no link at all.
            EXPECT_FALSE(session.connect([](int) { return std::unique_ptr<Link>(); }, 1, false, realLoader()));
        } else {
            ASSERT_TRUE(session.connect(f.phone.opener(), 1, false, realLoader()));
            // Close is armed only after connect, so it cannot end the connect itself.
            ui.cancelAfterPumps = c.closeAfterPumps;
            EXPECT_EQ(session.flashFile(c.run == Run::flash ? "a" : "missing", "0x16D0000"),
                      c.run == Run::flash ? FileOutcome::finished : FileOutcome::failed);
        }
        EXPECT_EQ(ui.last(), c.last);
        EXPECT_GE(clock.nowMs() - ui.shownAt, c.atLeast);
        EXPECT_LE(clock.nowMs() - ui.shownAt, c.atMost);
        EXPECT_FALSE(ui.closeEnabled);
        EXPECT_EQ(ui.leftShownMs, c.leftShown);
        if (!c.leftShown.empty()) {
            // Left on screen only once the run is over.
            EXPECT_FALSE(ui.linkOpenWhenLeft);
            EXPECT_TRUE(ui.phoneEndedWhenLeft);
            EXPECT_TRUE(session.ended());
        }
    }
}

// A loader text without a single CR line is rejected before the port is opened, so opens stays 0.
TEST(Protocol, DamagedLoaderIsNeverSent) {
    Fixture f;
    f.start(1);
    EXPECT_FALSE(f.session->connect(f.phone.opener(), 1, false, "no lines at all"));
    EXPECT_EQ(f.phone.opens, 0);
    EXPECT_EQ(f.ui.last(), "Flasher file damaged!");
}

// duringConnect means the fault hits inside connect, so no file is tried; status is the final
// text; outcome and step are what the report must say.
struct FaultCase {
    const char* name;
    phonesim::Faults faults;
    const char* loseLineOn;  // the cable is pulled when the host sends this ("": never)
    bool duringConnect;
    Failure failure;
    const char* status;
    unsigned boundMs;  // the run ends within this (virtual) time after the fault
    Outcome outcome;
    Step step;
    const char* detail = "";  // the line under the status ("": none)
    bool foreignLoader = false;  // a loader the phone does not know (one byte changed)
};

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, EndTheRunWithinTheBoundWithTheLinkClosed) {
    const FaultCase& c = GetParam();
    Fixture f(withFaults(c.faults));
    // An empty loseLineOn keeps the cable in all run.
    if (*c.loseLineOn) f.phone.line.loseLineOn(c.loseLineOn);
    if (c.foreignLoader) f.loader = foreignLoader();
    f.start(2);
    f.files.files["a"] = pattern(3000, 1);
    f.files.files["b"] = pattern(3000, 2);
    const std::vector<std::uint8_t> before = f.flash();
    const std::uint64_t t0 = f.phone.clock.nowMs();
    // Both files are 3000 bytes; only "a" is tried, and "b" checks afterwards that nothing further
    // happens.
    const bool connected = f.connect();
    FileOutcome outcome = FileOutcome::notInRun;
    if (c.duringConnect) {
        EXPECT_FALSE(connected);
    } else {
        ASSERT_TRUE(connected);
        outcome = f.session->flashFile("a", "0x16D0000");
        EXPECT_EQ(outcome, FileOutcome::failed);
    }
    EXPECT_EQ(f.session->failure(), c.failure);
    EXPECT_EQ(f.ui.last(), c.status);
    EXPECT_EQ(f.ui.details.empty() ? "" : f.ui.details.back(), c.detail);
    EXPECT_FALSE(f.ui.saw("Done!"));
    // One outcome, with its step; the file only when it failed at a file.
    const Report report = f.session->report();
    EXPECT_EQ(report.outcome, c.outcome);
    EXPECT_EQ(report.step, c.step);
    // Report files count from 1; 0 means no file was reached.
    EXPECT_EQ(report.file, c.duringConnect ? 0 : 1);
    // A failure at verify means every byte was taken (written); at erase or data the sector is
    // erased; earlier steps leave the file untouched. The second file is never reached.
    const bool erased = c.step == Step::erase || c.step == Step::data;
    EXPECT_EQ(report.files, (std::vector<FileState>{c.step == Step::verify ? FileState::written
                                                    : erased             ? FileState::erased
                                                                         : FileState::untouched,
                                                    FileState::untouched}));
    // What the phone took of the file before it stopped: each block it
    // asked for the next after, and the whole file once it said "OK".
    std::uint32_t taken = c.step == Step::verify ? 3000 : 0;
    // A phone that stalls before block N of the three acknowledged N - 2;
    // one that stalls after the last never said "OK".
    const int stall = c.faults.stallBlock.value_or(0);
    // stallBlock 3 gives (3 - 2) × 1024 = 1024 bytes, 1 and 2 give none, and 4, after the third
    // block, 2048.
    if (stall >= 1 && stall <= 3) taken = stall > 2 ? std::uint32_t(stall - 2) * 1024u : 0;
    if (stall == 4) taken = 2048;
    EXPECT_EQ(report.taken, (std::vector<std::uint32_t>{taken, 0}));
    EXPECT_FALSE(f.phone.linkOpen);
    EXPECT_FALSE(f.session->portOpen());
    EXPECT_FALSE(f.session->phoneConnected());
    EXPECT_FALSE(f.ended());
    // 10 s of slack beyond each case's bound.
    EXPECT_LE(f.phone.clock.nowMs() - t0, c.boundMs + 10000u);
    // The rest of the run touches nothing.
    const auto commands = f.commands().size();
    const auto opens = f.phone.opens;
    EXPECT_EQ(f.session->flashFile("b", "0x13F0000"), FileOutcome::notInRun);
    EXPECT_EQ(f.commands().size(), commands);
    EXPECT_EQ(f.phone.opens, opens);
    // Nothing outside the first file's sector was touched.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 0x6D0000, f.flash().begin()));
    EXPECT_TRUE(std::equal(before.begin() + 0x6E0000, before.end(), f.flash().begin() + 0x6E0000));
}

// In sizeEchoInLowerCase the detail "at##s=0x000bb8" is the size echo, 3000 bytes in hex.
INSTANTIATE_TEST_SUITE_P(
    Table, Faults,
    ::testing::Values(
        FaultCase{"noDotAfterALoaderLine", phonesim::Faults{.noAckRecord = 2}, "", true, Failure::noAnswer, "No answer from the phone!", 3000, Outcome::noAnswer, Step::loader},
        FaultCase{"loaderRefused", {}, "", true, Failure::refused, "The phone refused!", 0, Outcome::refused, Step::loader, "Phone: ERROR not the known flash loader, not started", true},
        FaultCase{"recordRefused", phonesim::Faults{.errorOn = {"S804"}}, "", true, Failure::refused, "The phone refused!", 0, Outcome::refused, Step::loader, "Phone: ERROR fault"},
        FaultCase{"silentLoader", phonesim::Faults{.silentOn = {"AT"}}, "", true, Failure::noAnswer, "No answer from the phone!", 5000, Outcome::noAnswer, Step::greeting},
        FaultCase{"silentAfterVersion", phonesim::Faults{.silentOn = {"AT##V"}}, "", true, Failure::noAnswer, "No answer from the phone!", 5000, Outcome::noAnswer, Step::greeting},
        FaultCase{"lineLostInConnect", {}, "AT##V", true, Failure::lineLost, "Connection lost!", 0, Outcome::portError, Step::greeting},
        FaultCase{"silentAtAddress", phonesim::Faults{.silentOn = {"AT##L"}}, "", false, Failure::noAnswer, "No answer from the phone!", 5000, Outcome::noAnswer, Step::address},
        FaultCase{"addressEchoInLowerCase", phonesim::Faults{.lowerEchoOn = {"AT##L"}}, "", false, Failure::wrongAnswer, "Wrong answer from the phone!", 0, Outcome::noAnswer, Step::address, "Phone: at##l=0x16d0000"},
        FaultCase{"sizeEchoInLowerCase", phonesim::Faults{.lowerEchoOn = {"AT##S"}}, "", false, Failure::wrongAnswer, "Wrong answer from the phone!", 0, Outcome::noAnswer, Step::address, "Phone: at##s=0x000bb8"},
        FaultCase{"errorForSize", phonesim::Faults{.errorOn = {"AT##S"}}, "", false, Failure::refused, "The phone refused!", 5000, Outcome::refused, Step::address, "Phone: ERROR fault"},
        FaultCase{"garbageForAddress", phonesim::Faults{.garbageOn = {"AT##L"}}, "", false, Failure::wrongAnswer, "Wrong answer from the phone!", 0, Outcome::noAnswer, Step::address, "Phone: ??? garbage ??? more garbage"},
        FaultCase{"silentErase", phonesim::Faults{.silentOn = {"AT##E"}}, "", false, Failure::noAnswer, "No answer from the phone!", 5000, Outcome::noAnswer, Step::erase},
        FaultCase{"eraseReportsError", phonesim::Faults{.eraseErrorAfter = 1}, "", false, Failure::eraseError, "Erase error!", 1000, Outcome::refused, Step::erase, "Phone: ERROR erase failed"},
        FaultCase{"eraseWithoutEnd", phonesim::Faults{.endlessErase = true}, "", false, Failure::noAnswer, "No answer from the phone!", 60000 + 3 * 15000, Outcome::noAnswer, Step::erase},
        FaultCase{"errorForBegin", phonesim::Faults{.errorOn = {"AT##B"}}, "", false, Failure::refused, "The phone refused!", 0, Outcome::refused, Step::data, "Phone: ERROR fault"},
        FaultCase{"silentBegin", phonesim::Faults{.silentOn = {"AT##B"}}, "", false, Failure::noAnswer, "No answer from the phone!", 5000, Outcome::noAnswer, Step::data},
        FaultCase{"noFirstNext", phonesim::Faults{.stallBlock = 1}, "", false, Failure::noAnswer, "No answer from the phone!", 5000, Outcome::noAnswer, Step::data},
        FaultCase{"noThirdNext", phonesim::Faults{.stallBlock = 3}, "", false, Failure::noAnswer, "No answer from the phone!", 5000, Outcome::noAnswer, Step::data},
        FaultCase{"noOk", phonesim::Faults{.stallBlock = 4}, "", false, Failure::noAnswer, "No answer from the phone!", 5000, Outcome::noAnswer, Step::data},  // 3000 bytes: three blocks, then the OK
        FaultCase{"lineLostAtErase", {}, "AT##E", false, Failure::lineLost, "Connection lost!", 0, Outcome::portError, Step::erase},
        // The phone's reading of what it wrote.
        FaultCase{"silentChecksum", phonesim::Faults{.silentOn = {"AT##C"}}, "", false, Failure::noAnswer, "No answer from the phone!", 10250, Outcome::noAnswer, Step::verify},
        FaultCase{"errorForCrc", phonesim::Faults{.errorOn = {"AT##R"}}, "", false, Failure::refused, "The phone refused!", 0, Outcome::refused, Step::verify, "Phone: ERROR fault"},
        FaultCase{"garbageForChecksum", phonesim::Faults{.garbageOn = {"AT##C"}}, "", false, Failure::wrongAnswer, "Wrong answer from the phone!", 0, Outcome::noAnswer, Step::verify, "Phone: ??? garbage ??? more garbage"},
        FaultCase{"lineLostAtCrc", {}, "AT##R", false, Failure::lineLost, "Connection lost!", 0, Outcome::portError, Step::verify}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Protocol, SlowEraseWithinTheBoundStillSucceeds) {
    // Three sectors at 20 s each make 60 s of erase; the run still finishes, and the status
    // reaches three dots.
    Fixture f(withFaults({.sectorErase = 20'000'000}));  // each sector takes 20 s, marks keep coming
    f.start(1);
    f.files.files["a"] = pattern(3 * 65536, 1);
    ASSERT_TRUE(f.connect());
    EXPECT_EQ(f.session->flashFile("a", "0x1700000"), FileOutcome::finished);
    EXPECT_TRUE(f.flashHolds(0x1700000, f.files.files["a"]));
    EXPECT_TRUE(f.ui.saw("Erasing 1[1]..."));
}

// The missing file is skipped and "c" is still written in full, yet "c" reports failed; the last
// status stays "File not found!" and "Done!" never shows.
TEST(Protocol, MissingFileCostsItsMessageButTheRunClaimsNoSuccess) {
    Fixture f;
    f.start(3);
    f.files.files["a"] = pattern(2048, 1);
    f.files.files["c"] = pattern(2048, 3);
    ASSERT_TRUE(f.connect());
    EXPECT_EQ(f.session->flashFile("a", "0x16D0000"), FileOutcome::written);
    EXPECT_EQ(f.session->flashFile("missing", "0x13F0000"), FileOutcome::skipped);
    EXPECT_EQ(f.ui.last(), "File not found!");
    EXPECT_EQ(f.session->flashFile("c", "0x1700000"), FileOutcome::failed);
    EXPECT_TRUE(f.flashHolds(0x1700000, f.files.files["c"]));
    EXPECT_FALSE(f.ui.saw("Done!"));
    EXPECT_EQ(f.ui.last(), "File not found!");
    EXPECT_TRUE(f.ended());  // the loader is still told that the work is over
    EXPECT_FALSE(f.phone.linkOpen);
}

TEST(Protocol, FileThatCannotBeReadEndsTheRunBeforeAnythingIsErased) {
    // Both statuses come from the file loader before anything is sent, so the command count does
    // not move.
    for (auto status : {FileStatus::unreadable, FileStatus::tooLarge}) {
        Fixture f;
        f.start(2);
        f.files.broken["a"] = status;
        ASSERT_TRUE(f.connect());
        const auto commands = f.commands().size();
        EXPECT_EQ(f.session->flashFile("a", "0x16D0000"), FileOutcome::failed);
        EXPECT_EQ(f.commands().size(), commands);
        EXPECT_EQ(f.ui.last(), status == FileStatus::unreadable ? "File read error!" : "File too large!");
        EXPECT_FALSE(f.phone.linkOpen);
    }
}

TEST(Protocol, EmptyOrMalformedArgumentsEndTheRunWithoutTouchingThePhone) {
    // An empty address, an empty name, an address carrying CR LF and a second command, and one
    // without "0x"; each fails before the file index moves or a command goes out, and the link
    // closes.
    for (auto args : {std::pair<std::string, std::string>{"a", ""}, {"", "0x1"}, {"a", "0x1\r\nAT##E"}, {"a", "16D0000"}}) {
        Fixture f;
        f.start(2);
        f.files.files["a"] = pattern(10, 1);
        ASSERT_TRUE(f.connect());
        const auto commands = f.commands().size();
        EXPECT_EQ(f.session->flashFile(args.first, args.second), FileOutcome::failed);
        EXPECT_EQ(f.session->fileIndex(), 0);
        EXPECT_EQ(f.commands().size(), commands);
        EXPECT_FALSE(f.phone.linkOpen);
    }
}

// A worn cell in the second file's range: the phone takes every block and
// says "OK", but its checksum and CRC of the range differ from the file's.
// The run ends there, red, held like any failure; "Done!" never shows.
TEST(Verify, AWornCellEndsTheRunAtItsFile) {
    for (bool english : {true, false}) {
        phonesim::PhoneConfig config;
        // The cell sits 40000 bytes into the second file.
        config.faults.worn = {0x13F0000 + 40000};
        Fixture f(config);
        f.start(3, english);
        f.files.files["a"] = pattern(5000, 1);
        f.files.files["b"] = pattern(70000, 2);
        f.files.files["c"] = pattern(100, 3);
        // Sets that byte to the complement of the file's byte there, so it differs in every bit.
        f.flash()[0x3F0000 + 40000] = static_cast<std::uint8_t>(~f.files.files["b"][40000]);
        ASSERT_TRUE(f.connect(true));
        EXPECT_EQ(f.session->flashFile("a", "0x16D0000"), FileOutcome::written);
        const std::uint64_t t0 = f.phone.clock.nowMs();
        // t0 is taken after the first file, so the held time belongs to the second.
        EXPECT_EQ(f.session->flashFile("b", "0x13F0000"), FileOutcome::failed);
        EXPECT_EQ(f.session->failure(), Failure::checkFailed);
        EXPECT_EQ(f.ui.last(), english ? "Check failed: file 2 of 3 differs!" : "Проверка: файл 2 из 3 не совпал!");
        EXPECT_EQ(f.ui.statuses.back().second, colours::kRed);
        ASSERT_FALSE(f.ui.details.empty());
        EXPECT_EQ(f.ui.details.back().rfind(english ? "Phone 0x" : "Телефон 0x", 0), 0u) << f.ui.details.back();
        EXPECT_GE(f.phone.clock.nowMs() - t0, Bounds{}.failurePause);  // held like other failures
        EXPECT_FALSE(f.ui.saw(english ? "Done!" : "Готово!"));
        EXPECT_TRUE(f.ended());  // the loader is told the work is over
        EXPECT_FALSE(f.phone.linkOpen);
        EXPECT_EQ(f.session->flashFile("c", "0x1700000"), FileOutcome::notInRun);
        const Report report = f.session->report();
        EXPECT_EQ(report.outcome, Outcome::checkFailed);
        EXPECT_EQ(report.step, Step::verify);
        EXPECT_EQ(report.file, 2);
        // The first verified, the second written but not verified, the third never reached.
        EXPECT_EQ(report.files,
                  (std::vector<FileState>{FileState::verified, FileState::written, FileState::untouched}));
    }
}

// The phone takes its time over a long range: the bound grows with it.
TEST(Verify, SlowSumsWithinTheirBoundStillSucceed) {
    // 1 MiB: the bound is 10 s + 17 x 0.25 s.
    for (unsigned ms : {12000u, 15000u}) {
        // sumTime is in microseconds.
        Fixture f(withFaults({.sumTime = phonesim::Micros(ms) * 1000}));
        f.start(1);
        f.files.files["a"] = pattern(16 * 65536, 1);
        ASSERT_TRUE(f.connect());
        // 10000 + 17 × 250 = 14250 ms, so 12 s passes and 15 s fails with no answer at verify.
        const bool inBound = ms < 14250;
        EXPECT_EQ(f.session->flashFile("a", "0x1700000"), inBound ? FileOutcome::finished : FileOutcome::failed);
        EXPECT_EQ(f.session->report().outcome, inBound ? Outcome::verified : Outcome::noAnswer);
        EXPECT_EQ(f.session->report().step, inBound ? Step::none : Step::verify);
    }
}

// The check before any erase: address, size, checksum, CRC, nothing else.
// A match lets the run go on; a range that differs ends it with nothing
// erased or written, and says which range and file.
TEST(Check, MatchGoesOnAndMismatchEndsTheRunWithNothingWritten) {
    for (bool english : {true, false}) {
        Fixture f;
        f.start(1, english);
        // Fills the sector at 0x16D0000 with its own pattern, distinct from the 0x5A fill.
        for (std::size_t i = 0; i < 0x10000; ++i) f.flash()[0x6D0000 + i] = static_cast<std::uint8_t>(i * 13 + (i >> 8));
        const std::vector<std::uint8_t> inPhone(f.flash().begin() + 0x6D0000, f.flash().begin() + 0x6E0000);
        f.files.files["same"] = inPhone;
        f.files.files["other"] = inPhone;
        // "other" differs from the phone in one bit of one byte.
        f.files.files["other"][100] ^= 1;
        f.files.files["new"] = pattern(3000, 4);
        ASSERT_TRUE(f.connect());
        const auto before = f.phone.line.commands().size();
        EXPECT_TRUE(f.session->check("same", "0x16D0000"));
        const auto commands = f.phone.line.commands();
        // The commands the first check added: address, size 0x010000 (64 KiB), then C and R.
        EXPECT_EQ(std::vector<std::string>(commands.begin() + static_cast<std::ptrdiff_t>(before), commands.end()),
                  (std::vector<std::string>{"AT##L=0x16D0000", "AT##S=0x010000", "AT##C", "AT##R"}));
        EXPECT_TRUE(f.ui.saw(english ? "Checking the phone..." : "Проверка телефона..."));
        const std::vector<std::uint8_t> flash = f.flash();
        EXPECT_FALSE(f.session->check("other", "0x16D0000"));
        // The mismatch erases nothing.
        EXPECT_EQ(f.phone.line.phone().flash().erased().size(), 0u);
        EXPECT_TRUE(f.flash() == flash);
        EXPECT_EQ(f.session->failure(), Failure::notThisPhone);
        EXPECT_EQ(f.ui.last(), english ? "Wrong phone: nothing written!" : "Не тот телефон: ничего не записано!");
        EXPECT_EQ(f.ui.details.back(), english ? "0x16D0000 differs from other" : "0x16D0000 отличается от other");
        EXPECT_TRUE(f.session->ended());
        EXPECT_FALSE(f.phone.linkOpen);
        // Once ended, neither flashing nor another check gets anywhere, even for the matching
        // file.
        EXPECT_EQ(f.session->flashFile("new", "0x16D0000"), FileOutcome::notInRun);
        EXPECT_FALSE(f.session->check("same", "0x16D0000"));
        EXPECT_TRUE(f.flash() == flash);
        const Report report = f.session->report();
        EXPECT_EQ(report.outcome, Outcome::notThisPhone);
        EXPECT_EQ(report.step, Step::check);
        EXPECT_EQ(report.file, 2);  // the second check
        EXPECT_EQ(report.files, std::vector<FileState>{FileState::untouched});
    }
}

// Each case must end in the check with nothing erased and the link closed, the report naming the
// first check.
TEST(Check, AFileThatCannotBeReadOrAFaultEndsTheRunBeforeAnyErase) {
    struct Case {
        const char* name;
        const char* file;
        phonesim::Faults faults;
        Outcome outcome;
    } cases[] = {
        {"missing", "none", {}, Outcome::fileMissing},
        {"refused", "a", {.errorOn = {"AT##C"}}, Outcome::refused},
        {"silent", "a", {.silentOn = {"AT##R"}}, Outcome::noAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(withFaults(c.faults));
        f.start(1);
        f.files.files["a"] = pattern(100, 1);
        ASSERT_TRUE(f.connect());
        EXPECT_FALSE(f.session->check(c.file, "0x16D0000"));
        EXPECT_EQ(f.erases(), 0);
        EXPECT_FALSE(f.phone.linkOpen);
        const Report report = f.session->report();
        EXPECT_EQ(report.outcome, c.outcome);
        EXPECT_EQ(report.step, Step::check);
        EXPECT_EQ(report.file, 1);
    }
}

// Download-tool mode: the run's outcome from the tool's exit code and its
// report file.
TEST(ToolOutcome, FromTheExitCodeAndTheReport) {
    const std::string two =
        "File 1: mtdb.bin at 0x016D0000\r\nFile checksum:  0x00000001\r\nFLASH checksum: 0x00000001\r\n"
        "FLASH DOWNLOAD SUCCESSFUL : Version: 3.32 (Jun 11 2003)\r\n"
        "File 2: ntdb.bin at 0x013F0000\r\nFLASH DOWNLOAD FAILURE : CRC mismatch : Version: 3.32 (Jun 11 2003)\r\n";
    const std::string checks =
        "Check 1: mtdb.bin at 0x016D0000\r\nFLASH VERIFICATION SUCCESSFUL : Version: 3.32 (Jun 11 2003)\r\n"
        "Check 2: ntdb.bin at 0x013F0000\r\nChecksum mismatch : Version: 3.32 (Jun 11 2003)\r\n"
        "The flash differs from the files checked: nothing was written.\r\n";
    using S = FileState;
    // checks is the number of checks in the run, handed to toolReport; phoneSaid is the phone's
    // own words after "ERROR n:", without the leading spaces.
    struct Case {
        const char* name;
        int exit;
        std::string text;
        int checks;
        Outcome outcome;
        Step step;
        int file;
        std::vector<S> files;
        std::string phoneSaid{};
    } cases[] = {
        {"allVerified", 0, "", 0, Outcome::verified, Step::none, 0, {S::verified, S::verified, S::verified}},
        {"secondDiffers", 2, two, 0, Outcome::checkFailed, Step::verify, 2, {S::verified, S::written, S::written}},
        {"checkDiffers", 3, checks, 2, Outcome::notThisPhone, Step::check, 2, {S::untouched, S::untouched, S::untouched}},
        {"eraseRefused", 1, "File 1: mtdb.bin at 0x016D0000\r\nERROR 4:   ERROR fault\r\n", 0, Outcome::refused,
         Step::none, 1, {S::erased, S::untouched, S::untouched}, "ERROR fault"},
        {"refusedWhileChecking", 1, "Check 1: mtdb.bin at 0x016D0000\r\nERROR 4:   ERROR no range set\r\n", 1,
         Outcome::refused, Step::check, 1, {S::untouched, S::untouched, S::untouched}, "ERROR no range set"},
        {"stoppedAfterAFile", 1, two.substr(0, two.find("File 2")) + "File 2: ntdb.bin at 0x013F0000\r\n"
         "ERROR 3: Timeout waiting for response from mobile\r\n", 0, Outcome::toolFailed, Step::none, 2,
         {S::verified, S::erased, S::untouched}},
        {"noReport", 1, "", 0, Outcome::toolFailed, Step::none, 0, {S::untouched, S::untouched, S::untouched}},
        {"notStarted", -1, "download.EXE could not be started.", 0, Outcome::toolFailed, Step::none, 0,
         {S::untouched, S::untouched, S::untouched}},
    };
    // toolReport gets the exit code, the report text, the run's 3 files and its checks; the raw
    // text must come back in toolReport every time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Report r = toolReport(c.exit, c.text, 3, c.checks);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.step, c.step);
        EXPECT_EQ(r.file, c.file);
        EXPECT_EQ(r.files, c.files);
        EXPECT_EQ(r.phoneSaid, c.phoneSaid);
        EXPECT_EQ(r.toolReport, c.text);
    }
}

// addCheck and add return the name put on the command line: the first path goes as its base name,
// the second, with the same base name, as file2.bin; an address that fails the check gives "" and
// adds nothing. Checks go after /k: as name:address, files after them, each followed by a space.
TEST(ToolOutcome, ChecksGoOnTheCommandLineAsTheirOwnOption) {
    ToolCommand command(3, false);
    EXPECT_EQ(command.addCheck("C:\\x\\mtdb.bin", "0x16D0000"), "mtdb.bin");
    EXPECT_EQ(command.add("C:\\y\\mtdb.bin", "0x16D0000"), "file2.bin");
    EXPECT_EQ(command.addCheck("C:\\x\\ntdb.bin", "bad"), "");
    EXPECT_EQ(command.line(), "/c:0 /f:1000k_cs0.s37 /l /3 /k:mtdb.bin:0x16D0000 file2.bin:0x16D0000 ");
    EXPECT_EQ(command.checks(), 1);
}

// A folder of its own per process; loadFile must tell a missing path from a folder, read a small
// file whole, and refuse 0x1000001 bytes, one over 16 MiB.
TEST(Files, LoadFileTellsMissingFromUnreadable) {
    const auto dir = std::filesystem::temp_directory_path() / ("flasher_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(loadFile((dir / "none").string(), bytes), FileStatus::missing);
    EXPECT_EQ(loadFile(dir.string(), bytes), FileStatus::unreadable);  // a folder
    {
        std::ofstream out(dir / "f", std::ios::binary);
        out << "abc";
    }
    EXPECT_EQ(loadFile((dir / "f").string(), bytes), FileStatus::ok);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    // resize_file extends the file without writing its bytes one by one.
    std::filesystem::resize_file(dir / "f", 0x1000001);
    EXPECT_EQ(loadFile((dir / "f").string(), bytes), FileStatus::tooLarge);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace flasher::test
