/*
 * Carries out flashread backup in three calls made in order, all sharing one BackupState.
 * prepare_backup checks a folder given on the command line before the phone is reached. run_backup
 * reads the missing files through the boot ROM reader, and the manifest is rewritten after every
 * file written so that an interrupted run can resume. finish_backup runs after that port is
 * closed: the flash loader checks the kept files, and the manifest is stamped finished.
 * report_verdicts turns the download tool's report into per-file match results for that check.
 */
#include "flashread/backup_run.hpp"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "flashread/loader_run.hpp"
#include "flashread/output_files.hpp"
#include "flashread/run_modes.hpp"

namespace dl {

namespace {

// The two table sectors are recognised by address alone; read_files pairs them only when they are
// the first two reads.
bool is_table(const BackupFile* f) {
    return f->address == stock::kSlotTableSector || f->address == stock::kNameTableSector;
}

// A file read and written into the folder goes into the manifest at once, so
// an interrupted backup knows what it has.
bool record(Console& con, BackupState& st, const Output& out, std::uint32_t address) {
    // The manifest holds the bare file name, not the folder path that Output carries.
    const std::string name = std::filesystem::path(out.path).filename().string();
    st.manifest.put(measured(name, address, out.data));
    std::string why;
    if (write_manifest(st.folder, st.manifest, why)) return true;
    con.print("\nThe backup's manifest could not be written: %s.\n", why.c_str());
    return false;
}

// Reads the files and writes each into the folder as soon as it is read (two
// table sectors read in one run are checked together before either is
// kept). False when the run stopped.
bool read_files(const FlashreadOptions& o, const stock::FirmwareProfile& fw, Console& con, BootRomReader& reader,
                BackupState& st, const std::vector<const BackupFile*>& to_read, std::uint64_t total) {
    Reading reading(reader, con, total);
    // When both tables are due, the first is held in batch until the second is read; every other
    // file is written on its own right after its read.
    const bool pair = to_read.size() >= 2 && is_table(to_read[0]) && is_table(to_read[1]);
    std::vector<Output> batch;
    std::vector<std::uint32_t> addresses;
    for (std::size_t i = 0; i < to_read.size(); ++i) {
        const BackupFile* f = to_read[i];
        batch.push_back({path_in(st.folder, f->name), std::vector<std::uint8_t>(f->size)});
        addresses.push_back(f->address);
        // reading.read may throw ReadFailure; run_backup catches it, and the files already
        // recorded stay in the folder and in the manifest.
        reading.read(f->address, f->size, batch.back().data.data());
        if (pair && i == 0) continue;
        std::string why;
        // A failed table check writes neither sector, so this run never keeps one table without
        // the other.
        if (pair && i == 1 && !stock::tablesInPlace(fw, batch[0].data.data(), batch[0].data.size(), batch[1].data.data(),
                                                    batch[1].data.size(), why)) {
            reading.finish();
            con.print("\nThese sectors do not hold %s's tables where that firmware keeps them: %s.%s Nothing "
                      "more was written.\n",
                      fw.version, why.c_str(), o.firmware ? " Is /fw: right?" : "");
            return false;
        }
        // The folder is this backup's own: a file of an earlier, broken-off
        // read of it is replaced.
        if (!write_outputs(con, batch, true)) return false;
        // Recording follows the write, so a file enters the manifest only once write_outputs has
        // put it in the folder.
        for (std::size_t k = 0; k < batch.size(); ++k)
            if (!record(con, st, batch[k], addresses[k])) return false;
        batch.clear();
        addresses.clear();
    }
    reading.finish();
    return true;
}

// A new backup's folder and manifest, once the firmware is known.
bool open_new_folder(const FlashreadOptions& o, Console& con, const stock::FirmwareProfile& fw, BackupState& st) {
    // With no folder given, a new name is made in the current folder from the firmware version and
    // the time.
    if (st.folder.empty()) st.folder = new_backup_folder(".", fw.version);
    std::error_code ec;
    // create_directories also succeeds for a folder that already exists, as when an empty folder
    // was given.
    std::filesystem::create_directories(st.folder, ec);
    if (ec) {
        con.print("\nCannot make the folder %s: %s. Nothing was written.\n", st.folder.c_str(), ec.message().c_str());
        return false;
    }
    st.manifest.firmware = fw.version;
    st.manifest.port_number = o.port_index + 1;
    st.manifest.blocks = o.blocks;
    st.manifest.started = local_time_text();
    std::string why;
    // The manifest is written with no files before any reading, so a run stopped at the first read
    // still leaves a folder prepare_backup can resume.
    if (!write_manifest(st.folder, st.manifest, why)) {
        con.print("\nThe backup's manifest could not be written: %s. Nothing was read.\n", why.c_str());
        return false;
    }
    return true;
}

// Which files to read now; the kept ones go to st.to_check (when the loader
// is there to check them) or are read again.
std::vector<const BackupFile*> plan_reads(const FlashreadOptions& o, Console& con, BackupState& st) {
    std::vector<const BackupFile*> to_read;
    const bool loader = file_exists(o.loader);
    for (const BackupFile& f : st.files) {
        const ManifestFile* kept = st.manifest.find(f.name);
        // A kept file is reused only when its address and size still match this run's plan and
        // overwriting was not asked for; otherwise it is read again, and record replaces its
        // entry.
        if (kept && !o.overwrite && kept->address == f.address && kept->size == f.size) {
            if (loader) {
                st.to_check.push_back(*kept);
                continue;
            }
            con.print("%s was read before; it is read again: without the flash loader (%s) it cannot be checked "
                      "against the phone.\n",
                      f.name.c_str(), o.loader.c_str());
        }
        to_read.push_back(&f);
    }
    return to_read;
}

void say_plan(const FlashreadOptions& o, Console& con, const BackupState& st, std::size_t files, std::uint64_t total) {
    // The lowest address lies blocks melody blocks below the top: with 2 blocks it is kFlashBase +
    // kMelodyAreaTop minus twice kMelodyBlock.
    const std::uint32_t lowest = stock::kFlashBase + stock::kMelodyAreaTop -
                                 static_cast<std::uint32_t>(st.manifest.blocks) * stock::kMelodyBlock;
    con.print("%s the backup in %s: the two table sectors, %d melody area block(s) (%s to 0x17FFFFF) and the "
              "patch sector at %s.\n",
              st.resumed ? "Resuming" : "Writing", st.folder.c_str(), st.manifest.blocks, hex7(lowest).c_str(),
              hex7(stock::kPatchAddress).c_str());
    // total is zero when every file is kept, and then nothing is to be read.
    if (total)
        con.print("%llu bytes to read in %llu files: %s.\n", static_cast<unsigned long long>(total),
                  static_cast<unsigned long long>(files), reading_time_text(total).c_str());
    else
        con.print("Nothing to read: every file of the backup is there.\n");
    if (!st.to_check.empty())
        con.print("%llu file(s) read before are kept; afterwards the flash loader (%s) checks them against the "
                  "phone.\n",
                  static_cast<unsigned long long>(st.to_check.size()), o.loader.c_str());
}

// The kept files against the phone, through the flash loader in the download
// tool's verify mode: the phone is still in its boot ROM, so no new announce
// is waited for (/h). A file that differs is set aside and read again by the
// next run. True when every kept file matched.
bool check_kept(const FlashreadOptions& o, Console& con, BackupState& st) {
    con.print("\nChecking the %llu kept file(s) against the phone: the flash loader computes the checksum and CRC "
              "of their ranges (it reads, it writes nothing into the flash).\n",
              static_cast<unsigned long long>(st.to_check.size()));
    std::vector<std::string> args;
    // Each kept file is passed as its folder path, a colon and its address from hex7, so the
    // loader checks the range the backup read.
    for (const ManifestFile& f : st.to_check) args.push_back(path_in(st.folder, f.name) + ":" + hex7(f.address));
    for (const char* a : {"/v", "/h", "/c:0", "/l"}) args.push_back(a);
    args.push_back(loader_option(o.loader));
    args.push_back("/" + std::to_string(o.port_index + 1));
    const LoaderRun run = run_with_loader(args, con);
    const auto verdicts = report_verdicts(run.report);
    std::vector<std::string> differ;
    for (const ManifestFile& f : st.to_check) {
        const std::string given = path_in(st.folder, f.name);
        // Verdicts are keyed by the path exactly as passed in args, so the same path_in call
        // builds both.
        const auto v = std::find_if(verdicts.begin(), verdicts.end(), [&](const auto& p) { return p.first == given; });
        // A file the report does not reach, or one it calls a match, is not counted as differing.
        if (v == verdicts.end() || v->second) continue;
        differ.push_back(f.name);
    }
    // A failed run with no differing file shows nothing about the kept files, so the backup stays
    // incomplete without setting anything aside; a failed run that did report a difference goes on
    // to set that file aside.
    if (run.code != 0 && differ.empty()) {
        con.print("\nThe kept files could not be checked against the phone (the download tool's run stopped, see "
                  "above). The backup is not complete yet: switch the phone off, run\n  flashread backup %s /%d\n"
                  "and switch the phone on.\n",
                  st.folder.c_str(), o.port_index + 1);
        return false;
    }
    if (differ.empty()) return true;
    for (const std::string& name : differ) {
        std::error_code ec;
        // A rename failure is ignored; the entry leaves the manifest either way, so the next run
        // finds no kept file of that name and reads it again.
        std::filesystem::rename(path_in(st.folder, name), path_in(st.folder, name + ".differs"), ec);
        st.manifest.files.erase(std::remove_if(st.manifest.files.begin(), st.manifest.files.end(),
                                               [&](const ManifestFile& f) { return f.name == name; }),
                                st.manifest.files.end());
        con.print("\n%s differs from the phone now: the phone changed since it was read. It was set aside as "
                  "%s.differs.\n",
                  name.c_str(), name.c_str());
    }
    std::string why;
    // A manifest that cannot be written is only reported; this run ends incomplete either way.
    if (!write_manifest(st.folder, st.manifest, why)) con.print("The manifest could not be written: %s.\n", why.c_str());
    con.print("The backup is not complete: switch the phone off, run\n  flashread backup %s /%d\nand switch the "
              "phone on to read those files again.\n",
              st.folder.c_str(), o.port_index + 1);
    return false;
}

// The backup's closing: its folder, its files, exactly what they restore,
// and the commands that write them back.
void print_backup_end(const FlashreadOptions& o, const stock::FirmwareProfile& fw, Console& con,
                      const BackupState& st) {
    con.print("\nThe backup is complete, in the folder %s (%s lists each file with its checksum):\n",
              st.folder.c_str(), kManifestName);
    // Lists st.files, the whole plan, including files kept from an earlier run.
    for (const BackupFile& f : st.files)
        con.print("  %-18s %-20s at %s\n", f.name.c_str(), f.what, hex7(f.address).c_str());
    // The KB figure printed is the block count times 64.
    con.print("Written back at their addresses, these files restore everything in the phone that Flash!\n"
              "changes for a melody image of up to %d block(s) (%d KB), and what the large-melody patch\n"
              "changes. The melody manager tells the blocks of its next image: Tools > Backup command.\n"
              "To write them back, checked first against this folder and the phone:\n"
              "  flashread restore %s /%d\n"
              "or with the download tool and the genuine flash loader:\n",
              st.manifest.blocks, st.manifest.blocks * 64, st.folder.c_str(), o.port_index + 1);
    for (const std::string& c : restore_commands(st.files, o.port_index + 1, st.folder)) con.print("  %s\n", c.c_str());
    con.print("Copy %s and %s from it beside melodies.exe (Flash! reads them and never changes them),\n"
              "and keep a copy of the whole folder somewhere safe, away from the computer.\n",
              fw.slotTableFile, fw.nameTableFile);
}

}  // namespace

bool prepare_backup(const FlashreadOptions& o, Console& con, BackupState& st) {
    // Starts from an empty state on every call, so nothing from an earlier backup carries over.
    st = BackupState{};
    if (o.folder.empty()) return true;
    st.folder = o.folder;
    std::error_code ec;
    // A folder that does not exist yet is accepted; open_new_folder creates it once the firmware
    // is known.
    if (!std::filesystem::exists(o.folder, ec)) return true;  // made once the firmware is known
    if (!std::filesystem::exists(path_in(o.folder, kManifestName), ec)) {
        // An existing folder without a manifest is accepted only when empty, so the backup does
        // not write among unrelated files.
        if (std::filesystem::is_directory(o.folder, ec) && std::filesystem::is_empty(o.folder, ec)) return true;
        con.print("\n%s is not a backup folder (it has no %s). Give a new folder's name, or none: flashread makes "
                  "one. Nothing was written.\n",
                  o.folder.c_str(), kManifestName);
        return false;
    }
    std::string why;
    if (!read_manifest(o.folder, st.manifest, why)) {
        con.print("\nThe backup in %s cannot be resumed: %s. Nothing was written.\n", o.folder.c_str(), why.c_str());
        return false;
    }
    // Every listed file must still match its manifest line; one changed or missing file refuses
    // the whole resume rather than being read again.
    for (const ManifestFile& f : st.manifest.files) {
        if (file_matches(o.folder, f, why)) continue;
        con.print("\nThe backup in %s cannot be resumed: %s. A backup's files stay as it read them; start a new "
                  "backup (flashread backup without a folder). Nothing was written.\n",
                  o.folder.c_str(), why.c_str());
        return false;
    }
    st.resumed = true;
    return true;
}

int run_backup(const FlashreadOptions& o, Console& con, BootRomReader& reader, BackupState& st) {
    // start times the whole run, firmware choice included, for print_figures.
    const std::uint32_t start = tick_ms();
    const stock::FirmwareProfile* fw = choose_firmware(o, con, reader);
    if (!fw) return 1;
    if (st.resumed) {
        // A resumed folder must belong to the firmware the phone reports.
        if (st.manifest.firmware != fw->version) {
            con.print("\nThe backup in %s is of a phone with firmware %s; this phone runs %s. Nothing was "
                      "written.\n",
                      st.folder.c_str(), st.manifest.firmware.c_str(), fw->version);
            return 1;
        }
        // The block count only grows on resume, so a smaller /blocks does not drop files the
        // folder already plans to hold.
        st.manifest.blocks = std::max(st.manifest.blocks, o.blocks);
        // With finished cleared, the next manifest write marks the backup incomplete until
        // finish_backup stamps it again.
        st.manifest.finished.clear();
    } else if (!open_new_folder(o, con, *fw, st)) {
        return 1;
    }
    // The file list depends on the final block count, so it is built only after the resume
    // adjustment.
    st.files = backup_files(*fw, st.manifest.blocks);
    const std::vector<const BackupFile*> to_read = plan_reads(o, con, st);
    std::uint64_t total = 0;
    for (const BackupFile* f : to_read) total += f->size;
    say_plan(o, con, st, to_read.size(), total);

    bool complete = false;
    try {
        complete = read_files(o, *fw, con, reader, st, to_read, total);
    } catch (const ReadFailure& f) {
        con.print("\n%s\n", f.message.c_str());
    }
    if (!complete) {
        con.print("The files read completely are kept in %s (its %s lists them). Run\n  flashread backup %s /%d\n"
                  "to read the rest into the same folder.\n",
                  st.folder.c_str(), kManifestName, st.folder.c_str(), o.port_index + 1);
        return 1;
    }
    // Speed figures are printed only when something was read.
    if (total) print_figures(con, reader, total, tick_ms() - start);
    return 0;
}

int finish_backup(const FlashreadOptions& o, Console& con, BackupState& st) {
    const stock::FirmwareProfile* fw = nullptr;
    // The profile is found from the manifest's version, not from the phone, whose port is closed
    // by now; with no match the call returns 1 without a message.
    for (const auto& p : stock::kProfiles)
        if (st.manifest.firmware == p.version) fw = &p;
    if (!fw) return 1;
    // Kept files are checked only after all reading; a difference returns 1 with that file set
    // aside.
    if (!st.to_check.empty() && !check_kept(o, con, st)) return 1;
    // finished is stamped only once every kept file has matched or there were none to check.
    st.manifest.finished = local_time_text();
    std::string why;
    if (!write_manifest(st.folder, st.manifest, why)) {
        con.print("\nThe backup's manifest could not be written: %s.\n", why.c_str());
        return 1;
    }
    print_backup_end(o, *fw, con, st);
    return 0;
}

// Scans the report line by line: a line starting "File " opens a verdict that stays false until a
// later line containing SUCCESSFUL marks the latest verdict true.
std::vector<std::pair<std::string, bool>> report_verdicts(const std::string& report) {
    std::vector<std::pair<std::string, bool>> out;
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("File ", 0) == 0) {
            const std::size_t colon = line.find(": ");
            const std::size_t at = line.rfind(" at 0x");
            if (colon == std::string::npos || at == std::string::npos || at < colon) continue;
            // The name is the text between the first ": " and the last " at 0x": "File 2: b/x.bin
            // at 0x0123456" gives "b/x.bin".
            out.emplace_back(line.substr(colon + 2, at - colon - 2), false);
        } else if (!out.empty() && line.find("SUCCESSFUL") != std::string::npos) {
            out.back().second = true;
        }
    }
    return out;
}

}  // namespace dl
