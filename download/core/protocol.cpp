#include "protocol.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "checksum.hpp"

namespace dl {

namespace {

struct Chip {
    const char* name;
    std::uint32_t bank_limit;
};
constexpr Chip kChips[] = {
    {"Am29DL163CB", 80000},
    {"Am29DL163CT", 180000},
    {"Am29DL323CB", 100000},
};

constexpr int kDonglePacingMs = 40;

bool starts_with(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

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
    std::snprintf(text, sizeof text, "=0x%lX\r\n", static_cast<unsigned long>(argument));
    return std::string(protocol::kLoaderCommand) + letter + text;
}

void send_text(DownloadRun& s, const std::string& text) {
    if (s.opt.link == LinkMode::Dongle) {
        for (unsigned char c : text) {
            const int r = s.port->ops.write_byte(s.port, c);
            if (r < 0) fail_link(s, r);
            busy_wait_ms(kDonglePacingMs);
        }
        return;
    }
    const int r = write_block(s.port, text.data(), static_cast<unsigned>(text.size()), s.send_limit_ms);
    if (r < 0) fail_link(s, r);
}

void send_command(DownloadRun& s, char letter) { send_text(s, command_text(letter)); }

void send_command(DownloadRun& s, char letter, std::uint32_t argument) {
    send_text(s, command_text(letter, argument));
}

int read_reply_line(SerialPort* port, int seconds, std::string& line) {
    line.clear();
    bool cr = false;
    bool lf = false;
    for (;;) {
        const int b = read_byte_timed(port, seconds * 1000);
        if (b < 0) return b;
        if (b == '\r') {
            cr = true;
        } else if (b == '\n') {
            lf = true;
        } else {
            cr = lf = false;
            if (line.size() < kMaxReplyLine) line += static_cast<char>(b);
        }
        if (cr && lf) return kOk;
    }
}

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

Reply wait_reply(DownloadRun& s, int seconds, std::int32_t* value) {
    std::uint32_t bank_limit = 0;
    Reply kind = Reply::None;
    for (;;) {
        std::string line;
        const int r = read_reply_line(s.port, seconds, line);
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
        if (starts_with(w[0], "ITEST")) {
            read_identity(line, first_at, value);
            continue;
        }
        if (w[0] == "ERROR") fail_framed(s, "ERROR 4:   " + line + "\n");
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
    if (bank_limit != 0 && s.current_size > bank_limit)
        ask(s, "File exceeds bank size, audio capability is suspect. Continue? [y/n]");
    return kind;
}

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
    if (c != 0 && c % 64 == 0) {
        const std::uint32_t k = file.kib;
        long percent = k ? static_cast<long>((static_cast<std::uint64_t>(c) * 100 + k / 2) / k) : 100;
        if (percent == 100 && c != k) percent = 99;
        char row[32];
        std::snprintf(row, sizeof row, "  %ld%%\n", percent);
        out += row;
    }
    out += block_char;
    ++file.blocks_shown;
    return out;
}

void greeting(DownloadRun& s) {
    s.con.print("\nSending AT to mobile\n");
    send_text(s, std::string(protocol::kAttention) + "\r\n");
    wait_reply(s, 4);
    response_ok(s);
    drain_input(s.port);
    s.con.print("\nRequesting flash loader version information\n");
    send_command(s, kVersion);
    wait_reply(s, 4);
    response_ok(s);
}

void speed_change(DownloadRun& s) {
    s.con.print("\nSetting download speed to %ldbps...", s.opt.speed);
    send_command(s, kSpeed, static_cast<std::uint32_t>(s.opt.speed));
    if (wait_reply(s, 4) == Reply::Ok) {
        set_port_speed(s, s.opt.speed);
        s.con.print("done\n");
        pause_ms(s, 500);
    } else {
        s.con.print("Loader can not support %ldbps, using 115200bps instead\n", s.opt.speed);
    }
}

void write_text_fully(DownloadRun& s, const std::string& text) {
    const unsigned length = static_cast<unsigned>(text.size());
    write_text(s.port, text.c_str(), -1);
    const unsigned sent = s.port->count > length ? length : s.port->count;
    // write_text makes one attempt; what did not fit follows within the bound.
    if (sent < length) {
        const int r = write_block(s.port, text.data() + sent, length - sent, s.send_limit_ms);
        if (r < 0) fail_link(s, r);
    }
}

BlockKind send_block(DownloadRun& s, DataFile& file, std::uint32_t n) {
    unsigned char block[1024];
    if (n > sizeof block) n = sizeof block;
    const std::size_t got = std::fread(block, 1, n, file.file.get());
    // The size was measured when the file was prepared: fewer bytes now mean
    // the file could not be read (or changed), and sending a blank marker in
    // place of its data would write the wrong bytes into the flash.
    if (got != n) fail_framed(s, "Could not read '" + file.name + "'. Terminating the program.\n");
    const BlockKind kind = classify_block(block, got);
    if (kind == BlockKind::Blank) {
        write_text_fully(s, kBlankMarker);
    } else if (kind == BlockKind::Zero) {
        write_text_fully(s, kZeroMarker);
    } else {
        const int r = write_block(s.port, block, static_cast<unsigned>(got), s.send_limit_ms);
        if (r < 0) fail_link(s, r);
    }
    return kind;
}

FlashSums file_exchange(DownloadRun& s, DataFile& file, std::int32_t address, std::uint32_t image_size) {
    return file_exchange(s, file, address, image_size, s.opt.mode());
}

namespace {

// The erase of the range and its blocks, each sent on the loader's "NEXT".
void write_blocks(DownloadRun& s, DataFile& file, std::uint32_t size) {
    drain_input(s.port);
    s.con.print("\nSending erase request to mobile\n");
    s.con.print("Wait for FLASH to erase ....\n");
    send_command(s, kErase);
    wait_reply(s, 45);
    s.con.print("FLASH erased OK\n");

    drain_input(s.port);
    s.con.print("\nInitiating FLASH download\n");
    send_command(s, kBegin);
    wait_reply(s, 10);
    s.con.print("FLASH download in progress ....\n");

    std::uint32_t remaining = size;
    while (remaining > 0) {
        const std::uint32_t n = remaining > 1024 ? 1024 : remaining;
        const BlockKind kind = send_block(s, file, n);
        s.con.puts(progress_step(file, progress_char(kind)));
        wait_reply(s, 15);
        remaining -= n;
    }
    s.con.print("\nFLASH download complete\n");
}

// The loader's checksum and CRC of the range.
FlashSums flash_sums(DownloadRun& s) {
    FlashSums sums;
    std::int32_t value = 0;
    drain_input(s.port);
    s.con.print("\nRequesting FLASH checksum\n");
    send_command(s, kChecksum);
    wait_reply(s, 10, &value);
    sums.checksum = static_cast<std::uint32_t>(value);

    value = 0;
    drain_input(s.port);
    s.con.print("Requesting FLASH CRC\n");
    send_command(s, kCrc);
    wait_reply(s, 10, &value);
    sums.crc = static_cast<std::uint16_t>(value & 0xFFFF);
    return sums;
}

}  // namespace

FlashSums file_exchange(DownloadRun& s, DataFile& file, std::int32_t address, std::uint32_t image_size, Mode mode) {
    drain_input(s.port);
    s.con.print("\nSend destination address, 0x%08x, to mobile\n", static_cast<unsigned>(address));
    send_command(s, kDestination, static_cast<std::uint32_t>(address));
    wait_reply(s, 4);
    response_ok(s);

    const std::uint32_t size = mode == Mode::ImageInfo ? image_size : file.size;
    s.current_size = size;
    drain_input(s.port);
    s.con.print("\nSend file size, %dbytes, to mobile\n", static_cast<int>(size));
    send_command(s, kSize, size);
    wait_reply(s, 4);
    response_ok(s);

    drain_input(s.port);
    s.con.print("\nRequesting information from mobile\n");
    send_command(s, kInformation);
    wait_reply(s, 5);
    response_ok(s);

    if (mode == Mode::Download) write_blocks(s, file, size);
    return flash_sums(s);
}

void terminate_exchange(DownloadRun& s) { send_command(s, kTerminate); }

}  // namespace dl
