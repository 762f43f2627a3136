/*
 * Finds and measures MPEG Layer III frames without decoding them. readMp3Frame checks one 4-byte
 * header and works out the frame's rate, channels and byte length. findMp3Start skips an ID3v2 tag
 * and accepts the first header that two more of the same version and rate follow. looksLikeMp3 and
 * endsInsideFrame both begin their work from that start.
 */
#include "audio/mp3.hpp"

#include <algorithm>

namespace convert::audio {

bool readMp3Frame(const std::uint8_t* p, std::size_t size, Mp3Frame& frame) {
    // Frame sync: every bit of the first byte and the top three bits of the second must be set.
    if (size < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const int versionBits = (p[1] >> 3) & 3;  // 0: 2.5, 1: reserved, 2: 2, 3: 1
    const int layerBits = (p[1] >> 1) & 3;    // 1: Layer III
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    // Refused: the reserved version, layers other than III, the free and bad bit-rate indexes, and
    // the reserved rate index.
    if (versionBits == 1 || layerBits != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    static const int kBitrate1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kBitrate2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int kRate[3] = {44100, 48000, 32000};
    const bool mpeg1 = versionBits == 3;
    frame.version = mpeg1 ? 1 : versionBits == 2 ? 2 : 25;
    // MPEG-2 halves the rate and MPEG-2.5 quarters it, so rate index 0 gives 44100, 22050 or 11025
    // Hz.
    frame.rate = kRate[rateIndex] / (mpeg1 ? 1 : versionBits == 2 ? 2 : 4);
    frame.bitrate = (mpeg1 ? kBitrate1 : kBitrate2)[bitrateIndex];
    frame.channels = (p[3] >> 6) == 3 ? 1 : 2;
    const int padding = (p[2] >> 1) & 1;
    // Example: MPEG-1 at 128 kbit/s and 44100 Hz is 144000 * 128 / 44100 = 417 bytes by integer
    // division, or 418 with padding.
    frame.bytes = std::size_t((mpeg1 ? 144000 : 72000) * frame.bitrate / frame.rate + padding);
    return true;
}

std::size_t findMp3Start(const std::uint8_t* data, std::size_t size, Mp3Frame* first) {
    std::size_t pos = 0;
    // ID3v2: "ID3", version, flags, then the tag's size in four 7-bit bytes
    // (a footer of 10 more bytes when flag 0x10 is set).
    if (size >= 10 && data[0] == 'I' && data[1] == 'D' && data[2] == '3' &&
        ((data[6] | data[7] | data[8] | data[9]) & 0x80) == 0) {
        // The size is four 7-bit digits, so bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257 and the search
        // starts at 267; a tag claiming more than the file holds leaves the loop empty and returns
        // size.
        pos = 10 + (std::size_t(data[6]) << 21 | std::size_t(data[7]) << 14 | std::size_t(data[8]) << 7 |
                    std::size_t(data[9]));
        if (data[5] & 0x10) pos += 10;
    }
    const std::size_t limit = std::min(size, pos + 65536);
    for (; pos < limit; ++pos) {
        Mp3Frame f;
        if (!readMp3Frame(data + pos, size - pos, f)) continue;
        // Two more frames of the same kind right behind it: not a chance sync.
        std::size_t next = pos + f.bytes;
        bool chained = true;
        for (int i = 0; i < 2 && chained; ++i) {
            Mp3Frame g;
            chained = next < size && readMp3Frame(data + next, size - next, g) && g.rate == f.rate &&
                      g.version == f.version;
            next += g.bytes;
        }
        if (!chained) continue;
        if (first) *first = f;
        return pos;
    }
    return size;
}

bool looksLikeMp3(const std::uint8_t* data, std::size_t size) {
    return findMp3Start(data, size) < size;
}

bool endsInsideFrame(const std::uint8_t* data, std::size_t size) {
    std::size_t pos = findMp3Start(data, size);
    Mp3Frame f;
    while (pos < size && readMp3Frame(data + pos, size - pos, f)) {
        // A header whose frame needs more bytes than remain means the file stops inside it;
        // meeting bytes that are no header, or ending exactly on a frame boundary, gives false.
        if (f.bytes > size - pos) return true;
        pos += f.bytes;
    }
    return false;
}

}  // namespace convert::audio
