#include "download_run.hpp"

#include <cstdio>
#include <utility>
#include <vector>

#include "bootrom.hpp"
#include "checksum.hpp"
#include "protocol.hpp"
#include "run_state.hpp"

namespace dl {

namespace {

constexpr std::size_t kTypedNameMax = 39;

// The console, keeping the end of what was printed: the message of a stop
// that printed its own for the report.
class TailConsole : public Console {
public:
    explicit TailConsole(Console& inner) : inner_(inner) {}
    void write(const char* text, std::size_t length) override {
        inner_.write(text, length);
        tail_.append(text, length);
        if (tail_.size() > 4096) tail_.erase(0, tail_.size() - 2048);
    }
    int poll_key() override { return inner_.poll_key(); }
    bool read_line(std::string& line) override { return inner_.read_line(line); }
    void begin_key_poll() override { inner_.begin_key_poll(); }
    void end_key_poll() override { inner_.end_key_poll(); }
    // The last `count` lines that hold more than blanks and rules.
    std::string last_lines(int count) const {
        std::vector<std::string> lines;
        std::size_t end = tail_.size();
        while (end > 0 && static_cast<int>(lines.size()) < count) {
            const std::size_t start = tail_.rfind('\n', end - 1);
            const std::size_t from = start == std::string::npos ? 0 : start + 1;
            std::string line = tail_.substr(from, end - from);
            const bool blank = line.find_first_not_of(" \t\r-~!") == std::string::npos;
            if (!blank) lines.insert(lines.begin(), line);
            if (start == std::string::npos) break;
            end = start;
        }
        std::string out;
        for (const std::string& line : lines) out += line + "\n";
        return out;
    }

private:
    Console& inner_;
    std::string tail_;
};

std::string with_version(const char* format) {
    char text[160];
    std::snprintf(text, sizeof text, format, kToolVersion, kToolDate);
    return text;
}

[[noreturn]] void unreadable(DownloadRun& s, const std::string& name) {
    fail_framed(s, "Could not read '" + name + "'. Terminating the program.\n");
}

// Measures the open file: its size, the rounded sizes, its checksum and
// CRC; the file is rewound afterwards.
void measure(DownloadRun& s, DataFile& f) {
    if (std::fseek(f.file.get(), 0, SEEK_END) != 0) unreadable(s, f.name);
    const long size = std::ftell(f.file.get());
    if (size < 0 || static_cast<unsigned long>(size) > 0x7FFFFFFFul) unreadable(s, f.name);
    f.size = static_cast<std::uint32_t>(size);
    f.rounded = (f.size + 0xFFFFu) & ~0xFFFFu;
    f.kib = (f.size + 512) / 1024;

    std::rewind(f.file.get());
    FileSum sum;
    unsigned char chunk[65536];
    std::size_t total = 0;
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, f.file.get());
        sum.add(chunk, got);
        total += got;
        if (got < sizeof chunk) break;
    }
    if (std::ferror(f.file.get()) || total != f.size) unreadable(s, f.name);
    sum.finish();
    f.checksum = sum.checksum();
    f.crc = sum.crc();
    std::rewind(f.file.get());
}

void prepare_file(DownloadRun& s, std::size_t index) {
    DataFile& f = s.data;
    const FileArg& arg = s.opt.files[index];
    f = DataFile{};
    f.name = arg.name;
    s.con.print("\nOpening '%s' ....", f.name.c_str());
    f.file = CFile::open(f.name, "rb");
    s.con.print(f.file ? "Done\n" : "Failed\n");
    while (!f.file) {
        s.con.print("\nDownload filename: ");
        std::string typed;
        // With nobody left to type a name, asking again would never end.
        if (!s.con.read_line(typed))
            fail_framed(s, "Could not open '" + f.name + "'. Terminating the program.\n");
        if (typed.size() > kTypedNameMax) typed.resize(kTypedNameMax);
        f.file = CFile::open(typed, "rb");
        if (!f.file) s.con.print("Could not open: %s\n", typed.c_str());
    }

    measure(s, f);
    const std::int32_t start = arg.address;
    const std::int32_t end = static_cast<std::int32_t>(static_cast<std::uint32_t>(start) + f.rounded - 1);

    s.con.print("Filename:     %s\n", f.name.c_str());
    s.con.print("Size (bytes): %ld\n", static_cast<long>(f.size));
    s.con.print("Checksum:     0x%08lX\n", static_cast<unsigned long>(f.checksum));
    s.con.print("File CRC:     0x%02x\n", static_cast<unsigned>(f.crc));
    s.con.print("Required CRC: 0x%02x\n", static_cast<unsigned>(kRequiredCrc));

    bool overlap = false;
    for (const auto& [a, b] : s.ranges) {
        if ((start >= a && start <= b) || (a >= start && a <= end)) overlap = true;
    }
    if (overlap) ask(s, "Data file overlapping in mobile memory with previous file. Continue?[y/n]");
    s.ranges.emplace_back(start, end);
    if (f.crc != kRequiredCrc) ask(s, "CRC indicates that data file may be corrupt. Continue anyway [y/n]");
    f.blocks_shown = 0;
}

void verdict(DownloadRun& s, Mode mode, const DataFile& file, const FlashSums& flash) {
    const std::string text = verdict_text(mode, file.checksum, file.crc, flash);
    s.con.puts(text);
    report(s, text);
    if (mode != Mode::ImageInfo && !verdict_matches(file.checksum, file.crc, flash)) s.mismatch = true;
}

// The line that names a file or a check in the report.
std::string report_heading(const char* what, std::size_t index, const std::string& name, std::int32_t address) {
    char line[64];
    std::snprintf(line, sizeof line, "%s %u: ", what, static_cast<unsigned>(index + 1));
    char at[24];
    std::snprintf(at, sizeof at, " at 0x%08X\n", static_cast<unsigned>(address));
    return line + name + at;
}

// The files of the /k checks, opened and measured before the port is: a
// check that cannot be made stops the run before the phone is touched.
std::vector<DataFile> prepare_checks(DownloadRun& s) {
    std::vector<DataFile> files;
    for (const FileArg& arg : s.opt.checks) {
        DataFile f;
        f.name = arg.name;
        f.file = CFile::open(f.name, "rb");
        if (!f.file) fail_framed(s, "Could not open '" + f.name + "'. Terminating the program.\n");
        files.push_back(std::move(f));
        measure(s, files.back());
    }
    return files;
}

// The /k checks, before any erase: true when every range equals its file.
bool run_checks(DownloadRun& s, std::vector<DataFile>& checks) {
    bool same = true;
    for (std::size_t i = 0; i < checks.size(); ++i) {
        DataFile& f = checks[i];
        const std::int32_t address = s.opt.checks[i].address;
        s.con.print("\nChecking '%s' against the flash at 0x%08x\n", f.name.c_str(), static_cast<unsigned>(address));
        report(s, report_heading("Check", i, f.name, address));
        const FlashSums flash = file_exchange(s, f, address, 0, Mode::Verify);
        const std::string text = verdict_text(Mode::Verify, f.checksum, f.crc, flash);
        s.con.puts(text);
        report(s, text);
        if (!verdict_matches(f.checksum, f.crc, flash)) same = false;
    }
    return same;
}

// Thrown when a /k check found a range that differs (nothing was written).
struct NotWritten {};

// Opens the port and brings the phone to its flash loader: through the boot
// ROM and the loader's upload when the phone is fresh from power-on.
void reach_loader(DownloadRun& s) {
    const Options& o = s.opt;
    s.con.print("\nEntering Serial Mode\n");
    s.con.print("\nOpening COM%d\n", o.port_index + 1);
    s.port = open_port(o.port_index, 38400, 'N', 8, 1);
    if (s.port->status < 0) {
        s.con.print("Failed to open the port. Status = %d\n", s.port->status);
        s.con.print("Tip: Check to see if the serial port is still used by another program.");
        throw Stop{};
    }
    if (!set_port_speed(s, 38400)) throw Stop{};

    s.con.print(o.link == LinkMode::Wire ? "\nEntring WIRE Mode\n" : "\nEntring IR Mode using dongle\n");
    if (o.link == LinkMode::Dongle || (o.target == Target::Qd5 && !o.skip_enq)) enq_handshake(s);

    if (o.mode() == Mode::ImageInfo) read_image_headers(s);

    if (detect_boot_rom(s) == Probe::BootRom) {
        boot_rom_sequence(s);
        set_port_speed(s, 115200);
        upload_loader(s);
        s.con.puts("\n" + rule('~') + "First stage load complete (RAM)\n" + rule('~'));
        pause_ms(s, 500);
    }
}

// Each file of the command line through the loader: written, verified or
// measured, with its verdict.
void exchange_files(DownloadRun& s) {
    const Options& o = s.opt;
    for (std::size_t i = 0; i < o.files.size(); ++i) {
        std::uint32_t image_size = 0;
        if (o.mode() == Mode::ImageInfo) {
            s.data = DataFile{};
            s.data.name = o.files[i].name;
            image_size = i < s.image_sizes.size() ? s.image_sizes[i] : 0;
        } else {
            prepare_file(s, i);
        }
        report(s, report_heading("File", i, s.data.name, o.files[i].address));
        const FlashSums flash = file_exchange(s, s.data, o.files[i].address, image_size);
        verdict(s, o.mode(), s.data, flash);
        s.data.file.close();
    }
}

void carry_out(DownloadRun& s) {
    if (!find_loader(s)) throw Stop{};
    std::vector<DataFile> checks = prepare_checks(s);

    reach_loader(s);
    drain_input(s.port);
    if (s.opt.speed != 115200) speed_change(s);
    greeting(s);

    if (!run_checks(s, checks)) {
        const char* text = "\nThe flash differs from the files checked: nothing was written.\n";
        s.con.print("%s", text);
        report(s, text);
        terminate_exchange(s);
        throw NotWritten{};
    }
    exchange_files(s);
    terminate_exchange(s);
}

}  // namespace

bool verdict_matches(std::uint32_t file_checksum, std::uint16_t file_crc, const FlashSums& flash) {
    return file_checksum == flash.checksum && file_crc == flash.crc;
}

std::string verdict_text(Mode mode, std::uint32_t file_checksum, std::uint16_t file_crc, const FlashSums& flash) {
    char line[80];
    std::string out;
    if (mode == Mode::ImageInfo) {
        out += "\n" + rule('~');
        out += with_version("FLASH DATA : Version: %s (%s)\n");
        std::snprintf(line, sizeof line, "FLASH checksum: 0x%08lX\n", static_cast<unsigned long>(flash.checksum));
        out += line;
        std::snprintf(line, sizeof line, "FLASH CRC:      0x%04X\n", static_cast<unsigned>(flash.crc));
        out += line;
        return out + rule('~');
    }
    const bool verify = mode == Mode::Verify;
    std::snprintf(line, sizeof line, "File checksum:  0x%08lX\n", static_cast<unsigned long>(file_checksum));
    out += line;
    std::snprintf(line, sizeof line, "FLASH checksum: 0x%08lX\n", static_cast<unsigned long>(flash.checksum));
    out += line;
    std::snprintf(line, sizeof line, "File CRC:       0x%04X\n", static_cast<unsigned>(file_crc));
    out += line;
    std::snprintf(line, sizeof line, "FLASH CRC:      0x%04X\n", static_cast<unsigned>(flash.crc));
    out += line;
    char c = '~';
    std::string text;
    if (file_checksum != flash.checksum) {
        c = '!';
        text = with_version(verify ? "Checksum mismatch : Version: %s (%s)\n"
                                   : "FLASH DOWNLOAD FAILURE : Checksum mismatch : Version: %s (%s)\n");
    } else if (file_crc == flash.crc) {
        text = with_version(verify ? "FLASH VERIFICATION SUCCESSFUL : Version: %s (%s)\n"
                                   : "FLASH DOWNLOAD SUCCESSFUL : Version: %s (%s)\n");
    } else {
        c = '!';
        text = with_version(verify ? "CRC mismatch : Version: %s (%s)\n"
                                   : "FLASH DOWNLOAD FAILURE : CRC mismatch : Version: %s (%s)\n");
    }
    return out + "\n" + rule(c) + text + rule(c);
}

bool set_port_speed(DownloadRun& s, long rate) {
    if (s.port->ops.set_line(s.port, rate, 'N', 8, 1) != 0) {
        s.con.print("Failed to set the port: Status = %d\n", s.port->status);
        s.con.print("Tips: Check port parameters.\n");
        return false;
    }
    if (s.opt.link == LinkMode::Wire) return true;
    pause_ms(s, 500);
    int code = -1;
    for (int c = 0; c < 5; ++c)
        if (kDongleSpeeds[c] == rate) code = c;
    if (code < 0) {
        s.con.print("Failed to set the port: invalid baud rate for IR Dongle\n");
        return false;
    }
    if (program_dongle(s.port, code) != 1) {
        s.con.print("Failed to program the IR Dongle\n");
        return false;
    }
    return true;
}

int run_download(const std::vector<std::string>& args, Console& system, const std::string& report_file_path) {
    TailConsole console(system);
    console.puts(rule('-'));
    console.print("TORVANEX GSM FLASH DOWNLOAD\n");
    console.puts(with_version("Version: %s (%s)\n"));
    console.puts(rule('-'));

    ReportFile report_file(report_file_path);
    if (!report_file.usable())
        console.print("\nCannot write the report file '%s'; the run goes on without it.\n",
                      report_file_path.c_str());
    Options options;
    if (!parse_command_line(args, options)) {
        console.puts(usage_text());
        report_file.error("Command line error: see the usage text.\n");
        return kExitStopped;
    }
    DownloadRun s(options, console);
    s.report = &report_file;
    int code = kExitStopped;
    try {
        carry_out(s);
        code = s.mismatch ? kExitMismatch : kExitDone;
    } catch (const Stop&) {
        // A stop whose message went to the console only: its last lines.
        if (!report_file.wrote_error()) report_file.error(console.last_lines(3));
        code = kExitStopped;
    } catch (const NotWritten&) {
        code = kExitNotWritten;
    }
    if (s.port) {
        s.port->ops.close_port(s.port);
        s.port = nullptr;
    }
    return code;
}

}  // namespace dl
