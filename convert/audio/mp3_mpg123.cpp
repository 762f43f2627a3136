// MP3 decoding with libmpg123, reading the file from memory.
#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "audio/mp3.hpp"

namespace convert::audio {

namespace {

// The file in memory and the reader's position; readMp3 keeps it on its stack and gives its
// address to libmpg123 as the handle.
struct Source {
    const std::uint8_t* data;
    std::size_t size, pos;
};

// Copies up to `bytes` from the position and advances it; once the position reaches the end it
// returns 0.
mpg123_ssize_t readSource(void* handle, void* buffer, size_t bytes) {
    Source& s = *static_cast<Source*>(handle);
    const std::size_t n = std::min(bytes, s.size - s.pos);
    std::memcpy(buffer, s.data + s.pos, n);
    s.pos += n;
    return mpg123_ssize_t(n);
}

// Moves from the start, the current position or the end; a target before the start or past the end
// returns -1 and leaves the position as it was.
off_t seekSource(void* handle, off_t offset, int whence) {
    Source& s = *static_cast<Source*>(handle);
    const long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (long long)s.pos : (long long)s.size;
    const long long to = base + offset;
    if (to < 0 || to > (long long)s.size) return -1;
    s.pos = std::size_t(to);
    return off_t(to);
}

// Closes the opened stream, then frees the handle.
struct HandleDeleter {
    void operator()(mpg123_handle* h) const {
        mpg123_close(h);
        mpg123_delete(h);
    }
};

}  // namespace

// Other bytes are rejected by the frame search before the library is touched; its global
// initialisation runs once per process under call_once.
Pcm readMp3(const std::uint8_t* data, std::size_t size, const Window& window) {
    if (!looksLikeMp3(data, size)) throw Error("not an MP3 file (no MPEG Layer-3 frames)");
    static std::once_flag init;
    std::call_once(init, [] { mpg123_init(); });

    int err = MPG123_OK;
    std::unique_ptr<mpg123_handle, HandleDeleter> mh(mpg123_new(nullptr, &err));
    if (!mh) throw Error(std::string("cannot start the MP3 decoder: ") + mpg123_plain_strerror(err));
    mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // One output encoding at the stream's own rate and channels.
    mpg123_format_none(mh.get());
    // Every rate the library lists is enabled so none is converted to another, and only signed
    // 16-bit output is, so add16 can take it directly.
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(mh.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

    Source source{data, size, 0};
    if (mpg123_replace_reader_handle(mh.get(), readSource, seekSource, nullptr) != MPG123_OK ||
        mpg123_open_handle(mh.get(), &source) != MPG123_OK)
        throw Error(std::string("cannot open the MP3 file: ") + mpg123_strerror(mh.get()));

    std::unique_ptr<MonoMixer> mixer;
    int channels = 0;
    long firstRate = 0;
    std::vector<std::int16_t> buffer(32768);
    for (;;) {
        size_t done = 0;
        // The size passed is in bytes, two a sample, and `done` comes back in bytes, so 4608 bytes
        // of stereo are 1152 frames.
        const int rc = mpg123_read(mh.get(), buffer.data(), buffer.size() * 2, &done);
        // The mixer is built on the first format report, or on the first data if no report came;
        // later reports may change the channel count but not the rate.
        if (rc == MPG123_NEW_FORMAT || (!mixer && done > 0)) {
            long rate = 0;
            int encoding = 0;
            mpg123_getformat(mh.get(), &rate, &channels, &encoding);
            if (channels < 1 || channels > 2) throw Error("cannot decode the MP3 file: bad channel count");
            if (!mixer) {
                firstRate = rate;
                mixer = std::make_unique<MonoMixer>(int(rate), channels, window);
            } else if (rate != firstRate) {
                throw Error("the MP3 file changes its sample rate midway");
            } else {
                mixer->setChannels(channels);
            }
        }
        if (done > 0 && mixer) mixer->add16(buffer.data(), done / 2 / std::size_t(channels));
        if (rc == MPG123_DONE) break;
        if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) {
            if (mixer) break;  // damage after sound was decoded: keep what was
            throw Error(std::string("cannot decode the MP3 file: ") + mpg123_strerror(mh.get()));
        }
    }
    if (!mixer) throw Error("the MP3 file holds no sound");
    return mixer->finish();
}

}  // namespace convert::audio
