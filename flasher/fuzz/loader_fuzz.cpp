// libFuzzer target: the flasher's indexing of a loader text into the lines
// it sends. Whatever the text, the lines lie inside it in order, none is
// longer than one command write, and none holds the CR that ended it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "flasher/protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> lines;
    if (!flasher::indexLoaderLines(text, lines)) return 0;
    const char* last = text.data();
    for (std::string_view line : lines) {
        if (line.data() < last || line.data() + line.size() > text.data() + text.size()) std::abort();
        if (line.size() > 254 || line.find('\r') != std::string_view::npos) std::abort();
        last = line.data() + line.size();
    }
    return 0;
}
