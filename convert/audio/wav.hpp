// Reader of RIFF WAVE files: integer PCM of 8, 16, 24 or 32 bits and 32-bit
// floating point, 1 to 8 channels, any rate; plain or WAVE_FORMAT_EXTENSIBLE
// headers. Anything else (compressed formats, damaged or truncated files)
// is refused with an Error saying what is wrong.
#pragma once

#include "audio/pcm.hpp"

namespace convert::audio {

// True when the bytes start like a WAVE file (whatever follows).
bool looksLikeWav(const std::uint8_t* data, std::size_t size);

Pcm readWav(const std::uint8_t* data, std::size_t size, const Window& window = {});

}  // namespace convert::audio
