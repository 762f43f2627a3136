// make_melody OUT SIZE SEED: a SMAF melody of exactly SIZE bytes (two notes
// and filler), for the command line's end-to-end cases that need one of a
// given size.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "smafwriter/smafwriter.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_melody OUT SIZE SEED\n");
        return 1;
    }
    smafwriter::Melody m;
    m.notes = {{0, 300, 60, 100, 0}, {300, 300, 67, 100, 0}};
    m.fillerTag = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    const auto bytes = smafwriter::build(m, std::strtoul(argv[2], nullptr, 10));
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
