// The one SMAF check of the melody manager, used at a drop, at "Flash!" and
// before a preview: our engine's own parser. A file is taken exactly when
// the engine can read it as a complete SMAF melody, and refused with the
// parser's reason otherwise, so what reaches a slot, the phone or the
// preview is judged the same way everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/platform.hpp"

namespace melodies {

// Empty when the bytes are a SMAF melody the engine reads; else why not
// ("chunk runs past its container", ...).
std::string smafProblem(const std::uint8_t* data, std::size_t size);

// A melody file read whole for the check.
struct MelodyFile {
    std::int64_t size = -1;           // bytes on disk; -1 when it cannot be measured
    std::vector<std::uint8_t> bytes;  // read only when size <= the limit given
    std::string problem;              // smafProblem of the bytes; empty when sound
};

// Opens and measures the file; reads and checks it when it holds at most
// `readLimit` bytes (a larger one is measured only, problem left empty).
// A file that cannot be opened or read is a failure in the returned status.
Status readMelody(FileSystem& fs, const std::string& path, std::int64_t readLimit, MelodyFile& out);

}  // namespace melodies
