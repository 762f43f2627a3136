// Stand-in for the audio half while it is not part of the build.
#include "convert.hpp"

namespace convert {

std::vector<std::uint8_t> convertAudio(Kind kind, const std::vector<std::uint8_t>&, const Options&, Report&) {
    throw Error(std::string("converting ") + kindName(kind) + " files is not part of this build");
}

}  // namespace convert
