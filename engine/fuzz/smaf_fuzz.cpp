// libFuzzer target: any input either is refused by the parser or renders
// (a bounded stretch of it) without fault.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "song.hpp"
#include "synth.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ma3::Song song;
    if (!ma3::parseSmaf(data, size, song)) return 0;
    ma3::Synth synth(song, 8000);
    std::vector<std::int16_t> pcm(2048);
    for (int i = 0; i < 16 && synth.render(pcm.data(), pcm.size()) > 0; ++i) {
    }
    return 0;
}
