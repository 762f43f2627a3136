// flashread restore: a backup folder written back into the phone. Every file
// is checked against the folder's manifest and the tables against its
// firmware before the phone is touched; the phone is checked (its version
// text, and its table sectors outside the records Flash! rewrites) before
// anything is erased; the download tool's code writes and verifies each
// file; one verdict closes the run.
#include "flashread/restore_run.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/run_state.hpp"
#include "flashread/backup_folder.hpp"
#include "flashread/backup_run.hpp"
#include "flashread/loader_run.hpp"
#include "flashread/output_files.hpp"

namespace dl {

namespace {

constexpr std::size_t kFilesPerRun = 10;

// Looks up a manifest's firmware name among the known profiles; null when none matches.
const stock::FirmwareProfile* profile_named(const std::string& version) {
    for (const auto& p : stock::kProfiles)
        if (version == p.version) return &p;
    return nullptr;
}

bool read_file(const std::string& path, std::vector<std::uint8_t>& data) {
    std::ifstream in(path, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // False when the file cannot be opened, and the data is then empty.
    return static_cast<bool>(in) || in.eof();
}

// The spans of a table sector outside its records, [from, to) in the sector.
void outside(std::vector<FlashSpan>& spans, std::uint32_t sector, std::uint32_t size,
             std::vector<std::pair<std::uint32_t, std::uint32_t>> records) {
    std::uint32_t from = 0;
    // A sentinel record at [size, size) closes the last gap. Records are taken in the order given,
    // and `from` keeps the largest end seen so far. For size 100 and one record [10, 20), the
    // spans are [0, 10) and [20, 100).
    records.emplace_back(size, size);
    for (const auto& [start, end] : records) {
        if (start > from) spans.push_back({sector + from, start - from});
        from = std::max(from, end);
    }
}

}  // namespace

std::vector<RestoreProbe> restore_probes(const stock::FirmwareProfile& fw, const std::vector<std::uint8_t>& slot_sector,
                                         const std::vector<std::uint8_t>& name_sector) {
    std::vector<RestoreProbe> probes;
    // The version probe holds kVersionTextLength bytes of the profile's version text at the place
    // that text sits in flash; profiles without an offset get no version probe.
    if (fw.versionDumpOffset != 0)
        probes.push_back({stock::kFlashBase + fw.versionDumpOffset,
                          std::vector<std::uint8_t>(fw.version, fw.version + stock::kVersionTextLength)});
    std::vector<FlashSpan> spans;
    const auto slot_bytes = static_cast<std::uint32_t>(stock::kSlotTableBytes);
    const auto name_bytes = static_cast<std::uint32_t>(stock::kNameTableBytes);
    outside(spans, stock::kSlotTableSector, static_cast<std::uint32_t>(slot_sector.size()),
            {{fw.slotTableOffset, fw.slotTableOffset + slot_bytes}});
    // Spans before this index lie in the slot table sector and the rest in the name table sector;
    // the loop below uses it to pick the image and the sector base.
    const std::size_t slot_spans = spans.size();
    outside(spans, stock::kNameTableSector, static_cast<std::uint32_t>(name_sector.size()),
            {{fw.nameTableOffset, fw.nameTableOffset + name_bytes},
             {fw.secondNameTableOffset, fw.secondNameTableOffset + name_bytes}});
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const bool slot = i < slot_spans;
        const std::vector<std::uint8_t>& image = slot ? slot_sector : name_sector;
        // The probe bytes are the backup's own sector image at the span's offset, so the phone
        // must hold exactly what the backup holds there.
        const std::uint32_t at = spans[i].address - (slot ? stock::kSlotTableSector : stock::kNameTableSector);
        probes.push_back({spans[i].address, std::vector<std::uint8_t>(image.begin() + at,
                                                                      image.begin() + at + spans[i].size)});
    }
    return probes;
}

bool check_backup_folder(const std::string& folder, Console& con, Manifest& m, const stock::FirmwareProfile*& fw) {
    std::string why;
    auto refuse = [&](const std::string& reason) {
        con.print("\nThe folder %s cannot be restored: %s. Nothing was written into the phone.\n", folder.c_str(),
                  reason.c_str());
        return false;
    };
    // The checks run in this order and the first failure is the one reported: manifest readable,
    // firmware known, backup finished, every expected file listed at its address and size and
    // matching, then the tables in place.
    if (!read_manifest(folder, m, why)) return refuse(why);
    // fw is set here and stays set even if a later check refuses.
    fw = profile_named(m.firmware);
    if (!fw) return refuse("its manifest names the unknown firmware " + m.firmware);
    if (m.finished.empty())
        return refuse("the backup is not complete (finish it first: flashread backup " + folder + " /N)");
    const std::vector<BackupFile> files = backup_files(*fw, m.blocks);
    for (const BackupFile& f : files) {
        const ManifestFile* listed = m.find(f.name);
        // Each file that backup_files expects must be listed with the same address and size;
        // entries the manifest holds beyond these are not looked at here.
        if (!listed || listed->address != f.address || listed->size != f.size)
            return refuse("its manifest does not list " + f.name + " at " + hex7(f.address));
        if (!file_matches(folder, *listed, why)) return refuse(why);
    }
    std::vector<std::uint8_t> slot, name;
    // The sector files were already checked against the manifest above, so their bytes are read
    // here for the table check.
    read_file(path_in(folder, fw->slotTableFile), slot);
    read_file(path_in(folder, fw->nameTableFile), name);
    if (!stock::tablesInPlace(*fw, slot.data(), slot.size(), name.data(), name.size(), why))
        return refuse(std::string("its table sectors do not hold ") + fw->version + "'s tables: " + why);
    return true;
}

}  // namespace dl

namespace dl {

namespace {

// Probe files for the download tool's /k checks, written into `folder`.
bool write_probes(const std::string& folder, const std::vector<RestoreProbe>& probes, std::vector<std::string>& args) {
    for (std::size_t i = 0; i < probes.size(); ++i) {
        // Probes are named probe1.bin, probe2.bin and so on, and each becomes a /k:PATH:ADDRESS
        // argument in probe order.
        const std::string path = path_in(folder, "probe" + std::to_string(i + 1) + ".bin");
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(probes[i].bytes.data()),
                  static_cast<std::streamsize>(probes[i].bytes.size()));
        out.close();
        // The stream is tested after close, so a failed flush also stops here.
        if (!out) return false;
        args.push_back("/k:" + path + ":" + hex7(probes[i].address));
    }
    return true;
}

void say_restore_plan(const FlashreadOptions& o, Console& con, const Manifest& m, const std::vector<BackupFile>& files) {
    con.print("Restoring the backup in %s (firmware %s, read %s) into the phone on COM%d:\n", o.folder.c_str(),
              m.firmware.c_str(), m.started.c_str(), o.port_index + 1);
    for (const BackupFile& f : files)
        con.print("  %-18s %-20s at %s\n", f.name.c_str(), f.what, hex7(f.address).c_str());
    con.print("Every file matches the backup's manifest. Before anything is erased, the phone is checked: its\n"
              "version text and its table sectors outside the records Flash! rewrites must be this backup's;\n"
              "if they are not, nothing is written. Writing and checking %llu x 64 KB takes %s.\n"
              "Connect the phone switched off and switch it on.\n",
              static_cast<unsigned long long>(files.size()), writing_time_text(files.size(), o.speed).c_str());
}

// Each file's state from the download runs' verdicts, and the one verdict.
int restore_verdict(Console& con, const std::vector<BackupFile>& files, const std::vector<std::string>& given,
                    const std::vector<std::pair<std::string, bool>>& verdicts, int code) {
    // kExitNotWritten means the phone was refused before any erase, so no per-file state is
    // listed.
    if (code == kExitNotWritten) {
        con.print("\nRESTORE REFUSED: the phone is not the one this backup was read from, or it does not run this "
                  "backup's firmware (the checks above). Nothing was written into the phone.\n");
        return code;
    }
    std::string verified, failed, untouched;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // A file is matched to a verdict by the exact path string it was given as, so given[i]
        // must be the string passed in the run's arguments.
        const auto v = std::find_if(verdicts.begin(), verdicts.end(), [&](const auto& p) { return p.first == given[i]; });
        // A file found in no report counts as untouched; a true verdict counts as verified and a
        // false one as failed.
        std::string& into = v == verdicts.end() ? untouched : v->second ? verified : failed;
        into += (into.empty() ? "" : ", ") + files[i].name;
    }
    if (code == kExitDone && failed.empty() && untouched.empty()) {
        con.print("\nRESTORE VERIFIED: all %llu files of the backup are in the phone, each checked by its checksum "
                  "and CRC. The phone's flash there is as it was when the backup was read.\n",
                  static_cast<unsigned long long>(files.size()));
        return 0;
    }
    con.print("\nRESTORE NOT COMPLETE.\n");
    if (!verified.empty()) con.print("  written and verified: %s\n", verified.c_str());
    if (!failed.empty())
        con.print("  erased and not (or not rightly) written: %s: that part of the phone does not hold the backup\n",
                  failed.c_str());
    if (!untouched.empty()) con.print("  not written (the phone still holds what it held): %s\n", untouched.c_str());
    con.print("Switch the phone off, run the same command again and switch the phone on: the restore writes every "
              "file again.\n");
    // A run that ended with kExitDone but left files failed or untouched is reported as
    // kExitMismatch; any other code passes through unchanged.
    return code == kExitDone ? kExitMismatch : code;
}

}  // namespace

int run_restore(const FlashreadOptions& o, Console& con) {
    Manifest m;
    const stock::FirmwareProfile* fw = nullptr;
    if (!check_backup_folder(o.folder, con, m, fw)) return 1;
    // The loader is checked before the temporary folder is made, so a missing loader leaves
    // nothing to remove.
    if (!file_exists(o.loader)) {
        con.print("\nThe flash loader %s is not here: put the genuine 1000k_cs0.s37 into the current folder, or name "
                  "it with /f:FILE. Nothing was written into the phone.\n",
                  o.loader.c_str());
        return 1;
    }
    const std::vector<BackupFile> files = backup_files(*fw, m.blocks);
    std::vector<std::uint8_t> slot, name;
    read_file(path_in(o.folder, fw->slotTableFile), slot);
    read_file(path_in(o.folder, fw->nameTableFile), name);
    const std::string temp = make_temporary_folder("flashread-restore-");
    std::vector<std::string> checks;
    // The probes come from the backup's own sector files, so the /k checks compare the phone with
    // this backup before the first run erases anything.
    if (temp.empty() || !write_probes(temp, restore_probes(*fw, slot, name), checks)) {
        con.print("\nThe check files cannot be written into the temporary folder. Nothing was written into the "
                  "phone.\n");
        return 1;
    }
    say_restore_plan(o, con, m, files);

    std::vector<std::string> given;
    for (const BackupFile& f : files) given.push_back(path_in(o.folder, f.name));
    std::vector<std::pair<std::string, bool>> verdicts;
    int code = kExitDone;
    // Files go ten per run, and a run that does not end with kExitDone stops the loop, so the
    // later groups stay untouched.
    for (std::size_t i = 0; i < files.size() && code == kExitDone; i += kFilesPerRun) {
        std::vector<std::string> args;
        for (std::size_t k = i; k < files.size() && k < i + kFilesPerRun; ++k)
            args.push_back(given[k] + ":" + hex7(files[k].address));
        // The phone restarts when a run ends and announces itself again: each
        // run meets it from its boot ROM, as the first did.
        if (i == 0) args.insert(args.end(), checks.begin(), checks.end());
        // /c:0 and /l come before the loader option on every run, in the same order
        // restore_commands writes them for the command line.
        for (const char* a : {"/c:0", "/l"}) args.push_back(a);
        args.push_back(loader_option(o.loader));
        if (!o.speed.empty()) args.push_back("/" + o.speed);
        args.push_back("/" + std::to_string(o.port_index + 1));
        const LoaderRun run = run_with_loader(args, con);
        // Verdicts from every run are collected in order, so restore_verdict sees each file that
        // any run reported.
        for (const auto& v : report_verdicts(run.report)) verdicts.push_back(v);
        code = run.code;
    }
    std::error_code ec;
    // The temporary folder holding the probe files is removed whatever the outcome of the runs.
    std::filesystem::remove_all(temp, ec);
    return restore_verdict(con, files, given, verdicts, code);
}

}  // namespace dl
