#include "midi/midi.hpp"

namespace convert {

std::vector<std::uint8_t> convertMidi(const std::vector<std::uint8_t>& data, const Options&, Report&) {
    readMidi(data.data(), data.size());
    return {};
}

}  // namespace convert
