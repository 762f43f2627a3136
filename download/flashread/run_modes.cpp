#include "flashread/run_modes.hpp"

#include <cstdio>

#include "core/services.hpp"
#include "flashread/output_files.hpp"

namespace dl {

namespace {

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

}  // namespace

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

int run_backup(const FlashreadOptions& o, Console& con, BootRomReader& reader) {
    const std::uint32_t start = tick_ms();
    const stock::FirmwareProfile* fw = choose_firmware(o, con, reader);
    if (!fw) return 1;
    const std::vector<BackupFile> files = backup_files(*fw, o.blocks);
    std::vector<const BackupFile*> to_read;
    std::uint64_t total = 0;
    for (const BackupFile& f : files) {
        if (!o.overwrite && file_exists(f.name)) {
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

}  // namespace dl
