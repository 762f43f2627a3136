// MPEG audio (Layer III) decoding. The decoder is the platform's: natively
// libmpg123 (mp3_mpg123.cpp), on Windows the system's MPEG Layer-3 codec
// through the audio compression manager (mp3_acm.cpp). The frame header
// reader below is portable and tells an MP3 file from other bytes.
#pragma once

#include "audio/pcm.hpp"

namespace convert::audio {

struct Mp3Frame {
    int version = 1;        // 1: MPEG-1, 2: MPEG-2, 25: MPEG-2.5
    int rate = 0;           // Hz
    int channels = 0;
    int bitrate = 0;        // kbit/s
    std::size_t bytes = 0;  // the whole frame
};

// Reads a Layer III frame header at p (4 bytes); false when there is none.
bool readMp3Frame(const std::uint8_t* p, std::size_t size, Mp3Frame& frame);

// Offset of the first Layer III frame that two more follow right after it
// (past an ID3v2 tag), or size when there is none in the first 64 KB.
std::size_t findMp3Start(const std::uint8_t* data, std::size_t size, Mp3Frame* first = nullptr);

bool looksLikeMp3(const std::uint8_t* data, std::size_t size);

// True when the frames, followed from the first, end with one cut short by
// the end of the file (the file was truncated inside its last frame).
bool endsInsideFrame(const std::uint8_t* data, std::size_t size);

// Decodes the window of an MP3 file; Error when it is not one.
Pcm readMp3(const std::uint8_t* data, std::size_t size, const Window& window = {});

}  // namespace convert::audio
