/*
 * Reads a RIFF WAVE file held in memory. A walk over its chunks finds exactly one format chunk and
 * one data chunk, in either order. parseFormat accepts integer PCM of 8 to 32 bits and 32-bit
 * float, plain or extensible. The frames of the window are then turned into floats and handed to a
 * MonoMixer. A file damaged or cut short after both chunks were found still yields its sound.
 */
#include "audio/wav.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace convert::audio {

namespace {

constexpr std::uint16_t kFormatPcm = 0x0001;
constexpr std::uint16_t kFormatFloat = 0x0003;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// A sub-format GUID is its format tag followed by these 14 bytes.
constexpr std::uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Little-endian reads, the byte order of every RIFF field.
std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// Names common compressed format tags for the error message; any other tag is shown in
// hexadecimal.
std::string formatName(std::uint16_t tag) {
    switch (tag) {
    case 0x0002: return "Microsoft ADPCM";
    case 0x0006: return "A-law";
    case 0x0007: return "mu-law";
    case 0x0011: return "IMA ADPCM";
    case 0x0031: return "GSM 6.10";
    case 0x0050: return "MPEG";
    case 0x0055: return "MPEG Layer-3";
    default: {
        char text[16];
        std::snprintf(text, sizeof text, "0x%04X", tag);
        return std::string("format ") + text;
    }
    }
}

struct Format {
    std::uint16_t tag = 0;
    int channels = 0, rate = 0, bits = 0, blockAlign = 0;
};

Format parseFormat(const std::uint8_t* p, std::uint32_t size) {
    if (size < 16) throw Error("damaged WAV file: its format chunk is too short");
    Format f;
    f.tag = le16(p);
    f.channels = le16(p + 2);
    // The rate is capped at the int range before the 1000 to 384000 Hz check, so a huge stored
    // value is refused rather than wrapping.
    f.rate = int(std::min<std::uint32_t>(le32(p + 4), 0x7FFFFFFF));
    f.blockAlign = le16(p + 12);
    f.bits = le16(p + 14);
    if (f.tag == kFormatExtensible) {
        // The extension's size field must cover the 22 bytes that end with the sub-format GUID,
        // whose first two bytes are the real format tag.
        if (size < 40 || le16(p + 16) < 22)
            throw Error("damaged WAV file: its extensible format chunk is too short");
        // The container's bits per sample are what the data holds; the
        // valid bits only say how many of them carry sound.
        const std::uint8_t* guid = p + 24;
        f.tag = le16(guid);
        if (std::memcmp(guid + 2, kGuidTail, sizeof kGuidTail) != 0)
            throw Error("not a PCM WAV file: its sub-format is not a standard one");
    }
    if (f.tag != kFormatPcm && f.tag != kFormatFloat)
        throw Error("not a PCM WAV file: its sound is compressed (" + formatName(f.tag) +
                         "); save it as PCM (8, 16 or 24 bits)");
    if (f.tag == kFormatPcm && f.bits != 8 && f.bits != 16 && f.bits != 24 && f.bits != 32)
        throw Error("WAV file with " + std::to_string(f.bits) +
                         "-bit samples: only 8, 16, 24 and 32 bits are read");
    if (f.tag == kFormatFloat && f.bits != 32)
        throw Error("WAV file with " + std::to_string(f.bits) +
                         "-bit floating-point samples: only 32 bits are read");
    if (f.channels < 1 || f.channels > 8)
        throw Error("WAV file with " + std::to_string(f.channels) +
                         " channels: 1 to 8 are read");
    if (f.rate < 1000 || f.rate > 384000)
        throw Error("WAV file with a sample rate of " + std::to_string(f.rate) +
                         " Hz: 1000 to 384000 Hz are read");
    // The block alignment must be the frame size, e.g. 6 bytes for stereo 24-bit, because readWav
    // steps through the data by it.
    if (f.blockAlign != f.channels * f.bits / 8)
        throw Error("damaged WAV file: its frame size does not match its channels and bits");
    return f;
}

// One sample at full scale +-1; a floating-point sample that is no number
// (or absurdly loud) is 0 and counted in `silenced`.
float sampleAt(const std::uint8_t* p, const Format& f, std::size_t& silenced) {
    switch (f.bits) {
    // 8-bit samples are unsigned around 128: 0 gives -1 and 255 gives 0.992.
    case 8: return (int(p[0]) - 128) / 128.0f;
    case 16: return std::int16_t(le16(p)) / 32768.0f;
    // The three bytes go into the top of a 32-bit word so the sign comes from the third byte;
    // bytes FF FF 7F give 0.99999988.
    case 24: return float(std::int32_t(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 |
                                       std::uint32_t(p[2]) << 24) /
                          2147483648.0);
    default:
        if (f.tag == kFormatFloat) {
            float v;
            const std::uint32_t bits = le32(p);
            std::memcpy(&v, &bits, 4);
            // Not-a-number and infinities would poison every later sum.
            if (v == v && v > -8.0f && v < 8.0f) return v;
            ++silenced;
            return 0.0f;
        }
        // A 32-bit sample that is not float is a signed integer.
        return float(std::int32_t(le32(p)) / 2147483648.0);
    }
}

}  // namespace

bool looksLikeWav(const std::uint8_t* data, std::size_t size) {
    return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0;
}

Pcm readWav(const std::uint8_t* data, std::size_t size, const Window& window) {
    if (!looksLikeWav(data, size)) throw Error("not a WAV file (no RIFF WAVE header)");
    Format format;
    bool haveFormat = false;
    const std::uint8_t* samples = nullptr;
    std::size_t dataSize = 0;
    std::size_t pos = 12;
    // The walk starts after the 12-byte RIFF header; each chunk is a 4-byte id, a 32-bit length,
    // then a body padded to an even size.
    while (pos < size) {
        if (size - pos < 8) {
            if (samples && haveFormat) break;  // a stray tail after the sound
            throw Error("truncated WAV file: it ends inside a chunk header");
        }
        const std::uint8_t* id = data + pos;
        const std::uint32_t length = le32(data + pos + 4);
        const std::size_t left = size - pos - 8;
        if (std::memcmp(id, "data", 4) == 0) {
            if (samples) throw Error("damaged WAV file: it has two data chunks");
            samples = data + pos + 8;
            // Writers that stream leave the size at its largest: the sound
            // then runs to the end of the file.
            if (length == 0xFFFFFFFFu) {
                dataSize = left;
            } else if (length > left) {
                throw Error("truncated WAV file: its sound should have " + std::to_string(length) +
                                 " bytes, the file holds " + std::to_string(left));
            } else {
                dataSize = length;
            }
        } else if (length > left) {
            if (samples && haveFormat) break;  // a damaged chunk after the sound
            throw Error("truncated WAV file: a chunk runs past its end");
        } else if (std::memcmp(id, "fmt ", 4) == 0) {
            if (haveFormat) throw Error("damaged WAV file: it has two format chunks");
            format = parseFormat(data + pos + 8, length);
            haveFormat = true;
        }
        // The step is the body plus its pad byte, capped to what is left; a chunk that reaches the
        // end of the file ends the walk, e.g. in 100 bytes a chunk at 12 with length 80.
        const std::size_t step = std::size_t(std::min<std::uint64_t>(length, left)) + (length & 1);
        if (step >= size - pos - 8) break;
        pos += 8 + step;
    }
    if (!haveFormat) throw Error("damaged WAV file: it has no format chunk");
    if (!samples) throw Error("damaged WAV file: it has no data chunk");
    // A partial frame at the end of the data is dropped; data shorter than one frame is refused.
    const std::size_t frames = dataSize / std::size_t(format.blockAlign);
    if (frames == 0) throw Error("the WAV file holds no sound");

    MonoMixer mixer(format.rate, format.channels, window);
    // The window is capped to the frames present, and the frames before and after it are skipped
    // without being read, so the mixer still counts them all and reports the whole file's length.
    const std::size_t first = std::size_t(std::min<std::uint64_t>(mixer.first(), frames));
    const std::size_t end = std::size_t(std::min<std::uint64_t>(mixer.end(), frames));
    mixer.skip(first);
    float frame[8];
    std::size_t silenced = 0;
    const int width = format.bits / 8;
    // frame holds at most 8 samples, which the channel limit in parseFormat keeps within bounds.
    for (std::size_t i = first; i < end; ++i) {
        const std::uint8_t* p = samples + i * std::size_t(format.blockAlign);
        for (int c = 0; c < format.channels; ++c) frame[c] = sampleAt(p + c * width, format, silenced);
        mixer.addFrame(frame);
    }
    mixer.skip(frames - end);
    Pcm pcm = mixer.finish();
    pcm.silenced = silenced;
    return pcm;
}

}  // namespace convert::audio
