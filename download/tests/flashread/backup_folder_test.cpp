// A backup folder: its manifest written and read back, damaged manifests and
// changed files refused (a backup resumed, a restore) before the port opens,
// the phone checks of a restore, and the download report's verdicts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/checksum.hpp"
#include "flashread/backup_folder.hpp"
#include "flashread/backup_run.hpp"
#include "flashread/restore_run.hpp"
#include "stock/stock.hpp"
#include "tests/fakes.hpp"

namespace {

namespace fs = std::filesystem;

// Writes the bytes as the whole file, replacing any earlier contents. The tests use it both to
// build the folder and to put a damaged file back as it was.
void write_file(const fs::path& path, const std::vector<std::uint8_t>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A complete backup of the stand-in-shaped tables of C100XEDB2 (records
// blank, the rest a pattern), one block, in a fresh folder.
class BackupFolder : public ::testing::Test {
protected:
    // The folder name joins the steady clock's count and the test's name, so no two tests share a
    // folder. remove_all first clears anything left under that name before the folder is made
    // afresh.
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("flashread-folder-test-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
                  "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        fw = stock::profileByVersion("C100XEDB2");
        dl::Manifest m;
        m.firmware = fw->version;
        m.port_number = 1;
        m.blocks = 1;
        m.started = "2026-12-13 21:05";
        m.finished = "2026-12-13 21:20";
        for (const dl::BackupFile& f : dl::backup_files(*fw, 1)) {
            std::vector<std::uint8_t> data(f.size);
            // Byte i of each file is (i*7 + address/0x10000) cut to a byte, so files at different
            // addresses differ. For mtdb.bin at 0x16D0000, byte 0 is 0x6D and byte 1 is 0x74.
            for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + f.address / 0x10000);
            // The tables where the firmware keeps them: a restore checks them.
            if (f.address == stock::kSlotTableSector) {
                // The firmware's real slot table overwrites the pattern at the profile's offset
                // inside the slot-table sector, because a restore compares these bytes with the
                // phone.
                const auto t = stock::slotTableBytes(*fw);
                std::copy(t.begin(), t.end(), data.begin() + fw->slotTableOffset);
            }
            if (f.address == stock::kNameTableSector) {
                // The name table goes to both offsets the profile gives for it in the name-table
                // sector.
                const auto t = stock::nameTableBytes(*fw);
                std::copy(t.begin(), t.end(), data.begin() + fw->nameTableOffset);
                std::copy(t.begin(), t.end(), data.begin() + fw->secondNameTableOffset);
            }
            write_file(folder / f.name, data);
            // Each manifest entry is measured from the same bytes just written, so the folder
            // agrees with its manifest until a test alters a file.
            m.files.push_back(dl::measured(f.name, f.address, data));
        }
        manifest = m;
        std::string why;
        // An ASSERT in SetUp ends the test at once; why carries the writer's reason into the
        // failure message.
        ASSERT_TRUE(dl::write_manifest(folder.string(), m, why)) << why;
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
    const stock::FirmwareProfile* fw = nullptr;
    dl::Manifest manifest;
};

TEST_F(BackupFolder, ManifestReadsBackAsWritten) {
    dl::Manifest m;
    std::string why;
    // Reading back must give a manifest whose text equals that of the one written. With one block
    // the folder holds four files, the slot-table image mtdb.bin first.
    ASSERT_TRUE(dl::read_manifest(folder.string(), m, why)) << why;
    EXPECT_EQ(dl::manifest_text(m), dl::manifest_text(manifest));
    ASSERT_EQ(m.files.size(), 4u);
    EXPECT_EQ(m.files[0].name, "mtdb.bin");
    EXPECT_EQ(m.files[0].address, 0x16D0000u);
    EXPECT_EQ(m.firmware, "C100XEDB2");
    EXPECT_EQ(m.finished, "2026-12-13 21:20");
    // The sums are the loader's: the download tool's file sums.
    std::vector<std::uint8_t> bytes(5, 0x11);
    dl::FileSum sum;
    sum.add(bytes.data(), bytes.size());
    sum.finish();
    // measured must give the same checksum and crc as FileSum over the same five bytes once finish
    // has run.
    const dl::ManifestFile f = dl::measured("x", 0x1000000, bytes);
    EXPECT_EQ(f.checksum, sum.checksum());
    EXPECT_EQ(f.crc, sum.crc());
    // Every listed file must still match what lies in the folder, since the fixture has changed
    // nothing.
    for (const dl::ManifestFile& listed : m.files) EXPECT_TRUE(dl::file_matches(folder.string(), listed, why)) << why;
}

TEST(Manifest, DamagedTextsAreRefused) {
    struct Case {
        const char* text;
        const char* why;
    };
    const Case cases[] = {
        {"flashread dump\nfirmware: C100XEDB2\n", "does not begin"},
        {"flashread backup\nport: COM1\n", "names no firmware"},
        {"flashread backup\nfirmware: C100XEDB2\nfile: mtdb.bin 0x16D0000 65536 0x1 0x2\nfile: mtdb.bin 0x16D0000 65536 0x1 0x2\n",
         "line 4"},
        {"flashread backup\nfirmware: C100XEDB2\nfile: ../mtdb.bin 0x16D0000 65536 0x1 0x2\n", "line 3"},
        {"flashread backup\nfirmware: C100XEDB2\nfile: mtdb.bin 16D0000 65536 0x1 0x2\n", "line 3"},
        {"flashread backup\nfirmware: C100XEDB2\nfile: mtdb.bin 0x16D0000 65536 0x1 0x12345\n", "line 3"},
        {"flashread backup\nfirmware: C100XEDB2\nblocks: 19\n", "line 3"},
        {"flashread backup\nfirmware: C100XEDB2\nwhatever\n", "line 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dl::Manifest m;
        std::string why;
        EXPECT_FALSE(dl::parse_manifest(c.text, m, why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

// A file changed in the folder (Flash! rewrote a table image, say), one
// missing, one cut short: a restore refuses the folder before the port is
// opened, naming the file; so does a resumed backup.
TEST_F(BackupFolder, AChangedFileIsRefusedBeforeThePortOpens) {
    struct Case {
        const char* file;
        int change;  // 0 one byte changed, 1 removed, 2 cut short
        const char* says;
    };
    const Case cases[] = {
        {"ntdb.bin", 0, "ntdb.bin was changed after the backup read it"},
        {"flash-17F0000.bin", 1, "flash-17F0000.bin is missing"},
        {"mtdb.bin", 2, "mtdb.bin holds 65535 bytes, the backup read 65536"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path p = folder / c.file;
        // Each backup file is 64 KB, so the whole of it is kept here to be written back after the
        // case.
        std::vector<std::uint8_t> before(65536);
        std::ifstream(p, std::ios::binary).read(reinterpret_cast<char*>(before.data()), 65536);
        std::vector<std::uint8_t> changed = before;
        // Flipping the lowest bit of byte 30 keeps the size, so only the file's sums can show the
        // change.
        if (c.change == 0) changed[30] ^= 1;
        // Dropping the last byte gives 65535 bytes, the size the expected message names.
        if (c.change == 2) changed.pop_back();
        if (c.change == 1) fs::remove(p);
        else write_file(p, changed);
        // Both commands must exit with 1 and name the file. Neither "Opening COM" nor "Entering
        // Serial Mode" may appear, which shows the refusal came before the port.
        for (const char* command : {"restore", "backup"}) {
            dltest::RecordingConsole con;
            EXPECT_EQ(dl::run_flashread({command, folder.string(), "/9"}, con), 1);
            EXPECT_NE(con.out.find(c.says), std::string::npos) << con.out;
            EXPECT_EQ(con.out.find("Opening COM"), std::string::npos) << con.out;
            EXPECT_EQ(con.out.find("Entering Serial Mode"), std::string::npos) << con.out;
        }
        // Putting the bytes back (recreating the file in the removed case) leaves the folder
        // intact for the next case and for the check below.
        write_file(p, before);
    }
    // As it was read, it passes the folder's checks (and stops only at the
    // missing loader, still before the port).
    dltest::RecordingConsole con;
    // With the folder intact the run gets further, to the loader check. This shows that the
    // refusals above came from the folder's checks.
    EXPECT_EQ(dl::run_flashread({"restore", folder.string(), "/9", "/f:no-such-loader.s37"}, con), 1);
    EXPECT_NE(con.out.find("The flash loader no-such-loader.s37 is not here"), std::string::npos) << con.out;
    EXPECT_EQ(con.out.find("Opening COM"), std::string::npos) << con.out;
}

TEST_F(BackupFolder, AnIncompleteBackupOrAnotherFolderIsNotRestored) {
    // An empty finished time marks an unfinished backup, which a restore refuses.
    manifest.finished.clear();
    std::string why;
    ASSERT_TRUE(dl::write_manifest(folder.string(), manifest, why));
    dltest::RecordingConsole con;
    EXPECT_EQ(dl::run_flashread({"restore", folder.string(), "/9"}, con), 1);
    EXPECT_NE(con.out.find("the backup is not complete"), std::string::npos) << con.out;

    // Without its manifest the folder is refused by both commands with different messages;
    // command[0] picks the one expected, restore's for 'r'.
    fs::remove(folder / dl::kManifestName);
    for (const char* command : {"restore", "backup"}) {
        dltest::RecordingConsole other;
        EXPECT_EQ(dl::run_flashread({command, folder.string(), "/9"}, other), 1);
        EXPECT_NE(other.out.find(command[0] == 'r' ? "backup.txt cannot be read" : "is not a backup folder"),
                  std::string::npos)
            << other.out;
        EXPECT_EQ(other.out.find("Opening COM"), std::string::npos) << other.out;
    }
}

// The phone checks of a restore cover each table sector exactly outside its
// records, with the sector's own bytes, and the version text.
TEST(RestoreProbes, EverythingButTheRecords) {
    for (const char* version : {"C100XEDA2", "C100XEDB2", "C100XEDD1"}) {
        SCOPED_TRACE(version);
        const auto* fw = stock::profileByVersion(version);
        // The two sector images get different patterns (i*3 and i*5+1), so a probe that copies
        // from the wrong image or the wrong offset fails the equal check.
        std::vector<std::uint8_t> slot(65536), name(65536);
        for (std::size_t i = 0; i < 65536; ++i) {
            slot[i] = static_cast<std::uint8_t>(i * 3);
            name[i] = static_cast<std::uint8_t>(i * 5 + 1);
        }
        const auto probes = dl::restore_probes(*fw, slot, name);
        // covered counts how many probes touch each byte: slot-sector bytes at 0 to 65535,
        // name-sector bytes at 65536 onward.
        std::vector<int> covered(2 * 65536, 0);
        std::size_t version_probes = 0;
        for (const dl::RestoreProbe& p : probes) {
            const bool in_slot = p.address >= stock::kSlotTableSector && p.address < stock::kSlotTableSector + 65536;
            const bool in_name = p.address >= stock::kNameTableSector && p.address < stock::kNameTableSector + 65536;
            // A probe outside both table sectors must be the version text itself.
            if (!in_slot && !in_name) {
                EXPECT_EQ(std::string(p.bytes.begin(), p.bytes.end()), version);
                ++version_probes;
                continue;
            }
            const std::uint32_t at = p.address - (in_slot ? stock::kSlotTableSector : stock::kNameTableSector);
            const auto& image = in_slot ? slot : name;
            EXPECT_TRUE(std::equal(p.bytes.begin(), p.bytes.end(), image.begin() + at));
            for (std::size_t i = 0; i < p.bytes.size(); ++i) ++covered[(in_slot ? 0 : 65536) + at + i];
        }
        // There is one version probe when the profile's versionDumpOffset is non-zero and none
        // when it is zero.
        EXPECT_EQ(version_probes, fw->versionDumpOffset ? 1u : 0u);
        // record(i) is true for bytes inside the slot table or either copy of the name table,
        // mapped through the same index scheme as covered.
        auto record = [&](std::size_t i) {
            if (i < 65536) return i >= fw->slotTableOffset && i < fw->slotTableOffset + stock::kSlotTableBytes;
            const std::size_t n = i - 65536;
            return (n >= fw->nameTableOffset && n < fw->nameTableOffset + stock::kNameTableBytes) ||
                   (n >= fw->secondNameTableOffset && n < fw->secondNameTableOffset + stock::kNameTableBytes);
        };
        // Each byte outside the records must be probed exactly once, with no gap and no overlap,
        // and no record byte may be probed at all.
        for (std::size_t i = 0; i < covered.size(); ++i)
            ASSERT_EQ(covered[i], record(i) ? 0 : 1) << "byte " << i;
    }
}

TEST(DownloadReport, EachFilesVerdict) {
    // The "Check 1" line yields no verdict, so there are three. File 1 ends in SUCCESSFUL, File 2
    // in FAILURE, and File 3 only in an ERROR line; all three are false but the first. Each
    // verdict keeps the path as written between "File n:" and " at".
    const std::string report =
        "Check 1: p1.bin at 0x013F0000\nFLASH VERIFICATION SUCCESSFUL : Version: 3.32 (Jun 11 2003)\n"
        "File 1: b/mtdb.bin at 0x016D0000\nFile checksum:  0x1\n~~~\nFLASH DOWNLOAD SUCCESSFUL : Version: 3.32\n"
        "File 2: b/ntdb.bin at 0x013F0000\n!!!\nFLASH DOWNLOAD FAILURE : CRC mismatch : Version: 3.32\n"
        "File 3: b/flash-17F0000.bin at 0x017F0000\nERROR 4:   ERROR fault\n";
    const auto v = dl::report_verdicts(report);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0], std::make_pair(std::string("b/mtdb.bin"), true));
    EXPECT_EQ(v[1], std::make_pair(std::string("b/ntdb.bin"), false));
    EXPECT_EQ(v[2], std::make_pair(std::string("b/flash-17F0000.bin"), false));
}

TEST(BackupFolderName, NewFoldersNeverReuseOne) {
    const fs::path parent = fs::temp_directory_path() /
                            ("flashread-folder-names-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::remove_all(parent);
    fs::create_directories(parent);
    const std::string first = dl::new_backup_folder(parent.string(), "C100XEDD1");
    // The name holds the firmware version and has the length of the sample name, so its time part
    // has a fixed width.
    EXPECT_NE(first.find("backup-C100XEDD1-"), std::string::npos) << first;
    EXPECT_EQ(fs::path(first).filename().string().size(), std::string("backup-C100XEDD1-2026-12-13-2105").size());
    fs::create_directories(first);
    // Once the first folder exists, a second call in the same minute must give another name.
    const std::string second = dl::new_backup_folder(parent.string(), "C100XEDD1");
    EXPECT_NE(second, first);
    fs::remove_all(parent);
}

}  // namespace
