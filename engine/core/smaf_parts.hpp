// What the SMAF parser's files share: its failure, the bounds-checked reader
// and the chunks of a body. The file and its tracks are walked in
// smaf_parse.cpp, setup exclusives read in smaf_setup.cpp, sequences in
// smaf_sequence.cpp and waves in smaf_waves.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "song.hpp"
#include "varlen.hpp"

namespace ma3::smaf {

// Thrown on anything malformed; parseSmaf reports why.
struct Fail {
    const char* why;
};

inline std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Bounds-checked reader over one chunk body.
class Reader {
public:
    Reader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
    bool done() const { return pos_ >= n_; }
    std::size_t left() const { return n_ - pos_; }
    std::size_t pos() const { return pos_; }
    const std::uint8_t* here() const { return p_ + pos_; }
    std::uint8_t byte() {
        if (pos_ >= n_) throw Fail{"truncated sequence"};
        return p_[pos_++];
    }
    void skip(std::size_t k) {
        if (k > left()) throw Fail{"truncated data"};
        pos_ += k;
    }
    // MIDI-style variable length number, at most four bytes.
    std::uint32_t varlen() {
        if (const auto v = readVarLen([this] { return byte(); })) return *v;
        throw Fail{"bad variable length number"};
    }
    // Handy Phone Standard numbers: one byte, or two where the first carries
    // the high part plus one.
    std::uint32_t hpsLength() {
        std::uint8_t b = byte();
        if (!(b & 0x80)) return b;
        return ((std::uint32_t(b & 0x7F) + 1) << 7) | byte();
    }

private:
    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t pos_ = 0;
};

struct Chunk {
    char id[4];
    const std::uint8_t* body;
    std::uint32_t size;
};

struct TrackTime {
    int durMs, gateMs;
};

// Splits a body into chunks; every chunk must lie wholly inside it.
std::vector<Chunk> chunks(const std::uint8_t* p, std::size_t n);
bool is(const Chunk& c, const char* id3);
bool is4(const Chunk& c, const char* id4);

// The setup chunk of a Mobile Standard score track: its FM voices go to
// song.voices (smaf_setup.cpp).
void mobileSetup(const Chunk& c, Song& song);

// Sequences (smaf_sequence.cpp): the compressed Mobile Standard's Huffman
// coding, and the events of the two sequence formats, each note given the
// next id.
std::vector<std::uint8_t> huffmanDecode(const std::uint8_t* p, std::size_t n);
void mobileSequence(const std::vector<std::uint8_t>& seq, int track, TrackTime tb, Song& song,
                    std::uint32_t& nextId);
void handyPhoneSequence(const std::uint8_t* p, std::size_t n, int track, TrackTime tb, Song& song,
                        std::uint32_t& nextId, bool audio);

// Waves (smaf_waves.cpp): one wave's data, and the stream waves of a score
// track's Mtsp chunk.
bool decodeWave(int coding, bool adpcm, const std::uint8_t* p, std::size_t n, int rate, Wave& w);
void streamWaves(const Chunk& mtsp, int track, Song& song);

}  // namespace ma3::smaf
