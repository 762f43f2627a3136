/*
 * Speaks the flash loader's line protocol over the run's Line. A command is built from the prefix,
 * a letter, an optional "=0x" hexadecimal argument and CRLF. wait_reply then reads lines, skipping
 * echoes and showing other text, until NEXT, OK, Download, a RAM verdict or a "0x" value line ends
 * the wait. LoaderExchange drives one file through the destination, size and information requests;
 * in download mode it then sends erase, begin and 1024-byte blocks, each followed by a reply, and
 * it ends with checksum and CRC. A timeout, an ERROR line or a failed send stops the run through
 * fail_framed or fail_link.
 */
#include "protocol.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "checksum.hpp"

namespace dl {

namespace {

// A chip name that the information reply may report, with the bank limit a file size is compared
// against.
struct Chip {
    const char* name;
    std::uint32_t bank_limit;
};
constexpr Chip kChips[] = {
    {"Am29DL163CB", 80000},
    {"Am29DL163CT", 180000},
    {"Am29DL323CB", 100000},
};

bool starts_with(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The six C-locale white-space characters, tested directly so that a negative char needs no cast.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

// At most four words, split at white space; missing words are empty.
void split_words(const std::string& line, std::string words[4], std::size_t& first_at) {
    std::size_t i = 0;
    first_at = std::string::npos;
    for (int w = 0; w < 4; ++w) {
        while (i < line.size() && is_space(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        words[w] = line.substr(start, i - start);
        if (w == 0 && !words[0].empty()) first_at = start;
    }
}

void response_ok(DownloadRun& s) { s.con.print("Response OK\n"); }

}  // namespace

std::string command_text(char letter) { return std::string(protocol::kLoaderCommand) + letter + "\r\n"; }

std::string command_text(char letter, std::uint32_t argument) {
    char text[16];
    // For example, argument 0x400000 gives "=0x400000\r\n" and 460800 gives "=0x70800\r\n". At
    // most eight hex digits follow, which fits the buffer.
    std::snprintf(text, sizeof text, "=0x%lX\r\n", static_cast<unsigned long>(argument));
    return std::string(protocol::kLoaderCommand) + letter + text;
}

void send_text(DownloadRun& s, const std::string& text) {
    const int r = s.line.send(text);
    if (r < 0) fail_link(s, r);
}

void send_command(DownloadRun& s, char letter) { send_text(s, command_text(letter)); }

void send_command(DownloadRun& s, char letter, std::uint32_t argument) {
    send_text(s, command_text(letter, argument));
}

// Names match exactly, and an unknown name gives 0, meaning no limit.
std::uint32_t bank_limit_of(const std::string& chip) {
    for (const Chip& c : kChips)
        if (chip == c.name) return c.bank_limit;
    return 0;
}

namespace {

// The boot ROM's RAM test verdict ("ERAM TestPass", "ERAM Test: Fail", ...);
// a line it cannot read is shown.
Reply ram_test_reply(DownloadRun& s, const std::string& line, const std::string w[4]) {
    if (w[1] == "TestPass") return Reply::RamPass;
    if (w[1] == "TestFail") return Reply::RamFail;
    if (w[1] == "Test:") return w[2] == "Pass" ? Reply::RamPass : w[2] == "Fail" ? Reply::RamFail : Reply::None;
    s.con.print("  %s\n", line.c_str());
    return Reply::None;
}

// The identity: up to three decimal digits from the seventh character of
// the line's first word on; kept in *value when there is one.
void read_identity(const std::string& line, std::size_t first_at, std::int32_t* value) {
    const std::size_t at = first_at + 6;
    int number = 0;
    int digits = 0;
    while (digits < 3 && at + digits < line.size() && line[at + digits] >= '0' && line[at + digits] <= '9') {
        number = number * 10 + (line[at + digits] - '0');
        ++digits;
    }
    if (digits > 0 && value) *value = number;
}

// The flash chip line: shown, and the bank size of a known AMD chip kept.
void flash_device(DownloadRun& s, const std::string& line, const std::string w[4], std::uint32_t& bank_limit) {
    s.con.print("  %s\n", line.c_str());
    if (w[2] == "AMD") {
        const std::uint32_t limit = bank_limit_of(w[3]);
        if (limit) bank_limit = limit;
    }
}

}  // namespace

Reply wait_reply(DownloadRun& s, int seconds, std::int32_t* value, std::uint32_t bank_size) {
    // Only a flash device line seen in this same wait sets the limit, so the bank question comes
    // from the wait that reads that line.
    std::uint32_t bank_limit = 0;
    Reply kind = Reply::None;
    for (;;) {
        std::string line;
        const int r = s.line.read_line(seconds, line);
        // A timeout is given its own ERROR 3 message before any other negative status is taken as
        // a lost link.
        if (r == kErrNothing) fail_framed(s, "ERROR 3: Timeout waiting for response from mobile\n");
        if (r < 0) fail_link(s, r);
        std::string w[4];
        std::size_t first_at = 0;
        split_words(line, w, first_at);
        if (w[0].empty()) continue;
        if (starts_with(w[0], "AT")) continue;  // the echo of a command
        if (w[0] == "NEXT") { kind = Reply::Next; break; }
        if (w[0] == "OK") { kind = Reply::Ok; break; }
        if (w[0] == "Download") { kind = Reply::Download; break; }
        if (w[0] == "ERAM") {
            kind = ram_test_reply(s, line, w);
            break;
        }
        // An identity line records its number and the wait goes on.
        if (starts_with(w[0], "ITEST")) {
            read_identity(line, first_at, value);
            continue;
        }
        if (w[0] == "ERROR") fail_framed(s, "ERROR 4:   " + line + "\n");
        // A value line such as "0x1A2B" stores 6699 when value is given and ends the wait.
        if (starts_with(w[0], "0x")) {
            if (value)
                *value = static_cast<std::int32_t>(
                    static_cast<std::uint32_t>(std::strtoul(w[0].c_str() + 2, nullptr, 16)));
            kind = Reply::None;
            break;
        }
        if (w[0] == "FLASH" && w[1] == "device:") {
            flash_device(s, line, w, bank_limit);
            continue;
        }
        s.con.print("  %s \n", line.c_str());
    }
    // For example, with a limit of 180000 and size_ 200000 the question is printed. ask answers
    // it, and the run continues.
    if (bank_limit != 0 && bank_size > bank_limit)
        ask(s, "File exceeds bank size, audio capability is suspect. Continue? [y/n]");
    return kind;
}

// Blank is tested first, so an empty block counts as Blank.
BlockKind classify_block(const unsigned char* data, std::size_t length) {
    bool all_ff = true;
    bool all_00 = true;
    for (std::size_t i = 0; i < length; ++i) {
        all_ff = all_ff && data[i] == 0xFF;
        all_00 = all_00 && data[i] == 0x00;
    }
    if (all_ff) return BlockKind::Blank;
    if (all_00) return BlockKind::Zero;
    return BlockKind::Data;
}

char progress_char(BlockKind kind) {
    switch (kind) {
    case BlockKind::Blank: return kLetters[13];  // '-'
    case BlockKind::Zero: return kLetters[12];   // 'o'
    default: return kLetters[11];                // '.'
    }
}

std::string progress_step(DataFile& file, char block_char) {
    std::string out;
    const std::uint32_t c = file.blocks_shown;
    // Before every 65th, 129th, ... character a percentage row ends the line. For k=200 at c=64,
    // (6400+100)/200 gives 32. With k=0 (a file under 512 bytes) the row shows 100 and there is no
    // division.
    if (c != 0 && c % 64 == 0) {
        const std::uint32_t k = file.kib;
        long percent = k ? static_cast<long>((static_cast<std::uint64_t>(c) * 100 + k / 2) / k) : 100;
        // Rounding can reach 100 before the end: for k=257 at c=256 it gives 100, which is shown
        // as 99.
        if (percent == 100 && c != k) percent = 99;
        char row[32];
        std::snprintf(row, sizeof row, "  %ld%%\n", percent);
        out += row;
    }
    out += block_char;
    ++file.blocks_shown;
    return out;
}

void LoaderExchange::greeting() {
    s_.con.print("\nSending AT to mobile\n");
    send_text(s_, std::string(protocol::kAttention) + "\r\n");
    reply(4);
    response_ok(s_);
    // Lines still arriving from the AT exchange are drained so that they cannot answer the version
    // request.
    s_.line.drain();
    s_.con.print("\nRequesting flash loader version information\n");
    send_command(s_, kVersion);
    reply(4);
    response_ok(s_);
}

void LoaderExchange::speed_change() {
    s_.con.print("\nSetting download speed to %ldbps...", s_.opt.speed);
    send_command(s_, kSpeed, static_cast<std::uint32_t>(s_.opt.speed));
    // Only an OK reply switches the port. Any other reply ending the wait keeps 115200, and a
    // timeout stops the run.
    if (reply(4) == Reply::Ok) {
        set_port_speed(s_, s_.opt.speed);
        s_.con.print("done\n");
        pause_ms(s_, 500);
    } else {
        s_.con.print("Loader can not support %ldbps, using 115200bps instead\n", s_.opt.speed);
    }
}

void write_text_fully(DownloadRun& s, const std::string& text) {
    const int r = s.line.send_fully(text);
    if (r < 0) fail_link(s, r);
}

BlockKind send_block(DownloadRun& s, DataFile& file, std::uint32_t n) {
    unsigned char block[1024];
    // n is capped at the size of the buffer.
    if (n > sizeof block) n = sizeof block;
    const std::size_t got = std::fread(block, 1, n, file.file.get());
    // The size was measured when the file was prepared: fewer bytes now mean
    // the file could not be read (or changed), and sending a blank marker in
    // place of its data would write the wrong bytes into the flash.
    if (got != n) fail_framed(s, "Could not read '" + file.name + "'. Terminating the program.\n");
    // A block of all 0xFF or all 0x00 goes as a short marker text, and only a Data block's bytes
    // travel raw.
    const BlockKind kind = classify_block(block, got);
    if (kind == BlockKind::Blank) {
        write_text_fully(s, kBlankMarker);
    } else if (kind == BlockKind::Zero) {
        write_text_fully(s, kZeroMarker);
    } else {
        const int r = s.line.send_bytes(block, static_cast<unsigned>(got));
        if (r < 0) fail_link(s, r);
    }
    return kind;
}

FlashSums file_exchange(DownloadRun& s, DataFile& file, std::int32_t address, std::uint32_t image_size) {
    return LoaderExchange(s).file(file, address, image_size, s.opt.mode());
}

FlashSums file_exchange(DownloadRun& s, DataFile& file, std::int32_t address, std::uint32_t image_size, Mode mode) {
    return LoaderExchange(s).file(file, address, image_size, mode);
}

// The erase of the range and its blocks, each sent on the loader's "NEXT".
void LoaderExchange::write_blocks(DataFile& file) {
    // Drained before each command, so stale lines cannot satisfy the next reply.
    s_.line.drain();
    s_.con.print("\nSending erase request to mobile\n");
    s_.con.print("Wait for FLASH to erase ....\n");
    send_command(s_, kErase);
    // The erase gets the longest wait of the exchange.
    reply(45);
    s_.con.print("FLASH erased OK\n");

    s_.line.drain();
    s_.con.print("\nInitiating FLASH download\n");
    send_command(s_, kBegin);
    reply(10);
    s_.con.print("FLASH download in progress ....\n");

    std::uint32_t remaining = size_;
    while (remaining > 0) {
        // For example, 2500 bytes go as 1024, 1024 and 452, and each block's progress character is
        // printed before its reply is read.
        const std::uint32_t n = remaining > 1024 ? 1024 : remaining;
        const BlockKind kind = send_block(s_, file, n);
        s_.con.puts(progress_step(file, progress_char(kind)));
        reply(15);
        remaining -= n;
    }
    s_.con.print("\nFLASH download complete\n");
}

// The loader's checksum and CRC of the range.
FlashSums LoaderExchange::flash_sums() {
    FlashSums sums;
    // Reset before each request, so that a reply without a value line leaves 0 and not an earlier
    // value.
    std::int32_t value = 0;
    s_.line.drain();
    s_.con.print("\nRequesting FLASH checksum\n");
    send_command(s_, kChecksum);
    reply(10, &value);
    sums.checksum = static_cast<std::uint32_t>(value);

    value = 0;
    s_.line.drain();
    s_.con.print("Requesting FLASH CRC\n");
    send_command(s_, kCrc);
    reply(10, &value);
    sums.crc = static_cast<std::uint16_t>(value & 0xFFFF);
    return sums;
}

FlashSums LoaderExchange::file(DataFile& file, std::int32_t address, std::uint32_t image_size, Mode mode) {
    s_.line.drain();
    s_.con.print("\nSend destination address, 0x%08x, to mobile\n", static_cast<unsigned>(address));
    send_command(s_, kDestination, static_cast<std::uint32_t>(address));
    reply(4);
    response_ok(s_);

    // In image info mode the size comes from the image headers rather than the file, and the bank
    // question compares it too.
    size_ = mode == Mode::ImageInfo ? image_size : file.size;
    s_.line.drain();
    s_.con.print("\nSend file size, %dbytes, to mobile\n", static_cast<int>(size_));
    send_command(s_, kSize, size_);
    reply(4);
    response_ok(s_);

    s_.line.drain();
    s_.con.print("\nRequesting information from mobile\n");
    send_command(s_, kInformation);
    reply(5);
    response_ok(s_);

    // Verify and ImageInfo skip erase and blocks and go straight to the sums.
    if (mode == Mode::Download) write_blocks(file);
    return flash_sums();
}

// Sent without waiting for a reply.
void LoaderExchange::terminate() { send_command(s_, kTerminate); }

}  // namespace dl
