// A backup is a folder of its own: the files flashread read from the phone
// and its manifest (backup.txt), which names the firmware, the port, the
// time, and each file with its address, size, checksum and CRC (the sums the
// flash loader compares). Nothing else writes into it; a restore refuses a
// folder whose files do not match their manifest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flashread/flashread_run.hpp"

namespace dl {

constexpr const char* kManifestName = "backup.txt";

// One file of the manifest.
struct ManifestFile {
    std::string name;  // inside the folder
    std::uint32_t address = 0;
    std::uint32_t size = 0;
    std::uint32_t checksum = 0;
    std::uint16_t crc = 0xFFFF;
};

struct Manifest {
    std::string firmware;  // "C100XEDB2"
    int port_number = 0;   // COMn the backup was read on
    int blocks = 1;        // melody area blocks from the top
    std::string started;   // "2026-12-13 21:05"
    std::string finished;  // empty while the backup is incomplete
    std::vector<ManifestFile> files;

    const ManifestFile* find(const std::string& name) const;
    void put(const ManifestFile& file);  // adds or replaces by name
};

std::string manifest_text(const Manifest& m);
// False with the reason when the text is not a manifest.
bool parse_manifest(const std::string& text, Manifest& m, std::string& why);

// The folder's manifest; false with the reason when there is none or it
// cannot be read.
bool read_manifest(const std::string& folder, Manifest& m, std::string& why);
// Writes the manifest through a temporary file, so that it is always whole.
bool write_manifest(const std::string& folder, const Manifest& m, std::string& why);

// The sums of bytes as the loader computes them over a file.
ManifestFile measured(const std::string& name, std::uint32_t address, const std::vector<std::uint8_t>& data);
// Whether the file in the folder still is what the manifest says: false with
// the reason ("missing", "its size is ...", "its checksum is ...").
bool file_matches(const std::string& folder, const ManifestFile& f, std::string& why);

// "2026-12-13 21:05" and "2026-12-13-2105" from the clock of the computer.
std::string local_time_text();
// A new folder's name in `parent` for a backup of `firmware` taken now:
// backup-C100XEDB2-2026-12-13-2105 (with -2, -3, ... when taken).
std::string new_backup_folder(const std::string& parent, const std::string& firmware);

std::string path_in(const std::string& folder, const std::string& name);

}  // namespace dl
