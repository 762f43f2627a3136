// The flash loader file an owner puts beside the program (the genuine one a
// real phone needs): checked as a Motorola S-record file before the library
// prefers it to the loader it carries.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace flasher {

struct LoaderText {
    std::string text;     // the records, each ended CR LF, as the phone is sent them
    bool standIn = false; // its program is the "branch to itself" stand-in
};

// The loader text of a file's bytes, or nullopt when they are not a loader
// the phone can be sent: every line one S-record (S0..S3, S5..S9; hexadecimal
// digits, its count and checksum right), at least one data record, a start
// record (S7..S9) last, a record count (S5/S6) that agrees, a line of at most
// 254 characters and at most 50000 lines. Lines may end CR LF or LF; blank
// lines at the end are allowed.
std::optional<LoaderText> checkLoaderFile(std::string_view bytes);

}  // namespace flasher
