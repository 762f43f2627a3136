// The tunes of the stand-in melodies: short public-domain melodies written
// down as notes for the stock slots that bear their names and for the demo,
// and generated motifs for the other slots.
#pragma once

#include <string>
#include <vector>

#include "smafwriter/smafwriter.hpp"

namespace standin {

// The tune of stock slot 1..114, titled with the slot's default name.
smafwriter::Melody slotTune(int slot);

struct DemoMelody {
    std::string fileName;   // with ".mmf"
    smafwriter::Melody melody;
    std::size_t size;       // exact file size
};

// The demo melodies: a handful of well-known tunes of different sizes, one
// over 64 KB and one over 256 KB (for the large-melody patch).
std::vector<DemoMelody> demoMelodies();

}  // namespace standin
