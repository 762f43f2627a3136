// mkfirmware: writes the stand-in firmware data of the simulated phone.
//
//   mkfirmware loader <file>
//       the stand-in flash loader (S-record text)
//   mkfirmware all <folder> <loader file>
//       everything the simulated phone, the tests and the demo use: the
//       stock dumps, sector images, patch files and demo melodies, and a
//       copy of the loader file the flasher carries (the stand-in, or the
//       genuine one where a user has put it in place)
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "standin/firmware.hpp"
#include "standin/loader_file.hpp"
#include "standin/tunes.hpp"

namespace fs = std::filesystem;

namespace {

// Writes through a temporary beside the target and renames it, so an
// interrupted run never leaves a half-written file that looks complete.
void writeFile(const fs::path& path, const void* data, std::size_t size) {
    fs::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot create " + tmp.string());
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.close();
        if (!out) throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, path);
}

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    writeFile(path, bytes.data(), bytes.size());
}

void writeLoader(const fs::path& path) {
    const std::string text = standin::loaderFile();
    writeFile(path, text.data(), text.size());
}

std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    return bytes;
}

// File name of the dump of a firmware version, as the simulated phone and
// the tests expect it.
std::string dumpName(const stock::FirmwareProfile& fw) {
    return std::string("dump-") + fw.version + ".bin";
}

void writeAll(const fs::path& folder, const fs::path& loader) {
    const auto loaderBytes = readFile(loader);  // before anything is written
    // The demo folder holds exactly the current demo melodies.
    fs::remove_all(folder / "demo");
    fs::create_directories(folder / "demo");
    for (const stock::FirmwareProfile& fw : stock::kProfiles) {
        const auto dump = standin::stockDump(fw);
        writeFile(folder / dumpName(fw), dump);
        writeFile(folder / fw.slotTableFile, standin::sectorImage(dump, stock::kSlotTableSector));
        writeFile(folder / fw.nameTableFile, standin::sectorImage(dump, stock::kNameTableSector));
        writeFile(folder / fw.patchFile, standin::patchFile(dump, fw));
    }
    for (const standin::DemoMelody& demo : standin::demoMelodies())
        writeFile(folder / "demo" / demo.fileName, smafwriter::build(demo.melody, demo.size));
    writeFile(folder / "1000k_cs0.s37", loaderBytes);
}

int usage() {
    std::fputs("usage: mkfirmware loader <file>\n"
               "       mkfirmware all <folder> <loader file>\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && std::strcmp(argv[1], "loader") == 0) {
            writeLoader(argv[2]);
        } else if (argc == 4 && std::strcmp(argv[1], "all") == 0) {
            writeAll(argv[2], argv[3]);
        } else {
            return usage();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkfirmware: %s\n", e.what());
        return 1;
    }
    return 0;
}
