// Sequences of score and audio tracks: the Huffman coding of the compressed
// Mobile Standard, the Mobile Standard's MIDI-like events and the Handy
// Phone Standard's packed ones, as timed events of the song.
#include <algorithm>

#include "smaf_parts.hpp"

namespace ma3::smaf {

namespace {

// The bits of a compressed sequence, most significant first.
struct Bits {
    const std::uint8_t* p;
    std::size_t n, bit = 0;
    int get() {
        if (bit >= n * 8) throw Fail{"truncated compressed sequence"};
        int b = (p[bit >> 3] >> (7 - (bit & 7))) & 1;
        ++bit;
        return b;
    }
    unsigned bits(int k) {
        unsigned v = 0;
        while (k--) v = (v << 1) | unsigned(get());
        return v;
    }
};

constexpr int kLeaves = 256;

// Reads the Huffman tree into left and right (nodes from kLeaves up,
// leaves the byte values below) and returns its root. Iterative: a stack
// of nodes waiting for a right child.
int readTree(Bits& in, std::vector<int>& left, std::vector<int>& right) {
    int avail = kLeaves;
    struct Pending {
        int node;
        bool leftDone;
    };
    std::vector<Pending> stack;
    int root = -1;
    for (;;) {
        int value;
        if (in.get()) {
            if (avail >= 2 * kLeaves - 1) throw Fail{"bad compressed tree"};
            int node = avail++;
            stack.push_back({node, false});
            continue;
        }
        value = int(in.bits(8));
        // Attach value (and any subtree it completes) to its parents.
        for (;;) {
            if (stack.empty()) {
                root = value;
                break;
            }
            Pending& top = stack.back();
            if (!top.leftDone) {
                left[top.node] = value;
                top.leftDone = true;
                value = -1;
                break;
            }
            right[top.node] = value;
            value = top.node;
            stack.pop_back();
        }
        if (root >= 0) return root;
    }
}

}  // namespace

// Sequence data of the compressed Mobile Standard: a 32-bit decoded size, a
// Huffman tree (1 = node with two subtrees, 0 = leaf and its 8-bit byte),
// then the codes, most significant bit first.
std::vector<std::uint8_t> huffmanDecode(const std::uint8_t* p, std::size_t n) {
    Bits in{p, n};
    std::uint32_t size = in.bits(32);
    if (size > n * 8 || size > (16u << 20)) throw Fail{"bad compressed size"};
    std::vector<int> left(2 * kLeaves), right(2 * kLeaves);
    const int root = readTree(in, left, right);
    std::vector<std::uint8_t> out;
    out.reserve(size);
    for (std::uint32_t i = 0; i < size; ++i) {
        int j = root;
        while (j >= kLeaves) j = in.get() ? right[j] : left[j];
        out.push_back(std::uint8_t(j));
    }
    return out;
}

namespace {

std::uint32_t addTime(std::uint32_t t, std::uint64_t dt) {
    std::uint64_t s = std::uint64_t(t) + dt;
    if (s > kMaxLengthMs) throw Fail{"melody too long"};
    return std::uint32_t(s);
}

void noteEvents(Song& song, std::uint32_t& nextId, std::uint32_t t, int ch, int note, int vel,
                std::uint64_t gateMs, bool wave) {
    std::uint32_t end = addTime(t, gateMs);
    Event on{t, wave ? EventType::WaveOn : EventType::NoteOn, std::uint16_t(ch), note, vel, ++nextId};
    Event off{end, wave ? EventType::WaveOff : EventType::NoteOff, std::uint16_t(ch), note, 0, nextId};
    song.events.push_back(on);
    song.events.push_back(off);
    song.lengthMs = std::max(song.lengthMs, end);
}

void control(Song& song, std::uint32_t t, int ch, EventType type, int a) {
    song.events.push_back(Event{t, type, std::uint16_t(ch), a, 0, 0});
}

// A control change of a Mobile Standard sequence: the controllers the
// synthesizer follows, and the bend range through registered parameter 0.
void controlChange(Song& song, std::uint32_t t, int ch, int cc, int v, int& rpnMsb, int& rpnLsb) {
    switch (cc) {
    case 0x00: control(song, t, ch, EventType::BankMsb, v); break;
    case 0x20: control(song, t, ch, EventType::BankLsb, v); break;
    case 0x01: control(song, t, ch, EventType::Modulation, v); break;
    case 0x07: control(song, t, ch, EventType::Volume, v); break;
    case 0x0A: control(song, t, ch, EventType::Pan, v); break;
    case 0x0B: control(song, t, ch, EventType::Expression, v); break;
    case 0x65: rpnMsb = v; break;
    case 0x64: rpnLsb = v; break;
    case 0x06:
        if (rpnMsb == 0 && rpnLsb == 0) control(song, t, ch, EventType::BendRange, v);
        break;
    default: break;
    }
}

// A system event of a Mobile Standard sequence: exclusives are skipped,
// of the meta events only the end of the sequence (true) and no-ops pass.
bool systemEvent(Reader& r, std::uint8_t st) {
    if (st == 0xF0) {
        std::uint32_t n = r.varlen();
        r.skip(n);
        return false;
    }
    if (st != 0xFF) throw Fail{"bad sequence event"};
    std::uint8_t k = r.byte();
    if (k == 0x2F) {
        r.byte();
        return true;
    }
    if (k != 0x00) throw Fail{"bad sequence event"};
    return false;
}

}  // namespace

void mobileSequence(const std::vector<std::uint8_t>& seq, int track, TrackTime tb, Song& song,
                    std::uint32_t& nextId) {
    Reader r(seq.data(), seq.size());
    std::uint32_t t = 0;
    int base = track * 16;
    int rpnMsb = 127, rpnLsb = 127;
    // A note without velocity takes the last velocity of its channel.
    int lastVelocity[16];
    std::fill(lastVelocity, lastVelocity + 16, 64);
    while (!r.done()) {
        t = addTime(t, std::uint64_t(r.varlen()) * tb.durMs);
        std::uint8_t st = r.byte();
        int ch = base + (st & 0x0F);
        switch (st & 0xF0) {
        case 0x80: {
            int note = r.byte() & 0x7F;
            noteEvents(song, nextId, t, ch, note, lastVelocity[st & 0x0F], std::uint64_t(r.varlen()) * tb.gateMs,
                       false);
            break;
        }
        case 0x90: {
            int note = r.byte() & 0x7F;
            int vel = r.byte() & 0x7F;
            lastVelocity[st & 0x0F] = vel;
            noteEvents(song, nextId, t, ch, note, vel, std::uint64_t(r.varlen()) * tb.gateMs, false);
            break;
        }
        case 0xA0: r.skip(2); break;
        case 0xB0: {
            int cc = r.byte() & 0x7F, v = r.byte() & 0x7F;
            controlChange(song, t, ch, cc, v, rpnMsb, rpnLsb);
            break;
        }
        case 0xC0: control(song, t, ch, EventType::Program, r.byte() & 0x7F); break;
        case 0xD0: r.skip(1); break;
        case 0xE0: {
            int lsb = r.byte() & 0x7F, msb = r.byte() & 0x7F;
            control(song, t, ch, EventType::PitchBend, (msb << 7) | lsb);
            break;
        }
        case 0xF0:
            if (systemEvent(r, st)) {
                song.lengthMs = std::max(song.lengthMs, t);
                return;
            }
            break;
        default: throw Fail{"bad sequence event"};  // running status is not part of SMAF
        }
    }
    song.lengthMs = std::max(song.lengthMs, t);
}

// Handy Phone Standard: four channels, notes as channel/octave/note bytes.
void handyPhoneSequence(const std::uint8_t* p, std::size_t n, int track, TrackTime tb, Song& song,
                        std::uint32_t& nextId, bool audio) {
    Reader r(p, n);
    std::uint32_t t = 0;
    int base = track * 16;
    while (!r.done()) {
        t = addTime(t, std::uint64_t(r.hpsLength()) * tb.durMs);
        std::uint8_t e = r.byte();
        if (e == 0xFF) {
            std::uint8_t k = r.byte();
            if (k == 0xF0) {
                r.skip(r.byte());
            } else if (k != 0x00) {
                throw Fail{"bad sequence event"};
            }
            continue;
        }
        if (e != 0x00) {
            int ch = base + (e >> 6);
            std::uint64_t gate = std::uint64_t(r.hpsLength()) * tb.gateMs;
            if (audio) {
                noteEvents(song, nextId, t, ch, e & 0x3F, 127, gate, true);
            } else {
                // Octaves 0 to 3 of notes 1 to 12 span keys 37 to 84.
                int note = 36 + 12 * ((e >> 4) & 3) + (e & 0x0F);
                noteEvents(song, nextId, t, ch, note, 100, gate, false);
            }
            continue;
        }
        std::uint8_t e2 = r.byte();
        if (e2 == 0x00) {
            if (r.byte() != 0x00) throw Fail{"bad end of sequence"};
            song.lengthMs = std::max(song.lengthMs, t);
            return;
        }
        int ch = base + (e2 >> 6);
        int kind = (e2 >> 4) & 3, d = e2 & 0x0F;
        static const int modTable[16] = {0, 0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 96, 112, 127, 127};
        switch (kind) {
        case 0: control(song, t, ch, EventType::Expression, d <= 1 ? 0 : std::min(127, d * 8 + 15)); break;
        case 1: control(song, t, ch, EventType::PitchBend, std::min(16383, d * 8 * 128)); break;
        case 2: control(song, t, ch, EventType::Modulation, modTable[d]); break;
        default: {
            int v = r.byte();
            switch (d) {
            case 0: control(song, t, ch, EventType::Program, v & 0x7F); break;
            case 1: control(song, t, ch, EventType::BankMsb, v & 0x7F); break;
            case 2: control(song, t, ch, EventType::OctaveShift, v & 0x80 ? -(v & 7) : (v & 7)); break;
            case 3: control(song, t, ch, EventType::Modulation, v & 0x7F); break;
            case 4: control(song, t, ch, EventType::PitchBend, (v & 0x7F) << 7); break;
            case 7: control(song, t, ch, EventType::Volume, v & 0x7F); break;
            case 10: control(song, t, ch, EventType::Pan, v & 0x7F); break;
            case 11: control(song, t, ch, EventType::Expression, v & 0x7F); break;
            default: break;
            }
        }
        }
    }
    song.lengthMs = std::max(song.lengthMs, t);
}

}  // namespace ma3::smaf
