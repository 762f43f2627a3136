/*
 * Runs the download tool once: it prints the banner, opens the report file, parses the command
 * line, runs the stages on a DownloadRun and maps how they end to an exit code. A TailConsole sits
 * between the stages and the system console. After a stop whose message went only to the console,
 * its last lines can still go to the report. The verdict helpers compare a file's checksum and CRC
 * with the flash's and format the lines shown for each file.
 */
#include "download_run.hpp"

#include <cstdio>
#include <utility>
#include <vector>

#include "bootrom.hpp"
#include "checksum.hpp"
#include "protocol.hpp"
#include "run_state.hpp"
#include "stages.hpp"

namespace dl {

namespace {

// The console, keeping the end of what was printed: the message of a stop
// that printed its own for the report.
class TailConsole : public Console {
public:
    explicit TailConsole(Console& inner) : inner_(inner) {}
    void write(const char* text, std::size_t length) override {
        inner_.write(text, length);
        tail_.append(text, length);
        // Past 4096 characters only the last 2048 are kept, so memory stays bounded while the
        // recent lines remain.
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
            // Lines made only of blanks, tabs, CR and the rule characters '-', '~' and '!' are
            // skipped and do not count towards count.
            const bool blank = line.find_first_not_of(" \t\r-~!") == std::string::npos;
            // The walk goes backwards, so each kept line is put in front and the result stays in
            // printed order.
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
    // The format takes the version, then the date; text beyond 159 characters is cut.
    std::snprintf(text, sizeof text, format, kToolVersion, kToolDate);
    return text;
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
    // The checksum is checked first, so when both differ the banner says checksum mismatch; only
    // equal checksum and CRC give the success banner framed by '~', and failures are framed by
    // '!'.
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
    SerialPort* port = s.line.port();
    if (port->ops.set_line(port, rate, 'N', 8, 1) != 0) {
        s.con.print("Failed to set the port: Status = %d\n", port->status);
        s.con.print("Tips: Check port parameters.\n");
        return false;
    }
    // A wire needs only the line setting; a dongle also needs the rate among its five speeds, is
    // then programmed with that rate's index, and only a result of 1 counts.
    if (s.opt.link == LinkMode::Wire) return true;
    pause_ms(s, 500);
    int code = -1;
    // A rate not in kDongleSpeeds leaves code at -1 and is refused.
    for (int c = 0; c < 5; ++c)
        if (kDongleSpeeds[c] == rate) code = c;
    if (code < 0) {
        s.con.print("Failed to set the port: invalid baud rate for IR Dongle\n");
        return false;
    }
    if (program_dongle(port, code) != 1) {
        s.con.print("Failed to program the IR Dongle\n");
        return false;
    }
    return true;
}

int run_download(const std::vector<std::string>& args, Console& system, const std::string& report_file_path,
                 Stage* ended_in) {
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
    // A bad command line ends the run here, before any DownloadRun is built, with the stage
    // reported as CommandLine.
    if (!parse_command_line(args, options)) {
        console.puts(usage_text());
        report_file.error("Command line error: see the usage text.\n");
        if (ended_in) *ended_in = Stage::CommandLine;
        return kExitStopped;
    }
    DownloadRun s(options, console);
    s.report = &report_file;
    int code = kExitStopped;
    try {
        run_stages(s);
        // When every stage passed, a mismatch recorded on the way still gives kExitMismatch.
        code = s.mismatch ? kExitMismatch : kExitDone;
    } catch (const Stop&) {
        // A stop whose message went to the console only: its last lines.
        if (!report_file.wrote_error()) report_file.error(console.last_lines(3));
        code = kExitStopped;
    } catch (const NotWritten&) {
        code = kExitNotWritten;
    }
    // After a completed run or a caught stop, the port is closed before the stage is reported
    // back.
    s.line.close();
    if (ended_in) *ended_in = s.stage;
    return code;
}

}  // namespace dl
