// Cutting the 114 stock melodies out of a firmware dump (an image of the
// phone's flash from 0x1000000 upward) into a folder of .mmf files named
// after the slots' default names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "model/platform.hpp"
#include "stock/stock.hpp"

namespace melodies {

// The firmware of a dump, by the version text at its known offset; nullptr
// for a C100XEDA2 dump, an unknown or a too short one.
const stock::FirmwareProfile* recogniseDump(File& dump);

// The melody signature scan over the stock region: an attempt reads "M",
// "M", "M", then "D", or one more byte which must be "D" ("MMMMD" matches
// at its second "M"). Failed attempts never re-read their bytes. Fed in
// pieces of any size.
class SignatureScanner {
public:
    // Returns how many bytes of `data` it consumed: all of them, or fewer
    // once the 114th signature is found.
    std::size_t feed(const std::uint8_t* data, std::size_t size);
    bool complete() const { return found_ == stock::kSlotCount; }
    int found() const { return found_; }
    std::uint64_t consumed() const { return consumed_; }
    // Start of melody k (0-based) relative to the region start.
    std::uint64_t start(int k) const { return starts_[static_cast<std::size_t>(k)]; }
    // Lengths in region order: differences of the starts, and 1261 for the last.
    std::uint64_t length(int k) const;

private:
    int state_ = 0;  // letters of the current attempt matched so far
    int found_ = 0;
    std::uint64_t consumed_ = 0;
    std::uint64_t starts_[stock::kSlotCount] = {};
};

enum class ExtractOutcome {
    Extracted,      // 114 files written
    NotRecognised,  // not a C100XEDB2/C100XEDD1 dump: nothing written, nothing to say
    Failed,         // message in the status; files written so far stay
    Busy,           // another extraction is running: request ignored
    OtherFirmware,  // a dump of another firmware than the chosen one: nothing written
};

// progress gets 0..99 as the scan moves (once per new percent); the caller
// pumps messages in it.
ExtractOutcome extractMelodies(FileSystem& fs, const std::string& dumpPath,
                               const std::string& outDir,
                               const std::function<void(int)>& progress, Status& status);

}  // namespace melodies
