// mkfirmware: writes the stand-in firmware data of the simulated phone.
//
//   mkfirmware loader <file>    the stand-in flash loader (S-record text)
//   mkfirmware all <folder>     everything: stock dumps, sector images,
//                               patch files, the loader and demo melodies
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "standin/loader.hpp"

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

void writeLoader(const fs::path& path) {
    const std::string text = standin::loaderFile();
    writeFile(path, text.data(), text.size());
}

int usage() {
    std::fputs("usage: mkfirmware loader <file>\n"
               "       mkfirmware all <folder>\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return usage();
    try {
        if (std::strcmp(argv[1], "loader") == 0) {
            writeLoader(argv[2]);
        } else {
            return usage();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkfirmware: %s\n", e.what());
        return 1;
    }
    return 0;
}
