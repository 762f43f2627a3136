// extract_dump DUMP FOLDER: cuts the stock melodies out of a dump with the
// melody workspace's own extraction, as "Flash!"'s double-click on a stock
// slot does. Exit code 0 when 114 files were written, 2 when the dump was not
// recognised, 1 on a failure (with its message).
#include <cstdio>

#include "testing/stdplatform.hpp"
#include "dump/extract.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: extract_dump DUMP FOLDER\n");
        return 1;
    }
    melodies::StdFileSystem fs;
    melodies::Status status;
    switch (melodies::extractMelodies(fs, argv[1], argv[2], nullptr, status)) {
    case melodies::ExtractOutcome::Extracted: return 0;
    case melodies::ExtractOutcome::NotRecognised:
        std::fprintf(stderr, "extract_dump: %s is not a dump the extraction recognises\n", argv[1]);
        return 2;
    default:
        std::fprintf(stderr, "extract_dump: %s\n", status.message().c_str());
        return 1;
    }
}
