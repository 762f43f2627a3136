#include "stages.hpp"

#include <cstdio>
#include <utility>
#include <vector>

#include "bootrom.hpp"
#include "checksum.hpp"
#include "download_run.hpp"
#include "protocol.hpp"

namespace dl {

namespace {

constexpr std::size_t kTypedNameMax = 39;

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
bool run_checks(DownloadRun& s, LoaderExchange& loader, std::vector<DataFile>& checks) {
    bool same = true;
    for (std::size_t i = 0; i < checks.size(); ++i) {
        DataFile& f = checks[i];
        const std::int32_t address = s.opt.checks[i].address;
        s.con.print("\nChecking '%s' against the flash at 0x%08x\n", f.name.c_str(), static_cast<unsigned>(address));
        report(s, report_heading("Check", i, f.name, address));
        const FlashSums flash = loader.file(f, address, 0, Mode::Verify);
        const std::string text = verdict_text(Mode::Verify, f.checksum, f.crc, flash);
        s.con.puts(text);
        report(s, text);
        if (!verdict_matches(f.checksum, f.crc, flash)) same = false;
    }
    return same;
}

// The run's stages, each a member function; run() lists them in order.
class StagedRun {
public:
    explicit StagedRun(DownloadRun& s) : s_(s), loader_(s) {}

    void run() {
        using Step = void (StagedRun::*)();
        static constexpr std::pair<Stage, Step> kStages[] = {
            {Stage::FindLoader, &StagedRun::find_loader_file},
            {Stage::PrepareChecks, &StagedRun::prepare_check_files},
            {Stage::OpenPort, &StagedRun::open_line},
            {Stage::Announce, &StagedRun::announce},
            {Stage::ImageHeaders, &StagedRun::image_headers},
            {Stage::Probe, &StagedRun::probe},
            {Stage::BootRom, &StagedRun::boot_rom},
            {Stage::LoaderUpload, &StagedRun::loader_upload},
            {Stage::SpeedChange, &StagedRun::speed},
            {Stage::Greeting, &StagedRun::greeting},
            {Stage::Checks, &StagedRun::checks},
            {Stage::Files, &StagedRun::files},
            {Stage::Terminate, &StagedRun::terminate},
        };
        for (const auto& [stage, step] : kStages) {
            s_.stage = stage;
            (this->*step)();
        }
        s_.stage = Stage::Done;
    }

private:
    void find_loader_file() {
        if (!find_loader(s_)) throw Stop{};
    }

    // Before the port is opened: a check that cannot be made stops the run
    // with the phone untouched.
    void prepare_check_files() { checks_ = prepare_checks(s_); }

    void open_line() {
        const Options& o = s_.opt;
        s_.con.print("\nEntering Serial Mode\n");
        s_.con.print("\nOpening COM%d\n", o.port_index + 1);
        s_.line.attach(open_port(o.port_index, 38400, 'N', 8, 1));
        s_.line.set_paced(o.link == LinkMode::Dongle);
        if (s_.line.port()->status < 0) {
            s_.con.print("Failed to open the port. Status = %d\n", s_.line.port()->status);
            s_.con.print("Tip: Check to see if the serial port is still used by another program.");
            throw Stop{};
        }
        if (!set_port_speed(s_, 38400)) throw Stop{};
        s_.con.print(o.link == LinkMode::Wire ? "\nEntring WIRE Mode\n" : "\nEntring IR Mode using dongle\n");
    }

    // A dongle, and the qd5 target unless told not to, wait for the boot
    // ROM's ENQ; the others find the phone by its answer to "AT".
    void announce() {
        const Options& o = s_.opt;
        if (o.link == LinkMode::Dongle || (o.target == Target::Qd5 && !o.skip_enq)) enq_handshake(s_);
    }

    void image_headers() {
        if (s_.opt.mode() == Mode::ImageInfo) read_image_headers(s_);
    }

    void probe() { boot_rom_ = detect_boot_rom(s_) == Probe::BootRom; }

    // A phone fresh from power-on is in its boot ROM; a loader already
    // running goes on from the speed change.
    void boot_rom() {
        if (boot_rom_) boot_rom_sequence(s_);
    }

    void loader_upload() {
        if (!boot_rom_) return;
        set_port_speed(s_, 115200);
        upload_loader(s_);
        s_.con.puts("\n" + rule('~') + "First stage load complete (RAM)\n" + rule('~'));
        pause_ms(s_, 500);
    }

    void speed() {
        s_.line.drain();
        if (s_.opt.speed != 115200) loader_.speed_change();
    }

    void greeting() { loader_.greeting(); }

    void checks() {
        if (run_checks(s_, loader_, checks_)) return;
        const char* text = "\nThe flash differs from the files checked: nothing was written.\n";
        s_.con.print("%s", text);
        report(s_, text);
        loader_.terminate();
        throw NotWritten{};
    }

    // Each file of the command line through the loader: written, verified
    // or measured, with its verdict.
    void files() {
        const Options& o = s_.opt;
        for (std::size_t i = 0; i < o.files.size(); ++i) {
            std::uint32_t image_size = 0;
            if (o.mode() == Mode::ImageInfo) {
                s_.data = DataFile{};
                s_.data.name = o.files[i].name;
                image_size = i < s_.image_sizes.size() ? s_.image_sizes[i] : 0;
            } else {
                prepare_file(s_, i);
            }
            report(s_, report_heading("File", i, s_.data.name, o.files[i].address));
            const FlashSums flash = loader_.file(s_.data, o.files[i].address, image_size, o.mode());
            verdict(s_, o.mode(), s_.data, flash);
            s_.data.file.close();
        }
    }

    void terminate() { loader_.terminate(); }

    DownloadRun& s_;
    LoaderExchange loader_;
    std::vector<DataFile> checks_;
    bool boot_rom_ = false;
};

}  // namespace

void run_stages(DownloadRun& s) { StagedRun(s).run(); }

}  // namespace dl
