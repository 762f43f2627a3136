#include "flashread/flashread_run.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "flashread/boot_rom_reader.hpp"
#include "core/services.hpp"
#include "core/serial_port.hpp"

namespace dl {

namespace {

constexpr const char* kPartSuffix = ".part";

bool equal_letters(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

// Hexadecimal with an optional "0x": 1 to 8 digits.
bool parse_hex(const std::string& text, std::uint32_t& value) {
    std::size_t i = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) i = 2;
    if (text.size() == i || text.size() - i > 8) return false;
    std::uint32_t v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    value = v;
    return true;
}

const stock::FirmwareProfile* firmware_named(const std::string& name) {
    for (const auto& fw : stock::kProfiles) {
        std::string lower(fw.version);
        for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        // The full version text, or its last two characters ("B2").
        if (equal_letters(name, lower.c_str()) || equal_letters(name, lower.c_str() + 7)) return &fw;
    }
    return nullptr;
}

std::string hex7(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%07lX", static_cast<unsigned long>(v));
    return text;
}

// Percent, bytes/s and time left on one line that rewrites itself, at most a
// few times a second.
class ProgressLine {
public:
    ProgressLine(Console& con, std::uint64_t total) : con_(con), total_(total), start_(tick_ms()) {}
    void update(std::uint64_t done) {
        done_ = done;
        const std::uint32_t now = tick_ms();
        if (shown_ && now - last_ < 250 && done < total_) return;
        last_ = now;
        shown_ = true;
        con_.puts("\r" + progress_text(done, total_, now - start_));
    }
    void finish() {
        if (shown_) con_.puts("\r" + progress_text(done_, total_, tick_ms() - start_) + "\n");
        shown_ = false;
    }

private:
    Console& con_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    std::uint32_t start_;
    std::uint32_t last_ = 0;
    bool shown_ = false;
};

// A run's reads: through the reader, with one progress line over all spans.
class Reading {
public:
    Reading(BootRomReader& reader, Console& con, std::uint64_t total)
        : reader_(reader), progress_(con, total) {}
    void read(std::uint32_t address, std::uint32_t size, std::uint8_t* out) {
        const std::uint64_t before = done_;
        reader_.read_range(address, size, out, [&](std::uint32_t n) { progress_.update(before + n); });
        done_ = before + size;
    }
    void finish() { progress_.finish(); }

private:
    BootRomReader& reader_;
    ProgressLine progress_;
    std::uint64_t done_ = 0;
};

struct Output {
    std::string path;
    std::vector<std::uint8_t> data;
};

bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Refuses outputs that would replace a file, unless /o.
bool check_free(Console& con, const std::vector<std::string>& paths, bool overwrite) {
    if (overwrite) return true;
    for (const std::string& p : paths) {
        if (exists(p)) {
            con.print("\n%s exists already; it may be a backup you need. Move it away, or give /o to replace it. "
                      "Nothing was written.\n",
                      p.c_str());
            return false;
        }
    }
    return true;
}

// Writes every output under a temporary name first; only when all are
// complete do they take their final names.
bool write_outputs(Console& con, const std::vector<Output>& outputs, bool overwrite) {
    std::vector<std::string> written;
    auto give_up = [&] {
        for (const std::string& p : written) std::remove(p.c_str());
        return false;
    };
    for (const Output& o : outputs) {
        const std::string part = o.path + kPartSuffix;
        std::FILE* f = std::fopen(part.c_str(), "wb");
        if (!f) {
            con.print("\nCannot write %s: %s. Nothing was written.\n", part.c_str(), std::strerror(errno));
            return give_up();
        }
        written.push_back(part);
        const bool wrote = std::fwrite(o.data.data(), 1, o.data.size(), f) == o.data.size();
        const int err = errno;
        const bool closed = std::fclose(f) == 0;
        if (!wrote || !closed) {
            con.print("\nCannot write %s: %s. Nothing was written.\n", part.c_str(),
                      std::strerror(wrote ? errno : err));
            return give_up();
        }
    }
    // A file of that name may have appeared while the phone was read.
    for (const Output& o : outputs) {
        if (!overwrite && exists(o.path)) {
            con.print("\n%s appeared while the phone was read. What was read is kept as:\n", o.path.c_str());
            for (const Output& k : outputs) con.print("  %s%s\n", k.path.c_str(), kPartSuffix);
            return false;
        }
    }
    for (const Output& o : outputs) {
        std::error_code ec;
        std::filesystem::rename(o.path + kPartSuffix, o.path, ec);
        if (ec) {
            con.print("\nCannot name the file %s: %s. What was read is kept as %s%s.\n", o.path.c_str(),
                      ec.message().c_str(), o.path.c_str(), kPartSuffix);
            return false;
        }
    }
    return true;
}

int idle_or_interrupt(SerialPort* port) {
    if (services().interrupt_requested()) return kErrInterrupted;
    return services().idle(port);
}

void print_figures(Console& con, const BootRomReader& reader, std::uint64_t bytes, std::uint32_t elapsed_ms) {
    const ReadStats& st = reader.stats();
    const double line_s = static_cast<double>(st.bytes_sent + st.bytes_received) * 10.0 / kBootRomRate;
    con.print("Read %llu bytes (%llu words) in %.1f s; their exchange takes %.1f s on the line at %ld bit/s.\n",
              static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(st.words),
              elapsed_ms / 1000.0, line_s, kBootRomRate);
    if (st.asked_again)
        con.print("%llu time(s) a reply was not a value and the word was asked for again.\n",
                  static_cast<unsigned long long>(st.asked_again));
}

std::uint64_t total_of(const std::vector<FlashSpan>& spans) {
    std::uint64_t total = 0;
    for (const FlashSpan& s : spans) total += s.size;
    return total;
}

std::string read_text(BootRomReader& reader, std::uint32_t address, std::size_t length) {
    std::string text(length, '\0');
    reader.read_range(address, static_cast<std::uint32_t>(length), reinterpret_cast<std::uint8_t*>(text.data()));
    return text;
}

// The firmware from the phone's version text, or as /fw: names it; nullptr
// (said why) when neither tells or they contradict each other.
const stock::FirmwareProfile* choose_firmware(const FlashreadOptions& o, Console& con, BootRomReader& reader) {
    const stock::FirmwareProfile* fw =
        stock::recogniseFirmware([&](std::uint32_t a, std::size_t n) { return read_text(reader, a, n); });
    if (fw && o.firmware && fw != o.firmware) {
        con.print("\nThe phone's version text says %s, but /fw: names %s. Nothing was written.\n", fw->version,
                  o.firmware->version);
        return nullptr;
    }
    if (fw) {
        con.print("Firmware %s (from its version text).\n", fw->version);
    } else if (o.firmware) {
        fw = o.firmware;
        con.print("Firmware %s (as /fw: names it; the version text does not tell).\n", fw->version);
    } else {
        con.print("\nThe firmware cannot be recognised from its version text. If you know it, name it: "
                  "/fw:C100XEDA2, /fw:C100XEDB2 or /fw:C100XEDD1. Nothing was written.\n");
    }
    return fw;
}

int run_sectors(const FlashreadOptions& o, Console& con, BootRomReader& reader) {
    const std::uint32_t start = tick_ms();
    const stock::FirmwareProfile* fw = choose_firmware(o, con, reader);
    if (!fw) return 1;
    const std::vector<std::string> names = {fw->slotTableFile, fw->nameTableFile};
    if (!check_free(con, names, o.overwrite)) return 1;

    std::vector<Output> outputs = {{fw->slotTableFile, std::vector<std::uint8_t>(stock::kSectorImageSize)},
                                   {fw->nameTableFile, std::vector<std::uint8_t>(stock::kSectorImageSize)}};
    con.print("Reading the slot table sector at %s and the name table sector at %s (%u bytes each).\n",
              hex7(stock::kSlotTableSector).c_str(), hex7(stock::kNameTableSector).c_str(),
              static_cast<unsigned>(stock::kSectorImageSize));
    Reading reading(reader, con, 2ull * stock::kSectorImageSize);
    reading.read(stock::kSlotTableSector, stock::kSectorImageSize, outputs[0].data.data());
    reading.read(stock::kNameTableSector, stock::kSectorImageSize, outputs[1].data.data());
    reading.finish();
    print_figures(con, reader, 2ull * stock::kSectorImageSize, tick_ms() - start);
    std::string why;
    if (!stock::tablesInPlace(*fw, outputs[0].data.data(), outputs[0].data.size(), outputs[1].data.data(),
                              outputs[1].data.size(), why)) {
        con.print("\nThese sectors do not hold %s's tables where that firmware keeps them: %s.%s Nothing was "
                  "written.\n",
                  fw->version, why.c_str(), o.firmware ? " Is /fw: right?" : "");
        return 1;
    }
    if (!write_outputs(con, outputs, o.overwrite)) return 1;
    con.print("\nWrote %s (slot table sector) and %s (name table sector) into the current folder.\n"
              "Put them beside melodies.exe, and keep a copy of both somewhere safe: flashing them\n"
              "back restores the phone's two table sectors. Flash! also writes the melody image\n"
              "into the melody area, and the patch writes 0x1140000: \"flashread backup\" saves\n"
              "those too.\n",
              fw->slotTableFile, fw->nameTableFile);
    return 0;
}

// Reads a backup's missing files and writes each as soon as it is read (two
// table sectors read in one run are checked together before either is
// kept); `done` collects the names written. False when the run stopped.
bool read_backup_files(const FlashreadOptions& o, const stock::FirmwareProfile& fw, Console& con,
                       BootRomReader& reader, const std::vector<const BackupFile*>& to_read, std::uint64_t total,
                       std::vector<std::string>& done) {
    Reading reading(reader, con, total);
    auto is_table = [](const BackupFile* f) {
        return f->address == stock::kSlotTableSector || f->address == stock::kNameTableSector;
    };
    const bool pair = to_read.size() >= 2 && is_table(to_read[0]) && is_table(to_read[1]);
    std::vector<Output> batch;
    for (std::size_t i = 0; i < to_read.size(); ++i) {
        const BackupFile* f = to_read[i];
        batch.push_back({f->name, std::vector<std::uint8_t>(f->size)});
        reading.read(f->address, f->size, batch.back().data.data());
        if (pair && i == 0) continue;
        std::string why;
        if (pair && i == 1 && !stock::tablesInPlace(fw, batch[0].data.data(), batch[0].data.size(), batch[1].data.data(),
                                                    batch[1].data.size(), why)) {
            reading.finish();
            con.print("\nThese sectors do not hold %s's tables where that firmware keeps them: %s.%s Nothing "
                      "was written.\n",
                      fw.version, why.c_str(), o.firmware ? " Is /fw: right?" : "");
            return false;
        }
        if (!write_outputs(con, batch, o.overwrite)) return false;
        for (const Output& out : batch) done.push_back(out.path);
        batch.clear();
    }
    reading.finish();
    return true;
}

// The backup's closing: its files, exactly what they restore, and the
// download command lines that write them back.
void print_backup_end(const FlashreadOptions& o, const stock::FirmwareProfile& fw, Console& con,
                      const std::vector<BackupFile>& files) {
    con.print("\nThe backup in the current folder:\n");
    for (const BackupFile& f : files)
        con.print("  %-18s %-20s at %s\n", f.name.c_str(), f.what, hex7(f.address).c_str());
    con.print("Written back at their addresses, these files restore everything in the phone that Flash!\n"
              "changes for a melody image of up to %d block(s) (%d KB), and what the large-melody patch\n"
              "changes. The melody manager tells the blocks of its next image: Tools > Backup command.\n"
              "To write them back with the download tool and the genuine flash loader:\n",
              o.blocks, o.blocks * 64);
    for (const std::string& c : restore_commands(files, o.port_index + 1)) con.print("  %s\n", c.c_str());
    con.print("Keep a copy of all of them somewhere safe. %s and %s also go beside melodies.exe.\n",
              fw.slotTableFile, fw.nameTableFile);
}

// Reads what Flash! and the patch can change, file by file; each file is
// written as soon as it is read, so an interruption keeps every file that
// was complete, and a second run reads only what is missing.
int run_backup(const FlashreadOptions& o, Console& con, BootRomReader& reader) {
    const std::uint32_t start = tick_ms();
    const stock::FirmwareProfile* fw = choose_firmware(o, con, reader);
    if (!fw) return 1;
    const std::vector<BackupFile> files = backup_files(*fw, o.blocks);
    std::vector<const BackupFile*> to_read;
    std::uint64_t total = 0;
    for (const BackupFile& f : files) {
        if (!o.overwrite && exists(f.name)) {
            con.print("%s exists already: kept as it is, not read again (/o reads it anew).\n", f.name.c_str());
            continue;
        }
        to_read.push_back(&f);
        total += f.size;
    }
    const std::uint32_t lowest =
        stock::kFlashBase + stock::kMelodyAreaTop - static_cast<std::uint32_t>(o.blocks) * stock::kMelodyBlock;
    con.print("Backing up the two table sectors, %d melody area block(s) (%s to 0x17FFFFF) and the patch "
              "sector at %s.\n",
              o.blocks, hex7(lowest).c_str(), hex7(stock::kPatchAddress).c_str());
    if (total)
        con.print("%llu bytes to read in %llu files: %s.\n", static_cast<unsigned long long>(total),
                  static_cast<unsigned long long>(to_read.size()), reading_time_text(total).c_str());
    else
        con.print("Nothing to read: every file of the backup is there.\n");

    std::vector<std::string> done;
    bool complete = false;
    try {
        complete = read_backup_files(o, *fw, con, reader, to_read, total, done);
    } catch (const ReadFailure& f) {
        con.print("\n%s\n", f.message.c_str());
        if (done.empty()) con.print("Nothing was written.\n");
    }
    if (!complete) {
        if (!done.empty()) {
            con.print("The files read completely are kept:");
            for (const std::string& n : done) con.print(" %s", n.c_str());
            con.print(".\nRun the same command again to read the rest: files that exist are kept.\n");
        }
        return 1;
    }
    if (total) print_figures(con, reader, total, tick_ms() - start);
    print_backup_end(o, *fw, con, files);
    return 0;
}

int run_dump(const FlashreadOptions& o, Console& con, BootRomReader& reader) {
    if (!check_free(con, {o.file}, o.overwrite)) return 1;
    std::vector<std::uint8_t> image(stock::kFlashSize, 0xFF);
    auto into = [&](std::uint32_t address) { return image.data() + (address - stock::kFlashBase); };
    // The version texts first: they tell which melody region to read.
    const std::uint32_t start = tick_ms();
    std::uint64_t done = 0;
    for (const FlashSpan& s : version_spans()) {
        reader.read_range(s.address, s.size, into(s.address));
        done += s.size;
    }
    const stock::FirmwareProfile* fw = stock::recogniseFirmware([&](std::uint32_t a, std::size_t n) {
        return std::string(reinterpret_cast<const char*>(into(a)), n);
    });
    if (!fw) {
        con.print("\nThe firmware cannot be recognised from its version text. The melody manager extracts "
                  "stock melodies from dumps of C100XEDB2 and C100XEDD1 only. Nothing was written.\n");
        return 1;
    }
    con.print("Firmware %s (from its version text).\n", fw->version);
    const std::vector<FlashSpan> spans = dump_spans(*fw);
    const std::uint64_t total = total_of(spans);
    con.print("Reading %llu bytes: the stock melodies and both table sectors.\n",
              static_cast<unsigned long long>(total - done));
    Reading reading(reader, con, total - done);
    for (std::size_t i = version_spans().size(); i < spans.size(); ++i)
        reading.read(spans[i].address, spans[i].size, into(spans[i].address));
    reading.finish();
    print_figures(con, reader, total, tick_ms() - start);
    if (!write_outputs(con, {{o.file, std::move(image)}}, o.overwrite)) return 1;
    con.print("\nWrote the dump %s (16 MiB; what was not read is 0xFF).\n", o.file.c_str());
    return 0;
}

int run_range(const FlashreadOptions& o, Console& con, BootRomReader& reader) {
    if (!check_free(con, {o.file}, o.overwrite)) return 1;
    Output out{o.file, std::vector<std::uint8_t>(o.size)};
    con.print("Reading %lu bytes at %s.\n", static_cast<unsigned long>(o.size), hex7(o.address).c_str());
    const std::uint32_t start = tick_ms();
    Reading reading(reader, con, o.size);
    reading.read(o.address, o.size, out.data.data());
    reading.finish();
    print_figures(con, reader, o.size, tick_ms() - start);
    if (!write_outputs(con, {out}, o.overwrite)) return 1;
    con.print("\nWrote %s.\n", o.file.c_str());
    return 0;
}

}  // namespace

bool parse_flashread_command_line(const std::vector<std::string>& args, FlashreadOptions& o, std::string& error) {
    o = FlashreadOptions{};
    std::vector<std::string> words;
    bool have_fw = false;
    bool have_blocks = false;
    for (const std::string& a : args) {
        if (a.empty()) {
            error = "An empty argument.";
            return false;
        }
        if (a[0] != '/') {
            words.push_back(a);
            continue;
        }
        const std::string rest = a.substr(1);
        if (rest == "?" || equal_letters(rest, "help")) {
            o.help = true;
        } else if (!rest.empty() && rest[0] >= '1' && rest[0] <= '9') {
            int port = 0;
            for (char c : rest) {
                if (c < '0' || c > '9' || port > 255) {
                    error = "Unknown option " + a + ".";
                    return false;
                }
                port = port * 10 + (c - '0');
            }
            o.port_index = port - 1;
        } else if (equal_letters(rest, "o")) {
            o.overwrite = true;
        } else if (rest.size() > 7 && equal_letters(rest.substr(0, 7), "blocks:")) {
            const std::string n = rest.substr(7);
            int blocks = 0;
            for (char c : n) {
                if (c < '0' || c > '9' || blocks > kMaxMelodyBlocks) {
                    blocks = 0;
                    break;
                }
                blocks = blocks * 10 + (c - '0');
            }
            if (blocks < 1 || blocks > kMaxMelodyBlocks) {
                error = "/blocks: takes a number from 1 to " + std::to_string(kMaxMelodyBlocks) +
                        ": the 64 KB blocks of the melody image.";
                return false;
            }
            o.blocks = blocks;
            have_blocks = true;
        } else if (rest.size() > 3 && equal_letters(rest.substr(0, 3), "fw:")) {
            o.firmware = firmware_named(rest.substr(3));
            if (!o.firmware) {
                error = "Unknown firmware " + rest.substr(3) + ": C100XEDA2, C100XEDB2 or C100XEDD1.";
                return false;
            }
            have_fw = true;
        } else {
            error = "Unknown option " + a + ".";
            return false;
        }
    }
    if (o.help) return true;
    if (words.empty()) {
        error = "Say what to read: sectors, backup, dump or read.";
        return false;
    }
    const std::string& command = words[0];
    std::size_t wanted = 0;
    if (equal_letters(command, "sectors")) {
        o.command = ReadCommand::Sectors;
        wanted = 1;
    } else if (equal_letters(command, "backup")) {
        o.command = ReadCommand::Backup;
        wanted = 1;
    } else if (equal_letters(command, "dump")) {
        o.command = ReadCommand::Dump;
        wanted = 2;
        if (words.size() < 2) {
            error = "dump needs the name of the dump file.";
            return false;
        }
        o.file = words[1];
    } else if (equal_letters(command, "read")) {
        o.command = ReadCommand::Range;
        wanted = 3;
        if (words.size() < 3) {
            error = "read needs ADDRESS:SIZE and the name of the file.";
            return false;
        }
        const std::string& range = words[1];
        const std::size_t colon = range.find(':');
        std::uint32_t address = 0;
        std::uint32_t size = 0;
        if (colon == std::string::npos || !parse_hex(range.substr(0, colon), address) ||
            !parse_hex(range.substr(colon + 1), size)) {
            error = "The range " + range + " is not ADDRESS:SIZE in hexadecimal (0x16D0000:0x10000).";
            return false;
        }
        if (size == 0 || address < kFlashStart || address >= kFlashEnd ||
            static_cast<std::uint64_t>(address) + size > kFlashEnd) {
            error = "The range " + range + " does not lie in the flash (0x1000000 to 0x1FFFFFF).";
            return false;
        }
        o.address = address;
        o.size = size;
        o.file = words[2];
    } else {
        error = "Unknown command " + command + ": sectors, backup, dump or read.";
        return false;
    }
    if (words.size() > wanted) {
        error = "Too many arguments: " + words[wanted] + ".";
        return false;
    }
    if (have_fw && o.command != ReadCommand::Sectors && o.command != ReadCommand::Backup) {
        error = "/fw: goes with the sectors and backup commands only.";
        return false;
    }
    if (have_blocks && o.command != ReadCommand::Backup) {
        error = "/blocks: goes with the backup command only.";
        return false;
    }
    return true;
}

std::string flashread_usage() {
    return "\n"
           "USAGE: flashread sectors [/N] [/fw:VERSION] [/o]\n"
           "       flashread backup [/blocks:B] [/N] [/fw:VERSION] [/o]\n"
           "       flashread dump FILE [/N] [/o]\n"
           "       flashread read ADDRESS:SIZE FILE [/N] [/o]\n"
           "\n"
           "  sectors        backs up the phone's slot table sector (0x16D0000) and name\n"
           "                 table sector (0x13F0000) as mtdX.bin and ntdX.bin in the\n"
           "                 current folder (X: a, b or d, the firmware): the two files the\n"
           "                 melody manager needs beside it. Keep a copy: written back,\n"
           "                 they restore the two table sectors.\n"
           "  backup         backs up everything Flash! and the large-melody patch change:\n"
           "                 mtdX.bin and ntdX.bin as sectors does, the top B blocks of\n"
           "                 the melody area (flash-17F0000.bin downwards) and the patch\n"
           "                 sector (flash-1140000.bin); files that exist are kept, so a\n"
           "                 second run reads only what is missing. It ends with the\n"
           "                 download command lines that write them back.\n"
           "  /blocks:B      backup: the 64 KB blocks the melody image takes, 1 to 18\n"
           "                 (default 1; the melody manager's Tools > Backup command\n"
           "                 gives B); about 2.5 minutes a block\n"
           "  dump FILE      writes a 16 MiB dump for the melody manager's extraction of\n"
           "                 the stock melodies: the version text, the stock melodies and\n"
           "                 both table sectors; the rest is 0xFF\n"
           "  read A:S FILE  writes the S bytes at address A (hexadecimal, within 0x1000000\n"
           "                 to 0x1FFFFFF) into FILE\n"
           "  /N             the COM port N: /1 is COM1, /12 is COM12 (default /2, COM2);\n"
           "                 on Linux port N is the device that DOWNLOAD_COM<N> names,\n"
           "                 else /dev/ttyUSB<N-1>\n"
           "  /fw:VERSION    the firmware where its version text does not tell it:\n"
           "                 C100XEDA2, C100XEDB2 or C100XEDD1\n"
           "  /o             replace files that exist already\n"
           "\n"
           "The phone is read through its boot ROM at 38400 bit/s: connect it switched off,\n"
           "start flashread, then switch the phone on. Nothing is written into the phone.\n"
           "With the environment variable SERIAL_TRACE=1 the serial traffic is recorded\n"
           "into a trace file in the current folder (named at the end).\n"
           "\n"
           "EXAMPLES:\n"
           "  flashread sectors /1\n"
           "  flashread sectors /1 /fw:C100XEDA2\n"
           "  flashread backup /1 /blocks:2\n"
           "  flashread dump phone.bin /1\n"
           "  flashread read 0x16D0000:0x10000 slot-sector.bin /1\n";
}

std::vector<BackupFile> backup_files(const stock::FirmwareProfile& fw, int blocks) {
    std::vector<BackupFile> files = {
        {fw.slotTableFile, stock::kSlotTableSector, stock::kSectorImageSize, "slot table sector"},
        {fw.nameTableFile, stock::kNameTableSector, stock::kSectorImageSize, "name table sector"},
    };
    auto flash_file = [](std::uint32_t address) {
        char name[32];
        std::snprintf(name, sizeof name, "flash-%07lX.bin", static_cast<unsigned long>(address));
        return std::string(name);
    };
    // From the top down: every melody image takes the top block.
    for (int b = 1; b <= blocks; ++b) {
        const std::uint32_t address =
            stock::kFlashBase + stock::kMelodyAreaTop - static_cast<std::uint32_t>(b) * stock::kMelodyBlock;
        files.push_back({flash_file(address), address, stock::kMelodyBlock, "melody area block"});
    }
    files.push_back({flash_file(stock::kPatchAddress), stock::kPatchAddress, stock::kMelodyBlock, "patch sector"});
    return files;
}

std::vector<std::string> restore_commands(const std::vector<BackupFile>& files, int port_number) {
    constexpr std::size_t kFilesPerRun = 10;
    std::vector<std::string> commands;
    for (std::size_t i = 0; i < files.size(); i += kFilesPerRun) {
        std::string c = "download";
        for (std::size_t k = i; k < files.size() && k < i + kFilesPerRun; ++k)
            c += " " + files[k].name + ":" + hex7(files[k].address);
        c += " /c:0 /f:1000k_cs0.s37 /l /" + std::to_string(port_number);
        commands.push_back(c);
    }
    return commands;
}

std::string reading_time_text(std::uint64_t bytes) {
    const std::uint64_t words = (bytes + 3) / 4;
    const std::uint64_t seconds = (words * kWordMicros + 999999) / 1000000;
    if (seconds < 60) return "under a minute";
    return "about " + std::to_string((seconds + 30) / 60) + " minutes";
}

std::vector<FlashSpan> version_spans() {
    std::vector<FlashSpan> spans;
    for (const auto& fw : stock::kProfiles) {
        if (fw.versionDumpOffset == 0) continue;
        spans.push_back({stock::kFlashBase + fw.versionDumpOffset, static_cast<std::uint32_t>(stock::kVersionTextLength)});
    }
    return spans;
}

std::vector<FlashSpan> dump_spans(const stock::FirmwareProfile& fw) {
    std::vector<FlashSpan> spans = version_spans();
    spans.push_back({fw.regionStart, stock::kStockRegionLength});
    spans.push_back({stock::kSlotTableSector, stock::kSectorImageSize});
    spans.push_back({stock::kNameTableSector, stock::kSectorImageSize});
    return spans;
}

std::string progress_text(std::uint64_t done, std::uint64_t total, std::uint32_t elapsed_ms) {
    const unsigned percent = total ? static_cast<unsigned>(done * 100 / total) : 100;
    char text[96];
    if (elapsed_ms < 500 || done == 0) {
        std::snprintf(text, sizeof text, "%4u%%", percent);
    } else {
        const std::uint64_t rate = done * 1000 / elapsed_ms;
        const std::uint64_t left = rate ? (total - done + rate - 1) / rate : 0;
        std::snprintf(text, sizeof text, "%4u%%  %6llu bytes/s  %llu:%02llu left", percent,
                      static_cast<unsigned long long>(rate), static_cast<unsigned long long>(left / 60),
                      static_cast<unsigned long long>(left % 60));
    }
    std::string line = text;
    line.resize(40, ' ');  // covers a longer line shown before
    return line;
}

int run_flashread(const std::vector<std::string>& args, Console& con) {
    con.print("flashread: reads the phone's flash through its boot ROM; it writes nothing into the phone.\n");
    FlashreadOptions o;
    std::string error;
    if (!parse_flashread_command_line(args, o, error)) {
        con.print("\n%s\n", error.c_str());
        con.puts(flashread_usage());
        return 1;
    }
    if (o.help) {
        con.puts(flashread_usage());
        return 0;
    }
    // Outputs whose names are known now are checked before the phone is.
    if (o.command == ReadCommand::Sectors && o.firmware &&
        !check_free(con, {o.firmware->slotTableFile, o.firmware->nameTableFile}, o.overwrite))
        return 1;
    if ((o.command == ReadCommand::Dump || o.command == ReadCommand::Range) && !check_free(con, {o.file}, o.overwrite))
        return 1;

    services().catch_interrupt();
    set_idle_hook(idle_or_interrupt);
    con.print("Opening COM%d\n", o.port_index + 1);
    SerialPort* port = open_port(o.port_index, kBootRomRate, 'N', 8, 1);
    if (port->status < 0) {
        con.print("\nCannot open COM%d (status %d): is it there, and not in use by another program?\n",
                  o.port_index + 1, port->status);
        port->ops.close_port(port);
        set_idle_hook(nullptr);
        return 1;
    }
    int code = 1;
    try {
        BootRomReader reader(port, con);
        reader.stop_requested = services().interrupt_requested;
        reader.wait_for_phone();
        switch (o.command) {
        case ReadCommand::Sectors: code = run_sectors(o, con, reader); break;
        case ReadCommand::Backup: code = run_backup(o, con, reader); break;
        case ReadCommand::Dump: code = run_dump(o, con, reader); break;
        case ReadCommand::Range: code = run_range(o, con, reader); break;
        }
    } catch (const ReadFailure& f) {
        con.print("\n%s Nothing was written.\n", f.message.c_str());
        code = 1;
    }
    port->ops.close_port(port);
    set_idle_hook(nullptr);
    con.print("Switch the phone off now: it stays in its boot ROM until you do.\n");
    return code;
}

}  // namespace dl
