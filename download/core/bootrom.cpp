/*
 * Drives the phone's boot ROM over the run's serial line. It answers the ENQ handshake, probes for
 * the boot ROM or a resident flash loader, and runs the chip-select setup and RAM test. It then
 * uploads the loader file and reads image headers out of flash. Each command is a CR-ended text
 * that is sent and then waited on for a reply. Failures end in fail_framed, fail_link or a thrown
 * Stop. The functions share the DownloadRun's line, console, options and open loader file.
 */
#include "bootrom.hpp"

#include "services.hpp"
#include "protocol.hpp"

namespace dl {

namespace {

void response_ok(DownloadRun& s) { s.con.print("Response OK\n"); }

const char* target_name(Target t) { return t == Target::R27 ? "r27" : "qd5"; }

bool is_printable(int c) { return c >= 0x20 && c <= 0x7E; }

// A boot ROM command as it goes on the line: ended by CR.
std::string boot_line(std::string_view command) { return std::string(command) + '\r'; }

}  // namespace

void enq_handshake(DownloadRun& s) {
    s.con.print("\nWaiting for ENQ(81) from Mobile\n");
    s.con.print("Press q to Quit\n");
    s.con.begin_key_poll();
    // The q key is polled only between reads, with raw key polling switched on just around this
    // wait; await_announce has already sent the answer byte when it returns Answered.
    const AnnounceResult r = await_announce(s.line.port(), s.enq_limit_ms, [&] { return s.con.poll_key() == 'q'; });
    s.con.end_key_poll();
    switch (r.what) {
    case Announce::Stopped: throw Stop{};
    case Announce::TimedOut: fail_framed(s, "ERROR 1: Timeout waiting for mobile to respond\n");
    case Announce::LineFailed: fail_link(s, r.code);
    case Announce::Answered: break;
    }
    s.con.print("\nCharacter received is %x\n", protocol::kAnnounce);
    s.con.print("Character sent is %x", protocol::kAnswer);
    pause_ms(s, 200);
}

Probe detect_boot_rom(DownloadRun& s) {
    std::string line;
    // The first try is at 38400 baud: a whole reply line to "AT" within one second means the boot
    // ROM answered, and any outcome other than a reply or kErrNothing is a line failure.
    s.line.port()->ops.set_line(s.line.port(), 38400, 'N', 8, 1);
    s.line.drain();
    s.con.print("\nSending AT to mobile\n");
    send_text(s, boot_line(protocol::kAttention));
    int r = s.line.read_line(1, line);
    if (r < 0 && r != kErrNothing) fail_link(s, r);
    Probe answer;
    if (r == kOk) {
        s.con.print("IROM found\n");
        answer = Probe::BootRom;
    } else {
        // With no reply at 38400, the line switches to 115200, sends one AT, waits and drops
        // whatever it drew, then asks again with CR LF; only a reply line here means the resident
        // loader, and silence ends the run with ERROR 1.
        s.line.port()->ops.set_line(s.line.port(), 115200, 'N', 8, 1);
        send_text(s, boot_line(protocol::kAttention));
        pause_ms(s, 200);
        s.line.drain();
        send_text(s, std::string(protocol::kAttention) + "\r\n");
        r = s.line.read_line(1, line);
        if (r < 0 && r != kErrNothing) fail_link(s, r);
        if (r != kOk) fail_framed(s, "ERROR 1: Timeout waiting for mobile to respond\n");
        s.con.print("Enbedded FLASH download routine found\n");
        answer = Probe::ResidentLoader;
    }
    pause_ms(s, 200);
    s.line.drain();
    return answer;
}

// Identities up to 10 take the older test whatever the chip select; later ones choose by chip
// select, e.g. identity 12 with CS 7 gives kRamTestCs7 and with CS 3 gives kRamTestOther.
std::string ram_test_command(int identity, int chip_select) {
    if (identity <= 10) return boot_line(protocol::kRamTestOld);
    if (chip_select == 0) return boot_line(protocol::kRamTestCs0);
    if (chip_select == 7) return boot_line(protocol::kRamTestCs7);
    return boot_line(protocol::kRamTestOther);
}

std::string chip_select_setup_command(int chip_select) {
    return boot_line(chip_select == 7 ? protocol::kSetupCs7 : protocol::kSetupCs0);
}

std::string memory_read_command(std::uint32_t address) {
    // Up to 8 hexadecimal digits between the command's two halves.
    char digits[16];
    // The address is written in uppercase hex without leading zeros, so 0x1000044 gives "1000044";
    // a 32-bit value needs at most 8 digits.
    std::snprintf(digits, sizeof digits, "%lX", static_cast<unsigned long>(address));
    return std::string(protocol::kMemoryRead) + digits + std::string(protocol::kMemoryReadEnd) + '\r';
}

void boot_rom_sequence(DownloadRun& s) {
    // The identity when the reply carries no value: the older RAM test.
    std::int32_t identity = 0;
    s.con.print("\nRequesting IROM version number\n");
    send_text(s, boot_line(protocol::kIdentity));
    wait_reply(s, 4, &identity);
    s.con.print("IROM identity %d\n", identity);

    const int cs = s.opt.chip_select;
    const std::string ram_test = ram_test_command(identity, cs);
    const std::string setup = chip_select_setup_command(cs);

    const auto send_setup = [&] {
        s.con.print("\nSending 16bit/16bit CS%d setup to IROM\n", cs);
        send_text(s, setup);
        wait_reply(s, 4);
        response_ok(s);
    };
    // True only when the test's reply is Reply::RamPass; any other reply counts as a failure.
    const auto ram_test_passes = [&](const char* title) {
        s.con.print("%s", title);
        s.con.print("Wait for test to complete ....\n");
        send_text(s, ram_test);
        return wait_reply(s, 4) == Reply::RamPass;
    };

    send_setup();
    if (!ram_test_passes("\nInitial RAM test\n")) {
        // Once more from the chip-select setup; a second failure ends the run.
        s.con.print("RAM test failure\n");
        pause_ms(s, 200);
        s.line.drain();
        send_setup();
        if (!ram_test_passes("\nRepeat RAM test\n")) fail_framed(s, "ERROR 2: External RAM test failure\n");
    }
    response_ok(s);

    s.con.print("\nSending start transfer command to IROM\n");
    pause_ms(s, 100);
    send_text(s, boot_line(protocol::kStartUpload));
    // Other lines may come first; a boot ROM that never says "Download"
    // cannot keep the tool waiting for ever.
    int replies = 0;
    // Every reply that is not Download is counted, and the twentieth such reply ends the run with
    // ERROR 3.
    while (wait_reply(s, 4) != Reply::Download) {
        if (++replies >= 20) fail_framed(s, "ERROR 3: Timeout waiting for response from mobile\n");
    }
    response_ok(s);
}

std::string loader_name(const Options& o) {
    // An explicit name is used as given; otherwise a dongle link with R27 gives "ir27.s37", and a
    // wire link with any other target gives "qd5.s37".
    if (o.loader_named) return o.loader_name;
    const char* prefix = o.link == LinkMode::Dongle ? "i" : "";
    return std::string(prefix) + target_name(o.target) + ".s37";
}

bool find_loader(DownloadRun& s) {
    const std::string name = loader_name(s.opt);
    s.con.print("Open %s flash loader for %s ...\n", s.opt.link == LinkMode::Dongle ? "infrared mode" : "wire mode",
                target_name(s.opt.target));
    // Location 1 searches only directory 0; any other value tries directories 2, 1, then 0, and
    // the first file that opens replaces s.loader.
    const int first = s.opt.loader_location == 1 ? 0 : 2;
    for (int dir = first; dir >= 0; --dir) {
        const std::string candidate = std::string(services().loader_directories[dir]) + name;
        s.con.print("try to open %-20s...", candidate.c_str());
        // Binary reading: the loader pieces turn CR LF into LF themselves, so
        // both builds send the same bytes.
        s.loader = CFile::open(candidate, "rb");
        if (s.loader) {
            s.con.print("Done\n");
            return true;
        }
        s.con.print("Failed\n");
    }
    s.con.puts(rule('-'));
    s.con.print("Could not open %s. This file is required to\n", name.c_str());
    s.con.print("initialize the IROM prior to FLASH download\n");
    s.con.puts(rule('-'));
    return false;
}

bool next_loader_piece(std::FILE* file, std::string& piece) {
    piece.clear();
    // A piece ends after its LF or at kLoaderPiece characters, so a 120-character line ended by CR
    // LF becomes a 97-character piece, then 23 characters plus LF.
    while (piece.size() < kLoaderPiece) {
        int c = std::fgetc(file);
        if (c == EOF) break;
        // CR LF folds to LF; a lone CR stays and the byte after it is pushed back for the next
        // round, while a CR at the end of the file stays as CR.
        if (c == '\r') {
            const int next = std::fgetc(file);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                std::ungetc(next, file);
            }
        }
        piece += static_cast<char>(c);
        if (c == '\n') break;
    }
    return !piece.empty();
}

void upload_loader(DownloadRun& s) {
    s.con.print("\nSending flash loader to IROM\n");
    std::string piece;
    while (next_loader_piece(s.loader.get(), piece)) {
        // Each piece must be acknowledged with "." before the next is sent; each byte read may
        // take up to 1000 ms, so a steady stream of other bytes keeps the wait going.
        write_text_fully(s, piece);
        bool echoed = false;
        std::string said;  // the first line the boot ROM printed in place of the "."
        bool said_ended = false;
        for (;;) {
            const int b = read_byte_timed(s.line.port(), 1000);
            if (b == '.') break;
            if (b == kErrNothing) {
                s.con.print("\n\n");
                s.con.puts(rule('-'));
                s.con.print("Timeout waiting for s-record ACK from IROM\n");
                s.con.puts(rule('-'));
                // The console keeps the tool's one message; the report also
                // names a refusal the boot ROM printed, so that a caller can
                // tell a refused loader from a silent phone.
                if (s.report) {
                    const std::string timeout = "Timeout waiting for s-record ACK from IROM\n";
                    // The refusal is added only when the kept line starts with ERROR, giving
                    // "ERROR 4:   " plus that line before the timeout text; otherwise the report
                    // holds the timeout text alone.
                    s.report->error(said.rfind("ERROR", 0) == 0 ? "ERROR 4:   " + said + "\n" + timeout : timeout);
                }
                throw Stop{};
            }
            if (b < 0) fail_link(s, b);
            // Line ends seen before any text are ignored, so said holds the first non-empty line,
            // capped at 200 characters; later text is echoed but not kept.
            if (b == '\r' || b == '\n') said_ended = said_ended || !said.empty();
            if (is_printable(b)) {
                if (!echoed) s.con.print("\n");
                echoed = true;
                s.con.print("%c", b);
                if (!said_ended && said.size() < 200) said.push_back(static_cast<char>(b));
            }
        }
        s.con.print(".");
    }
    // The piece loop stops on end of file and on a read error alike, and ferror tells the two
    // apart.
    if (std::ferror(s.loader.get())) fail_framed(s, "Could not read the flash loader file. Terminating the program.\n");
    s.con.print("\nResponse OK\n");
}

void read_image_headers(DownloadRun& s) {
    s.image_sizes.assign(s.opt.files.size(), 0);
    for (std::size_t i = 0; i < s.opt.files.size(); ++i) {
        const std::int32_t address = s.opt.files[i].address;
        s.line.drain();
        // Addresses from 0x2000000 up to but not including 0x3000000 get the CS6 setup, those from
        // 0x3000000 up get the CS7 setup, and lower ones get none; e.g. 0x2100000 gets CS6.
        if (address >= 0x2000000 && address < 0x3000000) {
            s.con.print("\nSending 16bit/16bit CS6 setup to IROM\n");
            send_text(s, boot_line(protocol::kSetupCs6));
            wait_reply(s, 4);
            response_ok(s);
        }
        if (address >= 0x3000000) {
            s.con.print("\nSending 16bit/16bit CS7 setup to IROM\n");
            send_text(s, boot_line(protocol::kSetupCs7));
            wait_reply(s, 4);
            response_ok(s);
        }
        s.line.drain();
        std::int32_t value = 0;
        // The word at address + 0x44 must have low 16 bits equal to kImageSignature before the
        // word at address + 0x40 is stored as the file's image size.
        send_text(s, memory_read_command(static_cast<std::uint32_t>(address) + 0x44));
        wait_reply(s, 5, &value);
        if ((static_cast<std::uint32_t>(value) & 0xFFFF) != kImageSignature) {
            s.con.print("Wrong signature found in Flash. Terminating the program.\n");
            throw Stop{};
        }
        value = 0;
        send_text(s, memory_read_command(static_cast<std::uint32_t>(address) + 0x40));
        wait_reply(s, 5, &value);
        s.image_sizes[i] = static_cast<std::uint32_t>(value);
        response_ok(s);
    }
}

}  // namespace dl
