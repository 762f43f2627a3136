// flashread's core: the value line, the boot ROM reader against a scripted
// boot ROM whose replies arrive when the script says (late, in pieces,
// garbled, refused: what the simulated phone never does; the reader against
// it is flashread_phone_test.cpp), the command line, and the plan of a dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "flashread/boot_rom_reader.hpp"
#include "core/services.hpp"
#include "tests/fakes.hpp"
#include "tests/scripted_io.hpp"
#include "flashread/flashread_run.hpp"

namespace {

using dl::BootRomReader;
using dl::ReadFailure;

// ---------------------------------------------------------------- value line

TEST(ValueLine, Table) {
    struct Case {
        // A line passes only as 0x or 0X followed by one to eight hex digits, with spaces or tabs
        // around them. A trailing "\r" or noise in front is refused.
        const char* line;
        bool ok;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"0x12345678", true, 0x12345678},
        {"0xFFFFFFFF", true, 0xFFFFFFFF},
        {"0x0", true, 0},
        {"0Xabcdef01", true, 0xABCDEF01},
        {"  0x1F\t", true, 0x1F},
        {"0x", false, 0},
        {"0x123456789", false, 0},  // nine digits do not fit a word
        {"0x1234 5678", false, 0},
        {"0x12G4", false, 0},
        {"x12345678", false, 0},
        {"ERROR", false, 0},
        {"OK", false, 0},
        {"", false, 0},
        {"0x12345678\r", false, 0},  // the line end is taken off before
        {"ITEST:012", false, 0},
        {"\x13\x8D" "0x12345678", false, 0},  // noise before the reply
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::uint32_t v = 0xDEAD;
        EXPECT_EQ(dl::parse_value_line(c.line, v), c.ok);
        // A refused line leaves the output untouched, so 0xDEAD must survive.
        if (c.ok) EXPECT_EQ(v, c.value);
        else EXPECT_EQ(v, 0xDEADu);
    }
}

// ---------------------------------------------------------------- scripted boot ROM

std::uint32_t word_at(std::uint32_t address) { return address * 2654435761u ^ 0x5A17C3E9u; }

// A boot ROM behind the real slot table: it announces 0x81 until answered,
// answers "AT" with "OK" and memory reads with a value line; what it sends
// is delivered in timed pieces, as the script decides.
struct ScriptedRom {
    struct Piece {
        // delay_ms counts from the piece before, or from the command for the first piece.
        int delay_ms;
        std::string text;
    };
    // Everything the reader sent, the 0x7E answer included.
    std::string tx;
    // Each line the reader ended with "\r", without the "\r", in order.
    std::vector<std::string> commands;
    bool announcing = true;
    // When non-zero, every I/O slot returns this code instead of working.
    int fail_code = 0;
    // The pieces that answer a command (the command's number from 1).
    std::function<std::vector<Piece>(const std::string& command, int number)> answer = [](const std::string& c,
                                                                                             int) {
        return std::vector<Piece>{{0, reply(c)}};
    };
    static std::string reply(const std::string& command) {
        if (command == "AT") return "OK\r\n";
        unsigned a = 0;
        char tail[16] = {};
        // %X stops at the comma and %15s takes the rest. "AT16=16D0004,01,32" gives a=0x16D0004
        // and tail ",01,32", which is answered with that word's value line. Anything else gets
        // "ERROR".
        if (std::sscanf(command.c_str(), "AT16=%X%15s", &a, tail) == 2 && std::string(tail) == ",01,32") {
            char text[20];
            std::snprintf(text, sizeof text, "0x%08X\r\n", word_at(a));
            return text;
        }
        return "ERROR\r\n";
    }

    // Text to deliver, each entry with the tick from which it may be read.
    std::deque<std::pair<std::uint32_t, std::string>> due;  // tick, text
    std::deque<unsigned char> rx;
    std::string line;

    void pump() {
        const std::uint32_t now = dl::tick_ms();
        // Comparing by the signed difference keeps the order right even when the 32-bit tick count
        // wraps.
        while (!due.empty() && static_cast<std::int32_t>(now - due.front().first) >= 0) {
            rx.insert(rx.end(), due.front().second.begin(), due.front().second.end());
            due.pop_front();
        }
        // While announcing, an empty input gains another 0x81, so the phone keeps announcing on
        // every poll until it is answered.
        if (announcing && rx.empty()) rx.push_back(0x81);
    }
    void take(unsigned char b) {
        tx += static_cast<char>(b);
        // While announcing, only 0x7E counts. It ends the announce and clears the 0x81s still
        // waiting, so none is read as part of a reply.
        if (announcing) {
            if (b == 0x7E) {
                announcing = false;
                rx.clear();
            }
            return;
        }
        if (b != '\r') {
            line += static_cast<char>(b);
            return;
        }
        commands.push_back(line);
        std::uint32_t at = dl::tick_ms();
        // The pieces are scheduled at running sums of their delays. Delays 0, 5, 5, 5 make them
        // due at now, +5, +10 and +15 ms.
        for (const Piece& p : answer(line, static_cast<int>(commands.size()))) {
            at += static_cast<std::uint32_t>(p.delay_ms);
            due.emplace_back(at, p.text);
        }
        line.clear();
    }
};

// The port's driver pointer holds the ScriptedRom, set in Rig::make.
ScriptedRom& rom_of(dl::SerialPort* p) { return *static_cast<ScriptedRom*>(p->driver); }

int r_rx_used(dl::SerialPort* p) {
    ScriptedRom& r = rom_of(p);
    // The fail code is checked first, so a failing line never delivers text.
    if (r.fail_code) return r.fail_code;
    // Pumping here lets text whose time has come count as waiting input.
    r.pump();
    return static_cast<int>(r.rx.size());
}
int r_get_block(dl::SerialPort* p, void* buffer, unsigned length) {
    ScriptedRom& r = rom_of(p);
    // count is zeroed first, so a failure reports that nothing was read.
    p->count = 0;
    if (r.fail_code) return r.fail_code;
    r.pump();
    return dltest::hand_over(r.rx, p, buffer, length);
}
int r_put_block(dl::SerialPort* p, const void* data, unsigned length) {
    ScriptedRom& r = rom_of(p);
    if (r.fail_code) return r.fail_code;
    // Every byte goes through take, so commands are seen and answers scheduled as the bytes
    // arrive. All bytes are always accepted.
    for (unsigned i = 0; i < length; ++i) r.take(static_cast<const unsigned char*>(data)[i]);
    p->count = length;
    return dl::kOk;
}

// rom and con are declared before port and reader, so they are built first: make() stores &rom,
// and the reader is given con.
struct Rig {
    ScriptedRom rom;
    dltest::RecordingConsole con;
    dl::SerialPort* port;
    BootRomReader reader;
    Rig() : port(make()), reader(port, con) {
        // Short limits keep the scripted waits brief; reply_limit_ms of 60 is what makes a 90 ms
        // reply late.
        reader.reply_limit_ms = 60;
        reader.quiet_ms = 20;
        reader.settle_limit_ms = 300;
        reader.enq_limit_ms = 300;
        // Tests start past the announce unless they turn it back on.
        rom.announcing = false;
    }
    ~Rig() { dl::release_port_object(port); }
    dl::SerialPort* make() {
        // A port from the live list whose slots lead to this rom. The one-byte slots are built on
        // the block slots.
        dl::SerialPort* p = dl::new_port_object();
        p->driver = &rom;
        p->ops.rx_used = r_rx_used;
        p->ops.get_block = r_get_block;
        p->ops.read_byte = dl::read_byte_via<r_get_block>;
        p->ops.put_block = r_put_block;
        p->ops.write_byte = dl::write_byte_via<r_put_block>;
        return p;
    }
    std::string failure(const std::function<void()>& f) {
        try {
            f();
        } catch (const ReadFailure& e) {
            return e.message;
        }
        return "(no failure)";
    }
};

TEST(Reader, HandshakeEndsWithAMessageWhenThePhoneStaysMute) {
    // The reader answers the announce, then sends "AT" three times before it gives up.
    Rig rig;  // announces, then answers nothing: three probes, no more
    rig.rom.announcing = true;
    rig.rom.answer = [](const std::string&, int) { return std::vector<ScriptedRom::Piece>{}; };
    EXPECT_NE(rig.failure([&] { rig.reader.wait_for_phone(); }).find("does not answer \"AT\""), std::string::npos);
    EXPECT_EQ(rig.rom.tx, "\x7E" "AT\rAT\rAT\r");
}

TEST(Reader, BadRepliesAreAskedForAgainUpToThreeTimes) {
    using P = std::vector<ScriptedRom::Piece>;
    const std::string good = ScriptedRom::reply("AT16=16D0004,01,32");
    struct Case {
        const char* what;
        // The replies answer successive sendings of the read of 0x16D0004. Every other command
        // gets its normal reply.
        std::vector<P> replies;  // to the first, second, ... sending of the read
        bool ok;
        const char* last;        // the failure names the last bad reply
    };
    // In the first case the good reply comes in four pieces 5 ms apart, with its line end last. In
    // the "three bad" case an ERROR, a silence and an unreadable value come before the good reply,
    // so the read is sent four times.
    const Case cases[] = {
        {"in pieces", {P{{0, good.substr(0, 2)}, {5, good.substr(2, 3)}, {5, good.substr(5, 6)}, {5, "\n"}}}, true, ""},
        {"blank line first", {P{{0, "\r\n"}, {3, good}}}, true, ""},
        {"error, then the value", {P{{0, "ERROR\r\n"}}, P{{0, good}}}, true, ""},
        {"noise in the line, then the value", {P{{0, "\x13\x8D" + good}}, P{{0, good}}}, true, ""},
        {"silence, then the value", {P{}, P{{0, good}}}, true, ""},
        {"three bad, then the value", {P{{0, "ERROR\r\n"}}, P{}, P{{0, "0xZZ\r\n"}}, P{{0, good}}}, true, ""},
        {"four errors", {P{{0, "ERROR\r\n"}}, P{{0, "ERROR\r\n"}}, P{{0, "ERROR\r\n"}}, P{{0, "ERROR\r\n"}}},
         false, "it answered \"ERROR\""},
        {"silent phone", {P{}, P{}, P{}, P{}}, false, "no answer"},
        {"noise for ever", {P{{0, "\x01z\r\n"}}, P{{0, "\x01z\r\n"}}, P{{0, "\x01z\r\n"}}, P{{0, "\x01z\r\n"}}},
         false, "it answered \"\\x01z\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        int asked = 0;
        // asked counts only the sendings of the scripted read. Past the end of the list, it gets
        // silence.
        rig.rom.answer = [&](const std::string& command, int) {
            if (command != "AT16=16D0004,01,32") return P{{0, ScriptedRom::reply(command)}};
            return asked < static_cast<int>(c.replies.size()) ? c.replies[asked++] : P{};
        };
        std::vector<std::uint8_t> out(12);
        if (c.ok) {
            // Twelve bytes are three words, at 0x16D0000, 0x16D0004 and 0x16D0008; only the middle
            // one is scripted.
            ASSERT_NO_THROW(rig.reader.read_range(0x16D0000, 12, out.data()));
            EXPECT_EQ(stock::getLe32(out.data() + 4), word_at(0x16D0004));
            // Each reply after the first is one asking again, so asked_again is one less than the
            // replies used.
            EXPECT_EQ(rig.reader.stats().asked_again, c.replies.size() - 1);
        } else {
            const std::string m = rig.failure([&] { rig.reader.read_range(0x16D0000, 12, out.data()); });
            EXPECT_NE(m.find("0x16D0004"), std::string::npos) << m;
            EXPECT_NE(m.find("asked 4 times"), std::string::npos) << m;
            EXPECT_NE(m.find(c.last), std::string::npos) << m;
            // After four sendings the reader stops and asks no more.
            EXPECT_EQ(asked, 4);
        }
        // The word after it is never read from a reply meant for another.
        if (c.ok) {
            EXPECT_EQ(stock::getLe32(out.data() + 8), word_at(0x16D0008));
        }
    }
}

TEST(Reader, ALateReplyIsNotTakenForTheNextWord) {
    Rig rig;
    // The first read is answered twice: once too late, once at once.
    rig.rom.answer = [](const std::string& command, int number) {
        const std::string r = ScriptedRom::reply(command);
        if (number == 1) return std::vector<ScriptedRom::Piece>{{90, r}};
        return std::vector<ScriptedRom::Piece>{{0, r}};
    };
    std::vector<std::uint8_t> out(8);
    // Both words must hold their own values, so the late copy must not be used as the answer for
    // 0x1400004.
    rig.reader.read_range(0x1400000, 8, out.data());
    EXPECT_EQ(stock::getLe32(out.data()), word_at(0x1400000));
    EXPECT_EQ(stock::getLe32(out.data() + 4), word_at(0x1400004));

    // A reply said twice: the second copy is not the next word's answer.
    Rig twice;
    twice.rom.answer = [](const std::string& command, int number) {
        const std::string r = ScriptedRom::reply(command);
        // The first reply arrives twice in one piece.
        return std::vector<ScriptedRom::Piece>{{0, number == 1 ? r + r : r}};
    };
    twice.reader.read_range(0x1400000, 8, out.data());
    EXPECT_EQ(stock::getLe32(out.data()), word_at(0x1400000));
    EXPECT_EQ(stock::getLe32(out.data() + 4), word_at(0x1400004));
}

// ---------------------------------------------------------------- command line

TEST(FlashreadCommandLine, Table) {
    // port is the index the options give: "/n" is n-1, and without a port option it is 1. Short
    // firmware names such as d1 name a whole version, and options may come before the command.
    struct Case {
        std::vector<std::string> args;
        bool ok;
        dl::ReadCommand command;
        int port;
        std::string file;
        std::uint32_t address, size;
        const char* firmware;
        bool overwrite;
        const char* error;
    };
    using dl::ReadCommand;
    // An ADDRESS:SIZE pair is hex with or without 0x, so "10000" is 0x10000. The range must be
    // non-empty and lie within 0x1000000 to 0x2000000.
    const Case cases[] = {
        {{"sectors"}, true, ReadCommand::Sectors, 1, "", 0, 0, nullptr, false, ""},
        {{"SECTORS", "/1", "/o"}, true, ReadCommand::Sectors, 0, "", 0, 0, nullptr, true, ""},
        {{"sectors", "/fw:C100XEDA2"}, true, ReadCommand::Sectors, 1, "", 0, 0, "C100XEDA2", false, ""},
        {{"/fw:d1", "sectors", "/12"}, true, ReadCommand::Sectors, 11, "", 0, 0, "C100XEDD1", false, ""},
        {{"dump", "phone.bin", "/3"}, true, ReadCommand::Dump, 2, "phone.bin", 0, 0, nullptr, false, ""},
        {{"read", "0x16D0000:0x10000", "s.bin"}, true, ReadCommand::Range, 1, "s.bin", 0x16D0000, 0x10000, nullptr,
         false, ""},
        {{"read", "1FFFFFF:1", "s.bin"}, true, ReadCommand::Range, 1, "s.bin", 0x1FFFFFF, 1, nullptr, false, ""},
        {{}, false, {}, 0, "", 0, 0, nullptr, false, "Say what to do"},
        {{"erase"}, false, {}, 0, "", 0, 0, nullptr, false, "Unknown command erase"},
        {{"dump"}, false, {}, 0, "", 0, 0, nullptr, false, "needs the name"},
        {{"dump", "a.bin", "b.bin"}, false, {}, 0, "", 0, 0, nullptr, false, "Too many arguments: b.bin"},
        {{"sectors", "/0"}, false, {}, 0, "", 0, 0, nullptr, false, "Unknown option /0"},
        {{"sectors", "/x"}, false, {}, 0, "", 0, 0, nullptr, false, "Unknown option /x"},
        {{"sectors", "/fw:C100XEDZ9"}, false, {}, 0, "", 0, 0, nullptr, false, "Unknown firmware"},
        {{"dump", "a.bin", "/fw:B2"}, false, {}, 0, "", 0, 0, nullptr, false, "sectors and backup commands only"},
        {{"read", "0x16D0000", "s.bin"}, false, {}, 0, "", 0, 0, nullptr, false, "not ADDRESS:SIZE"},
        {{"read", "0x16D0000:", "s.bin"}, false, {}, 0, "", 0, 0, nullptr, false, "not ADDRESS:SIZE"},
        {{"read", "0x16D0000:10000", "s.bin"}, true, ReadCommand::Range, 1, "s.bin", 0x16D0000, 0x10000, nullptr,
         false, ""},
        {{"read", "0xFFFFFF:4", "s.bin"}, false, {}, 0, "", 0, 0, nullptr, false, "does not lie in the flash"},
        {{"read", "0x1FFFFFF:2", "s.bin"}, false, {}, 0, "", 0, 0, nullptr, false, "does not lie in the flash"},
        {{"read", "0x1000000:0", "s.bin"}, false, {}, 0, "", 0, 0, nullptr, false, "does not lie in the flash"},
        {{"read", "0x1000000:0x1000001", "s.bin"}, false, {}, 0, "", 0, 0, nullptr, false, "does not lie"},
        {{"read", "0x1000000:0x1000000"}, false, {}, 0, "", 0, 0, nullptr, false, "needs ADDRESS:SIZE"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        dl::FlashreadOptions o;
        std::string error;
        ASSERT_EQ(dl::parse_flashread_command_line(c.args, o, error), c.ok) << error;
        if (!c.ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(o.command, c.command);
        EXPECT_EQ(o.port_index, c.port);
        EXPECT_EQ(o.file, c.file);
        EXPECT_EQ(o.address, c.address);
        EXPECT_EQ(o.size, c.size);
        // An empty string stands for no firmware on both sides of the comparison.
        EXPECT_EQ(o.firmware ? std::string(o.firmware->version) : "", c.firmware ? c.firmware : "");
        EXPECT_EQ(o.overwrite, c.overwrite);
    }
}

TEST(FlashreadCommandLine, BackupAndItsBlocks) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        int blocks;
        const char* error;
    };
    // The count must be 1 to 18, with 1 when none is given; the option's name ignores case. An
    // overflowing count gets the same message, and an empty value is an unknown option.
    const Case cases[] = {
        {{"backup"}, true, 1, ""},
        {{"BACKUP", "/blocks:18", "/fw:a2", "/1"}, true, 18, ""},
        {{"backup", "/Blocks:3"}, true, 3, ""},
        {{"backup", "/blocks:0"}, false, 0, "from 1 to 18"},
        {{"backup", "/blocks:19"}, false, 0, "from 1 to 18"},
        {{"backup", "/blocks:2x"}, false, 0, "from 1 to 18"},
        {{"backup", "/blocks:99999999999"}, false, 0, "from 1 to 18"},
        {{"backup", "/blocks:"}, false, 0, "Unknown option"},
        {{"sectors", "/blocks:2"}, false, 0, "backup command only"},
        {{"backup", "a", "b"}, false, 0, "Too many arguments: b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
        dl::FlashreadOptions o;
        std::string error;
        ASSERT_EQ(dl::parse_flashread_command_line(c.args, o, error), c.ok) << error;
        if (!c.ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(o.command, dl::ReadCommand::Backup);
        EXPECT_EQ(o.blocks, c.blocks);
    }
}

// The folder words and the options of backup and restore.
TEST(FlashreadCommandLine, BackupFolderAndRestore) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        dl::ReadCommand command;
        const char* folder;
        const char* loader;
        const char* speed;
        const char* error;
    };
    using dl::ReadCommand;
    // The loader is 1000k_cs0.s37 unless /f: names another. The speed is kept as its text without
    // the slash, and s:460 is the only speed accepted here. Each option is refused under a command
    // it does not serve, and paths are taken as given.
    const Case cases[] = {
        {{"backup"}, true, ReadCommand::Backup, "", "1000k_cs0.s37", "", ""},
        {{"backup", "old-backup", "/f:l.s37"}, true, ReadCommand::Backup, "old-backup", "l.s37", "", ""},
        {{"restore", "b-1", "/1", "/s:460"}, true, ReadCommand::Restore, "b-1", "1000k_cs0.s37", "s:460", ""},
        {{"RESTORE", "/F:x.s37", "b"}, true, ReadCommand::Restore, "b", "x.s37", "", ""},
        {{"restore"}, false, {}, "", "", "", "needs the backup's folder"},
        {{"restore", "a", "b"}, false, {}, "", "", "", "Too many arguments: b"},
        {{"restore", "a", "/o"}, false, {}, "", "", "", "/o does not go with restore"},
        {{"restore", "a", "/blocks:2"}, false, {}, "", "", "", "backup command only"},
        {{"backup", "/s:460"}, false, {}, "", "", "", "restore command only"},
        {{"sectors", "/f:l.s37"}, false, {}, "", "", "", "backup and restore commands only"},
        {{"restore", "a", "/s:115"}, false, {}, "", "", "", "Unknown option /s:115"},
        {{"restore", "/tmp/b-1", "/f:/opt/l.s37"}, true, ReadCommand::Restore, "/tmp/b-1", "/opt/l.s37", "", ""},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        dl::FlashreadOptions o;
        std::string error;
        ASSERT_EQ(dl::parse_flashread_command_line(c.args, o, error), c.ok) << error;
        if (!c.ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(o.command, c.command);
        EXPECT_EQ(o.folder, c.folder);
        EXPECT_EQ(o.loader, c.loader);
        EXPECT_EQ(o.speed, c.speed);
    }
}

TEST(FlashreadRun, CommandLineErrorsAndTakenNamesStopBeforeThePortOpens) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    // The test program runs in the tree's bin folder; its own name is taken.
    const Case cases[] = {
        {{"/?"}, 0, "USAGE: flashread sectors"},
        {{"/?"}, 0, "/12 is COM12"},  // any port, not only 1 to 9
        {{"format"}, 1, "USAGE: flashread sectors"},
        {{"dump", "flashread_test.xml.none", "/9", "/o", "/fw:a2"}, 1, "sectors and backup commands only"},
    };
    for (const Case& c : cases) {
        dltest::RecordingConsole con;
        EXPECT_EQ(dl::run_flashread(c.args, con), c.code);
        EXPECT_NE(con.out.find(c.says), std::string::npos) << con.out;
        EXPECT_EQ(con.out.find("Opening COM"), std::string::npos) << con.out;
    }
    // A file left in the working folder must be refused without /o before the port opens. It is
    // removed at the end.
    std::FILE* f = std::fopen("flashread-taken.bin", "wb");
    ASSERT_TRUE(f);
    std::fputs("mine", f);
    std::fclose(f);
    dltest::RecordingConsole con;
    EXPECT_EQ(dl::run_flashread({"read", "0x1000000:4", "flashread-taken.bin", "/9"}, con), 1);
    EXPECT_NE(con.out.find("flashread-taken.bin exists already"), std::string::npos) << con.out;
    EXPECT_EQ(con.out.find("Opening COM"), std::string::npos) << con.out;
    std::remove("flashread-taken.bin");
}

// ---------------------------------------------------------------- what is read

TEST(FlashreadPlan, ADumpHoldsTheVersionTextsTheRegionAndBothSectors) {
    const auto* b2 = stock::profileByVersion("C100XEDB2");
    // Five spans: two version texts (the first 9 bytes long), one region, then the two 64 KB table
    // sectors.
    const std::vector<dl::FlashSpan> spans = dl::dump_spans(*b2);
    ASSERT_EQ(spans.size(), 5u);
    EXPECT_EQ(spans[0].address, 0x1000000u + 3734110);
    EXPECT_EQ(spans[1].address, 0x1000000u + 3734918);
    EXPECT_EQ(spans[0].size, 9u);
    EXPECT_EQ(spans[2].address, 0x141AB9Eu);
    EXPECT_EQ(spans[2].size, 578578u);
    EXPECT_EQ(spans[3].address, 0x16D0000u);
    EXPECT_EQ(spans[4].address, 0x13F0000u);
    EXPECT_EQ(spans[4].size, 65536u);
}

// The backup: the table sectors under the melody manager's names, the
// melody area from its top block down, the patch sector last; and the
// download runs that write it all back, ten files a run at most.
TEST(FlashreadPlan, BackupFilesAndTheirWayBack) {
    const auto* d1 = stock::profileByVersion("C100XEDD1");
    // Two blocks make five 64 KB files: the two tables, the melody blocks from the top down, and
    // the patch sector.
    const std::vector<dl::BackupFile> two = dl::backup_files(*d1, 2);
    std::vector<std::string> names;
    for (const auto& f : two) {
        names.push_back(f.name);
        EXPECT_EQ(f.size, 0x10000u) << f.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"mtdd.bin", "ntdd.bin", "flash-17F0000.bin", "flash-17E0000.bin",
                                               "flash-1140000.bin"}));
    EXPECT_EQ(two[0].address, 0x16D0000u);
    EXPECT_EQ(two[1].address, 0x13F0000u);
    EXPECT_EQ(two[3].address, 0x17E0000u);
    EXPECT_EQ(two[4].address, 0x1140000u);

    // All five fit one run: each file as name:address, then /c:0, the loader, /l and the port.
    EXPECT_EQ(dl::restore_commands(two, 3),
              (std::vector<std::string>{"download mtdd.bin:0x16D0000 ntdd.bin:0x13F0000 flash-17F0000.bin:0x17F0000 "
                                        "flash-17E0000.bin:0x17E0000 flash-1140000.bin:0x1140000 "
                                        "/c:0 /f:1000k_cs0.s37 /l /3"}));
    // The whole area: 21 files, three runs; the lowest block is 0x16E0000.
    const auto all = dl::backup_files(*d1, dl::kMaxMelodyBlocks);
    // The 21 files are three tables and sectors plus 18 blocks. The lowest block is 0x17F0000 less
    // 17 steps of 0x10000.
    ASSERT_EQ(all.size(), 21u);
    EXPECT_EQ(all[19].address, 0x16E0000u);
    const auto runs = dl::restore_commands(all, 12);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].rfind("download mtdd.bin:0x16D0000 ntdd.bin:0x13F0000 flash-17F0000.bin:0x17F0000", 0), 0u);
    EXPECT_EQ(runs[2], "download flash-1140000.bin:0x1140000 /c:0 /f:1000k_cs0.s37 /l /12");
    // With ten files a run, 21 files make runs of 10, 10 and 1. A run holds at most ten file
    // colons plus those of /c:0 and /f:.
    for (const auto& r : runs) EXPECT_LE(std::count(r.begin(), r.end(), ':'), 10 + 2) << r;
    // Printed for a backup folder, they name the files in it.
    const std::string in_folder = dl::restore_commands(two, 1, "backup-C100XEDD1-2026-12-13-2105")[0];
    // Inside a folder each name follows the folder's path, so no bare " mtdd.bin" is left.
    EXPECT_NE(in_folder.find(" backup-C100XEDD1-2026-12-13-2105"), std::string::npos) << in_folder;
    EXPECT_NE(in_folder.find("mtdd.bin:0x16D0000"), std::string::npos) << in_folder;
    EXPECT_EQ(in_folder.find(" mtdd.bin"), std::string::npos) << in_folder;
}

TEST(FlashreadPlan, ReadingTimeIsSaidUpFront) {
    // 16,384 memory reads a 64 KB block.
    const std::uint64_t block_seconds = 16384ull * dl::kWordMicros / 1000000;
    ASSERT_GE(block_seconds, 120u);  // at 38400 bit/s a word's exchange alone takes over 7 ms
    EXPECT_EQ(dl::reading_time_text(4), "under a minute");
    EXPECT_EQ(dl::reading_time_text(0x1000), "under a minute");
    // Minutes are rounded to the nearest by adding 30 seconds before dividing by 60; small sizes
    // say "under a minute".
    EXPECT_EQ(dl::reading_time_text(4 * 0x10000),
              "about " + std::to_string((4 * block_seconds + 30) / 60) + " minutes");
    // The one estimate of a backup: (blocks + 3) x 64 KB, as the melody
    // manager's backup command says it too.
    EXPECT_EQ(dl::reading_time_text(stock::backupBytes(1)), "about 10 minutes");
    EXPECT_EQ(dl::reading_time_text(stock::backupBytes(7)), "about 26 minutes");
    // Writing: the loader once, then each 64 KB at the line's speed.
    EXPECT_EQ(dl::writing_time_text(4, ""), "about 45 seconds");
    EXPECT_EQ(dl::writing_time_text(4, "s:460"), "about 30 seconds");
    EXPECT_EQ(dl::writing_time_text(21, ""), "about 3 minutes");
}

TEST(FlashreadPlan, ProgressShowsPercentRateAndTimeLeft) {
    EXPECT_EQ(dl::progress_text(0, 131072, 0).substr(0, 5), "   0%");
    // 65536 of 131072 bytes in 128000 ms makes 50% at 512 bytes/s, and the 65536 bytes left take
    // 128 s, shown as 2:08. The line is padded with spaces.
    EXPECT_EQ(dl::progress_text(65536, 131072, 128000), "  50%     512 bytes/s  2:08 left        ");
    EXPECT_EQ(dl::progress_text(131072, 131072, 256000).substr(0, 32), " 100%     512 bytes/s  0:00 left");
    // 1 of 3 shows 33, so the percent rounds down.
    EXPECT_EQ(dl::progress_text(1, 3, 1000).substr(0, 4), "  33");
}

}  // namespace
