// MP3 decoding on Windows: the system's MPEG Layer-3 codec, reached through
// the audio compression manager (msacm32), converts the frames to 16-bit PCM.
#include <windows.h>
// After windows.h, which leaves the multimedia headers out when lean.
#include <mmsystem.h>
#include <mmreg.h>
#include <msacm.h>

#include <algorithm>
#include <cstring>

#include "audio/mp3.hpp"

namespace convert::audio {

namespace {

// Owns an ACM stream that turns MP3 frames into interleaved 16-bit PCM; it is opened once from the
// first frame and closed on destruction, and copying is deleted so the handle is closed only once.
class Stream {
public:
    // The input format takes its rate, channels, bit rate and block size from that one frame, so
    // 128 kbit/s gives 16000 bytes a second; the output keeps the same rate and channels at 2
    // bytes a sample.
    explicit Stream(const Mp3Frame& f) {
        MPEGLAYER3WAVEFORMAT in{};
        in.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
        in.wfx.nChannels = WORD(f.channels);
        in.wfx.nSamplesPerSec = DWORD(f.rate);
        in.wfx.nAvgBytesPerSec = DWORD(f.bitrate * 1000 / 8);
        in.wfx.nBlockAlign = 1;
        in.wfx.wBitsPerSample = 0;
        in.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
        in.wID = MPEGLAYER3_ID_MPEG;
        in.fdwFlags = MPEGLAYER3_FLAG_PADDING_OFF;
        in.nBlockSize = WORD(f.bytes);
        in.nFramesPerBlock = 1;
        in.nCodecDelay = 0;
        WAVEFORMATEX out{};
        out.wFormatTag = WAVE_FORMAT_PCM;
        out.nChannels = WORD(f.channels);
        out.nSamplesPerSec = DWORD(f.rate);
        out.wBitsPerSample = 16;
        out.nBlockAlign = WORD(2 * f.channels);
        out.nAvgBytesPerSec = out.nSamplesPerSec * out.nBlockAlign;
        const MMRESULT rc = acmStreamOpen(&stream_, nullptr, &in.wfx, &out, nullptr, 0, 0,
                                          ACM_STREAMOPENF_NONREALTIME);
        // ACMERR_NOTPOSSIBLE means no installed codec offers this conversion, which gets its own
        // message.
        if (rc != MMSYSERR_NOERROR)
            throw Error(rc == ACMERR_NOTPOSSIBLE
                                 ? "this system has no MPEG Layer-3 codec to decode the MP3 file"
                                 : "the system's MPEG Layer-3 codec refused the MP3 file");
    }
    ~Stream() { acmStreamClose(stream_, 0); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    HACMSTREAM get() const { return stream_; }

private:
    HACMSTREAM stream_ = nullptr;
};

// Prepares one source and one destination buffer with the stream and unprepares them on
// destruction; the vectors must outlive it and must not be resized, because the header keeps their
// data pointers.
class Header {
public:
    Header(HACMSTREAM stream, std::vector<BYTE>& src, std::vector<BYTE>& dst)
        : stream_(stream), srcLength_(DWORD(src.size())), dstLength_(DWORD(dst.size())) {
        h_.cbStruct = sizeof h_;
        h_.pbSrc = src.data();
        h_.cbSrcLength = DWORD(src.size());
        h_.pbDst = dst.data();
        h_.cbDstLength = DWORD(dst.size());
        if (acmStreamPrepareHeader(stream_, &h_, 0) != MMSYSERR_NOERROR)
            throw Error("the system's MPEG Layer-3 codec cannot take buffers");
    }
    ~Header() {
        // Unpreparing wants the lengths the header was prepared with.
        h_.cbSrcLength = srcLength_;
        h_.cbDstLength = dstLength_;
        acmStreamUnprepareHeader(stream_, &h_, 0);
    }
    Header(const Header&) = delete;
    Header& operator=(const Header&) = delete;
    ACMSTREAMHEADER& operator*() { return h_; }

private:
    HACMSTREAM stream_;
    // Kept because the decode loop rewrites cbSrcLength before every conversion.
    DWORD srcLength_, dstLength_;
    ACMSTREAMHEADER h_{};
};

}  // namespace

// Feeds the file from its first chained frame in pieces of up to kChunk bytes and hands each block
// of decoded frames to a MonoMixer built with the first frame's rate and channels.
Pcm readMp3(const std::uint8_t* data, std::size_t size, const Window& window) {
    Mp3Frame first;
    const std::size_t start = findMp3Start(data, size, &first);
    if (start >= size) throw Error("not an MP3 file (no MPEG Layer-3 frames)");

    Stream stream(first);
    constexpr DWORD kChunk = 16384;
    DWORD dstSize = 0;
    // Asks how much PCM a full source chunk can yield; when the codec cannot say, 64 chunks (1
    // MiB) is used.
    if (acmStreamSize(stream.get(), kChunk, &dstSize, ACM_STREAMSIZEF_SOURCE) != MMSYSERR_NOERROR ||
        dstSize == 0)
        dstSize = kChunk * 64;
    std::vector<BYTE> src(kChunk), dst(dstSize);
    Header header(stream.get(), src, dst);
    ACMSTREAMHEADER& h = *header;

    MonoMixer mixer(first.rate, first.channels, window);
    std::size_t pos = start, held = 0;
    bool decoded = false, full = false;
    for (;;) {
        // A codec that takes the whole source keeps what did not fit the
        // output buffer (Wine's does): while the buffer comes back full, it
        // is emptied before more of the file goes in, and again at the end.
        if (!full) {
            const std::size_t take = std::min<std::size_t>(kChunk - held, size - pos);
            std::memcpy(src.data() + held, data + pos, take);
            pos += take;
            held += take;
        }
        // Once the whole file is in the buffer, every call carries the end flag; before that, only
        // whole blocks are converted and a partial frame waits for more bytes.
        const bool last = pos == size;
        h.cbSrcLength = DWORD(held);
        h.cbSrcLengthUsed = 0;
        h.cbDstLengthUsed = 0;
        const MMRESULT rc = acmStreamConvert(stream.get(), &h,
                                             last ? ACM_STREAMCONVERTF_END : ACM_STREAMCONVERTF_BLOCKALIGN);
        if (rc != MMSYSERR_NOERROR) {
            if (decoded) break;  // damage after sound was decoded: keep what was
            throw Error("the system's MPEG Layer-3 codec cannot decode the MP3 file");
        }
        // Output bytes to frames: stereo has 4 bytes a frame, so 8192 bytes are 2048 frames.
        const std::size_t frames = h.cbDstLengthUsed / (2u * unsigned(first.channels));
        if (frames) {
            decoded = true;
            mixer.add16(reinterpret_cast<const std::int16_t*>(dst.data()), frames);
        }
        // Bytes the codec did not take are moved to the front, to be topped up from the file on
        // the next pass.
        const std::size_t used = std::min<std::size_t>(h.cbSrcLengthUsed, held);
        std::memmove(src.data(), src.data() + used, held - used);
        held -= used;
        // Full means less than one frame of room was left; the next pass converts again without
        // adding input, to drain what the codec kept.
        full = h.cbDstLengthUsed + 2u * unsigned(first.channels) > dst.size();
        if (full) continue;
        // At the end, the loop stops when nothing is held or a pass made no progress, so trailing
        // bytes that never decode cannot keep it looping.
        if (last && (held == 0 || (used == 0 && frames == 0))) break;
        if (!last && used == 0 && frames == 0 && held == kChunk) break;  // stuck: undecodable
    }
    if (!decoded) throw Error("the MP3 file holds no sound");
    return mixer.finish();
}

}  // namespace convert::audio
