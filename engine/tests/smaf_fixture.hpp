// Small SMAF files built byte by byte for the engine's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<std::uint8_t>;

inline void be32(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(std::uint8_t(v >> s));
}

inline Bytes chunk(const char* id, const Bytes& body) {
    Bytes b(id, id + 4);
    be32(b, std::uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (auto& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

// MIDI-style variable length number.
inline Bytes varlen(std::uint32_t v) {
    Bytes b{std::uint8_t(v & 0x7F)};
    while (v >>= 7) b.insert(b.begin(), std::uint8_t(0x80 | (v & 0x7F)));
    return b;
}

// The whole file: MMMD, contents info, the given tracks, and a check value.
inline Bytes file(const Bytes& tracks) {
    Bytes cnti = chunk("CNTI", {0x00, 0x32, 0x00, 0x00, 0x00});
    Bytes body = cat({cnti, tracks, {0x00, 0x00}});
    Bytes b{'M', 'M', 'M', 'D'};
    be32(b, std::uint32_t(body.size()));
    return cat({b, body});
}

// A Mobile Standard score track (format 2 uncompressed, 1 compressed) with
// timebases of 1 ms.
inline Bytes mobileTrack(const Bytes& sequence, std::uint8_t format = 2, const Bytes& setup = {}) {
    Bytes head{format, 0x00, 0x00, 0x00};
    head.insert(head.end(), 16, 0x00);
    Bytes body = head;
    if (!setup.empty()) body = cat({body, chunk("Mtsu", setup)});
    body = cat({body, chunk("Mtsq", sequence)});
    Bytes id{'M', 'T', 'R', 0x00};
    return chunk(std::string(id.begin(), id.end()).c_str(), body);
}

// A Handy Phone Standard score track, timebases 1 ms.
inline Bytes handyTrack(const Bytes& sequence) {
    Bytes body{0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    body = cat({body, chunk("Mtsq", sequence)});
    Bytes b{'M', 'T', 'R', 0x00};
    be32(b, std::uint32_t(body.size()));
    return cat({b, body});
}

// Mobile Standard note with velocity on channel ch after a delay (ms).
inline Bytes note(std::uint32_t delay, int ch, int key, int vel, std::uint32_t gate) {
    return cat({varlen(delay), {std::uint8_t(0x90 | ch), std::uint8_t(key), std::uint8_t(vel)}, varlen(gate)});
}

inline Bytes endOfSequence(std::uint32_t delay) { return cat({varlen(delay), {0xFF, 0x2F, 0x00}}); }

// Compresses a sequence the way compressed tracks are stored: a 32-bit
// size, a Huffman tree (here the full eight-level tree, so every byte codes
// as itself) and the codes.
inline Bytes huffman(const Bytes& data) {
    std::vector<int> bits;
    auto put = [&](std::uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bits.push_back((v >> i) & 1);
    };
    put(std::uint32_t(data.size()), 32);
    // Pre-order: 255 inner nodes and 256 leaves in ascending order.
    struct Tree {
        static void write(std::vector<int>& bits, int depth, int value, decltype(put)& p) {
            if (depth == 8) {
                bits.push_back(0);
                p(std::uint32_t(value), 8);
                return;
            }
            bits.push_back(1);
            write(bits, depth + 1, value << 1, p);
            write(bits, depth + 1, (value << 1) | 1, p);
        }
    };
    Tree::write(bits, 0, 0, put);
    for (std::uint8_t c : data) put(c, 8);
    Bytes out((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) out[i / 8] |= std::uint8_t(0x80 >> (i % 8));
    return out;
}

}  // namespace fixture
