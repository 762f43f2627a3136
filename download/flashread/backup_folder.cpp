/*
 * Reads and writes a backup folder's manifest and measures files against it. The manifest is
 * line-based text: the header line "flashread backup", then "key: value" lines with one "file:"
 * line per file. Hex fields are written with a 0x prefix and padded digits, in a form hex_value
 * accepts back. read_manifest and write_manifest add file access around manifest_text and
 * parse_manifest, and measured and file_matches compute and compare a file's size, checksum and
 * CRC through FileSum. local_time_text and new_backup_folder derive timestamps and unused folder
 * names from the computer's clock.
 */
#include "flashread/backup_folder.hpp"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/checksum.hpp"

namespace dl {

namespace {

// Pads to at least digits hex digits after 0x: hex_text(0x1A2B, 7) gives "0x0001A2B", and a value
// wider than digits is printed whole.
std::string hex_text(std::uint32_t v, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*lX", digits, static_cast<unsigned long>(v));
    return text;
}

// Accepts only 0x or 0X followed by one to eight hex digits of either case, so the value cannot
// overflow 32 bits: "0x1f" gives 31, while "0x", "1f" and "0x123456789" are refused.
bool hex_value(const std::string& text, std::uint32_t& v) {
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X') || text.size() > 10) return false;
    v = 0;
    for (std::size_t i = 2; i < text.size(); ++i) {
        const char c = text[i];
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    return true;
}

// "file: NAME ADDRESS SIZE CHECKSUM CRC".
bool parse_file_line(const std::string& rest, ManifestFile& f) {
    std::istringstream in(rest);
    std::string address, checksum, crc;
    unsigned long size = 0;
    // Extraction fails unless all five fields are present; any text after the fifth is ignored.
    if (!(in >> f.name >> address >> size >> checksum >> crc)) return false;
    std::uint32_t c = 0;
    // A name containing a slash, backslash or colon, or starting with a dot, is refused, so
    // path_in joins it to the folder as one plain file name. The size must be 1 to 0x1000000, and
    // the CRC must fit 16 bits.
    if (!hex_value(address, f.address) || !hex_value(checksum, f.checksum) || !hex_value(crc, c) || c > 0xFFFF ||
        size == 0 || size > 0x1000000 || f.name.find_first_of("/\\:") != std::string::npos || f.name[0] == '.')
        return false;
    f.size = static_cast<std::uint32_t>(size);
    f.crc = static_cast<std::uint16_t>(c);
    return true;
}

bool read_whole(const std::string& path, std::vector<std::uint8_t>& data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Reads every byte; an empty file is not an error, only a stream left bad is.
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

const ManifestFile* Manifest::find(const std::string& name) const {
    for (const ManifestFile& f : files)
        if (f.name == name) return &f;
    return nullptr;
}

// Replacing in place keeps the entry's position, so a file read again stays where it was in the
// manifest's order.
void Manifest::put(const ManifestFile& file) {
    for (ManifestFile& f : files)
        if (f.name == file.name) {
            f = file;
            return;
        }
    files.push_back(file);
}

std::string manifest_text(const Manifest& m) {
    std::string t = "flashread backup\n";
    t += "# The phone's flash as flashread read it: each file with its address, size,\n"
         "# checksum and CRC. \"flashread restore\" writes them back after checking them\n"
         "# against these lines and the phone. Keep this folder as it is.\n";
    t += "firmware: " + m.firmware + "\n";
    t += "port: COM" + std::to_string(m.port_number) + "\n";
    t += "blocks: " + std::to_string(m.blocks) + "\n";
    t += "started: " + m.started + "\n";
    for (const ManifestFile& f : m.files)
        t += "file: " + f.name + " " + hex_text(f.address, 7) + " " + std::to_string(f.size) + " " +
             hex_text(f.checksum, 8) + " " + hex_text(f.crc, 4) + "\n";
    // The finished line is written only when finished is set, so its absence marks an incomplete
    // backup.
    if (!m.finished.empty()) t += "finished: " + m.finished + "\n";
    return t;
}

bool parse_manifest(const std::string& text, Manifest& m, std::string& why) {
    m = Manifest{};
    std::istringstream in(text);
    std::string line;
    // The first line must match exactly; the lines after it are numbered from 2 for the error
    // message.
    if (!std::getline(in, line) || line != "flashread backup") {
        why = "it does not begin with \"flashread backup\"";
        return false;
    }
    for (int number = 2; std::getline(in, line); ++number) {
        // Drops a trailing carriage return so a manifest saved with CRLF line ends still parses.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::size_t colon = line.find(": ");
        // A line without ": " is taken whole as the key with an empty value, so "finished" alone
        // sets finished to empty; an unknown key fails the parse.
        const std::string key = colon == std::string::npos ? line : line.substr(0, colon);
        const std::string rest = colon == std::string::npos ? "" : line.substr(colon + 2);
        bool good = true;
        // Repeated keys other than file overwrite the earlier value; sscanf with "COM%d" takes
        // "COM3" as 3 and ignores anything after the number.
        if (key == "firmware") m.firmware = rest;
        else if (key == "port") good = std::sscanf(rest.c_str(), "COM%d", &m.port_number) == 1;
        else if (key == "blocks") good = std::sscanf(rest.c_str(), "%d", &m.blocks) == 1 && m.blocks >= 1 && m.blocks <= kMaxMelodyBlocks;
        else if (key == "started") m.started = rest;
        else if (key == "finished") m.finished = rest;
        else if (key == "file") {
            ManifestFile f;
            // A second file line with a name already listed fails the whole parse.
            good = parse_file_line(rest, f) && !m.find(f.name);
            if (good) m.files.push_back(f);
        } else good = false;
        if (!good) {
            why = "line " + std::to_string(number) + " is not understood: " + line;
            return false;
        }
    }
    // firmware is the only required key; a manifest without file lines is valid, as
    // open_new_folder writes one before anything is read.
    if (m.firmware.empty()) {
        why = "it names no firmware";
        return false;
    }
    return true;
}

std::string path_in(const std::string& folder, const std::string& name) {
    return (std::filesystem::path(folder) / name).string();
}

bool read_manifest(const std::string& folder, Manifest& m, std::string& why) {
    std::vector<std::uint8_t> data;
    if (!read_whole(path_in(folder, kManifestName), data)) {
        why = std::string(kManifestName) + " cannot be read";
        return false;
    }
    if (!parse_manifest(std::string(data.begin(), data.end()), m, why)) {
        why = std::string(kManifestName) + " is damaged: " + why;
        return false;
    }
    return true;
}

bool write_manifest(const std::string& folder, const Manifest& m, std::string& why) {
    const std::string path = path_in(folder, kManifestName);
    // Writing beside the target and then renaming leaves the old manifest in place when the write
    // fails; a failed write or rename leaves the .part file behind.
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << manifest_text(m);
        // Closing before testing the stream makes an error in the final flush count as a failure
        // too.
        out.close();
        if (!out) {
            why = "cannot write " + part;
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(part, path, ec);
    if (ec) {
        why = "cannot name " + path + ": " + ec.message();
        return false;
    }
    return true;
}

// The sums are read only after finish(); the address is copied from the caller, not measured.
ManifestFile measured(const std::string& name, std::uint32_t address, const std::vector<std::uint8_t>& data) {
    FileSum sum;
    sum.add(data.data(), data.size());
    sum.finish();
    ManifestFile f;
    f.name = name;
    f.address = address;
    f.size = static_cast<std::uint32_t>(data.size());
    f.checksum = sum.checksum();
    f.crc = sum.crc();
    return f;
}

bool file_matches(const std::string& folder, const ManifestFile& f, std::string& why) {
    std::vector<std::uint8_t> data;
    if (!read_whole(path_in(folder, f.name), data)) {
        why = f.name + " is missing";
        return false;
    }
    // Measured with the manifest's own address, so only size, checksum and CRC are compared; a
    // size difference is reported before the sums.
    const ManifestFile now = measured(f.name, f.address, data);
    if (now.size != f.size) {
        why = f.name + " holds " + std::to_string(now.size) + " bytes, the backup read " + std::to_string(f.size);
        return false;
    }
    if (now.checksum != f.checksum || now.crc != f.crc) {
        why = f.name + " was changed after the backup read it (its checksum is " + hex_text(now.checksum, 8) +
              ", the backup's " + hex_text(f.checksum, 8) + ")";
        return false;
    }
    return true;
}

std::string local_time_text() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
#if defined(_WIN32)
    // The reentrant localtime variants fill this local struct rather than a shared one.
    localtime_s(&parts, &now);
#else
    localtime_r(&now, &parts);
#endif
    char text[32];
    // The format gives "YYYY-MM-DD HH:MM", whose fixed positions new_backup_folder edits.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
    return text;
}

std::string new_backup_folder(const std::string& parent, const std::string& firmware) {
    std::string stamp = local_time_text();  // "2026-12-13 21:05"
    // Turns "2026-12-13 21:05" into "2026-12-13-2105": position 10, the space, becomes a dash,
    // then the colon now at 13 is removed.
    stamp[10] = '-';
    stamp.erase(13, 1);
    const std::string base = "backup-" + firmware + "-" + stamp;
    std::string name = base;
    // If backup-C100XEDB2-2026-12-13-2105 exists in parent, tries -2, -3 and so on until a name is
    // free.
    for (int n = 2; std::filesystem::exists(path_in(parent, name)); ++n) name = base + "-" + std::to_string(n);
    // For the current folder the bare name is returned, without the "./" that path_in would add.
    return parent == "." || parent.empty() ? name : path_in(parent, name);
}

}  // namespace dl
