// libFuzzer target: any input is either refused by the MIDI reader or the
// converter with a message, or becomes a SMAF file within its budget that
// the engine's parser reads and whose check value is right.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "midi/midi.hpp"
#include "smafwriter/smafwriter.hpp"
#include "song.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    convert::Options options;
    // The first byte picks a small budget, so the fitting runs too.
    options.budget = size > 0 && (data[0] & 1) ? 600 + data[0] * 8 : convert::kDefaultBudget;
    options.title = "fuzz";
    convert::Report report;
    std::vector<std::uint8_t> out;
    try {
        out = convert::convertMidi(std::vector<std::uint8_t>(data, data + size), options, report);
    } catch (const convert::Error&) {
        return 0;
    }
    ma3::Song song;
    if (out.size() > options.budget || !ma3::parseSmaf(out.data(), out.size(), song) ||
        !smafwriter::verify(out).empty())
        std::abort();
    return 0;
}
