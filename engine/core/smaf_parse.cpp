// SMAF file parser: the file chunk, contents info, score tracks (Handy Phone
// Standard, Mobile Standard compressed and uncompressed), their setup
// exclusives with FM voices, stream waves, and PCM audio tracks.
#include <algorithm>
#include <cstring>

#include "song.hpp"

namespace ma3 {
namespace {

struct Fail {
    const char* why;
};

std::uint32_t be32(const std::uint8_t* p) {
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
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint8_t b = byte();
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80)) return v;
        }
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

// Splits a body into chunks; every chunk must lie wholly inside it.
std::vector<Chunk> chunks(const std::uint8_t* p, std::size_t n) {
    std::vector<Chunk> out;
    std::size_t pos = 0;
    while (pos < n) {
        if (n - pos < 8) throw Fail{"truncated chunk header"};
        Chunk c;
        std::memcpy(c.id, p + pos, 4);
        c.size = be32(p + pos + 4);
        if (c.size > n - pos - 8) throw Fail{"chunk runs past its container"};
        c.body = p + pos + 8;
        out.push_back(c);
        pos += 8 + std::size_t(c.size);
    }
    return out;
}

// Whether chunks fill a body exactly, to its last byte.
bool tiles(const std::uint8_t* p, std::size_t n) {
    std::size_t pos = 0;
    while (pos < n) {
        if (n - pos < 8 || be32(p + pos + 4) > n - pos - 8) return false;
        pos += 8 + std::size_t(be32(p + pos + 4));
    }
    return true;
}

bool is(const Chunk& c, const char* id3) { return std::memcmp(c.id, id3, 3) == 0; }
bool is4(const Chunk& c, const char* id4) { return std::memcmp(c.id, id4, 4) == 0; }

int timebaseMs(std::uint8_t code) {
    switch (code) {
    case 0x00: return 1;
    case 0x01: return 2;
    case 0x02: return 4;
    case 0x03: return 5;
    case 0x10: return 10;
    case 0x11: return 20;
    case 0x12: return 40;
    case 0x13: return 50;
    default: throw Fail{"bad timebase"};
    }
}

// Sequence data of the compressed Mobile Standard: a 32-bit decoded size, a
// Huffman tree (1 = node with two subtrees, 0 = leaf and its 8-bit byte),
// then the codes, most significant bit first.
std::vector<std::uint8_t> huffmanDecode(const std::uint8_t* p, std::size_t n) {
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
    } in{p, n};
    std::uint32_t size = in.bits(32);
    if (size > n * 8 || size > (16u << 20)) throw Fail{"bad compressed size"};
    constexpr int N = 256;
    std::vector<int> left(2 * N), right(2 * N);
    int avail = N;
    // Iterative tree reading: a stack of nodes waiting for a right child.
    struct Pending {
        int node;
        bool leftDone;
    };
    std::vector<Pending> stack;
    int root = -1;
    for (;;) {
        int value;
        if (in.get()) {
            if (avail >= 2 * N - 1) throw Fail{"bad compressed tree"};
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
        if (root >= 0) break;
    }
    std::vector<std::uint8_t> out;
    out.reserve(size);
    for (std::uint32_t i = 0; i < size; ++i) {
        int j = root;
        while (j >= N) j = in.get() ? right[j] : left[j];
        out.push_back(std::uint8_t(j));
    }
    return out;
}

// Seven-bit packing of exclusive data: each group of up to seven bytes is
// preceded by a byte holding their top bits, the first byte's in bit 6.
std::vector<std::uint8_t> unpack7(const std::uint8_t* p, std::size_t n) {
    std::vector<std::uint8_t> out;
    std::size_t i = 0;
    while (i < n) {
        std::uint8_t tops = p[i++];
        for (int k = 0; k < 7 && i < n; ++k, ++i)
            out.push_back(std::uint8_t(p[i] | (((tops >> (6 - k)) & 1) << 7)));
    }
    return out;
}

FmVoice decodeFmVoice(const std::vector<std::uint8_t>& v) {
    FmVoice voice;
    voice.drumKey = v[0];
    voice.pan = v[1] >> 3;
    voice.bo = v[1] & 3;
    voice.lfo = (v[2] >> 6) & 3;
    voice.alg = v[2] & 7;
    for (int k = 0; k < voice.operators(); ++k) {
        const std::uint8_t* d = &v[3 + 7 * k];
        FmOperator& op = voice.op[k];
        op.sr = d[0] >> 4;
        op.xof = d[0] & 0x08;
        op.sus = d[0] & 0x02;
        op.ksr = d[0] & 0x01;
        op.rr = d[1] >> 4;
        op.dr = d[1] & 15;
        op.ar = d[2] >> 4;
        op.sl = d[2] & 15;
        op.tl = d[3] >> 2;
        op.ksl = d[3] & 3;
        op.dam = (d[4] >> 5) & 3;
        op.eam = d[4] & 0x10;
        op.dvb = (d[4] >> 1) & 3;
        op.evb = d[4] & 0x01;
        op.multi = d[5] >> 4;
        op.dt = d[5] & 7;
        op.ws = d[6] >> 3;
        op.fb = d[6] & 7;
    }
    return voice;
}

// One exclusive message of a Mobile Standard setup (without F0, length and
// F7). MA-3 voice messages: 43 79 06 7F 01 msb lsb program drum-note type
// followed by the seven-bit packed voice.
void setupExclusive(const std::uint8_t* x, std::size_t n, Song& song) {
    if (n < 10 || x[0] != 0x43 || x[1] != 0x79 || x[3] != 0x7F || x[4] != 0x01) return;
    if (x[9] != 0) return;  // PCM voices are played with built-in sounds
    std::vector<std::uint8_t> v = unpack7(x + 10, n - 10);
    if (v.size() < 3) return;
    int alg = v[2] & 7;
    std::size_t need = 3 + 7 * std::size_t(alg < 2 ? 2 : 4);
    if (v.size() < need) return;
    int msb = x[5], lsb = x[6], program = x[7], drum = x[8];
    song.voices[voiceKey(msb, lsb, program, msb == kDrumBankMsb ? drum : 0)] = decodeFmVoice(v);
}

void mobileSetup(const Chunk& c, Song& song) {
    Reader r(c.body, c.size);
    while (!r.done()) {
        std::uint8_t b = r.byte();
        if (b != 0xF0) throw Fail{"bad setup data"};
        std::uint32_t n = r.varlen();
        if (n > r.left()) throw Fail{"truncated setup exclusive"};
        const std::uint8_t* x = r.here();
        r.skip(n);
        std::size_t body = (n > 0 && x[n - 1] == 0xF7) ? n - 1 : n;
        setupExclusive(x, body, song);
    }
}

std::uint32_t addTime(std::uint32_t t, std::uint64_t dt) {
    std::uint64_t s = std::uint64_t(t) + dt;
    if (s > kMaxLengthMs) throw Fail{"melody too long"};
    return std::uint32_t(s);
}

struct TrackTime {
    int durMs, gateMs;
};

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
            if (st == 0xF0) {
                std::uint32_t n = r.varlen();
                r.skip(n);
            } else if (st == 0xFF) {
                std::uint8_t k = r.byte();
                if (k == 0x2F) {
                    r.byte();
                    song.lengthMs = std::max(song.lengthMs, t);
                    return;
                }
                if (k != 0x00) throw Fail{"bad sequence event"};
            } else {
                throw Fail{"bad sequence event"};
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

// Wave format byte: bits 6-4 the coding (0 and 1 PCM, 2 ADPCM for stream
// waves; 1 ADPCM in audio tracks), bits 3-0 the sample size.
bool decodeWave(int coding, bool adpcm, const std::uint8_t* p, std::size_t n, int rate, Wave& w) {
    w.rate = rate;
    w.samples.clear();
    if (adpcm) {
        decodeAdpcm(p, n, w.samples);
        return true;
    }
    (void)coding;
    w.samples.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        int s = coding == 0 ? int(std::int8_t(p[i])) : int(p[i]) - 128;
        w.samples.push_back(std::int16_t(s * 256));
    }
    return true;
}

void streamWaves(const Chunk& mtsp, int track, Song& song) {
    for (const Chunk& c : chunks(mtsp.body, mtsp.size)) {
        if (!is(c, "Mwa") || c.size < 3) continue;
        std::uint8_t type = c.body[0];
        int rate = (c.body[1] << 8) | c.body[2];
        if (rate < 1000 || rate > 48000) throw Fail{"bad wave rate"};
        int coding = (type >> 4) & 7;
        Wave w;
        decodeWave(coding, coding == 2, c.body + 3, c.size - 3, rate, w);
        song.waves[track * 256 + c.id[3]] = std::move(w);
    }
}

void scoreTrack(const Chunk& c, int track, Song& song, std::uint32_t& nextId) {
    if (c.size < 6) throw Fail{"short score track"};
    int format = c.body[0];
    TrackTime tb{timebaseMs(c.body[2]), timebaseMs(c.body[3])};
    std::size_t status;
    switch (format) {
    case 0: status = 2; break;
    case 1:
    case 2: status = 16; break;
    default: throw Fail{"unknown score track format"};
    }
    if (c.size < 4 + status) throw Fail{"short score track"};
    bool sequence = false;
    for (const Chunk& s : chunks(c.body + 4 + status, c.size - 4 - status)) {
        if (is4(s, "Mtsu")) {
            if (format != 0) mobileSetup(s, song);
        } else if (is4(s, "Mtsp")) {
            streamWaves(s, track, song);
        } else if (is4(s, "Mtsq")) {
            sequence = true;
            if (format == 0) {
                handyPhoneSequence(s.body, s.size, track, tb, song, nextId, false);
            } else if (format == 2) {
                mobileSequence(std::vector<std::uint8_t>(s.body, s.body + s.size), track, tb, song, nextId);
            } else {
                mobileSequence(huffmanDecode(s.body, s.size), track, tb, song, nextId);
            }
        }
    }
    if (!sequence) throw Fail{"score track without sequence"};
    ++song.scoreTracks;
}

void audioTrack(const Chunk& c, int track, Song& song, std::uint32_t& nextId) {
    if (c.size < 6) throw Fail{"short audio track"};
    int format = c.body[0];
    if (format != 0) throw Fail{"unknown audio track format"};
    std::uint8_t wt = c.body[2];
    int coding = (wt >> 4) & 7;
    static const int rates[] = {4000, 8000, 11025, 22050, 44100};
    int rc = wt & 0x0F;
    if (rc > 4) throw Fail{"bad audio track rate"};
    TrackTime tb{timebaseMs(c.body[4]), timebaseMs(c.body[5])};
    int base = 0x10000 + track * 256;  // audio waves share the wave table with stream waves
    bool sequence = false;
    std::vector<Event> mark;
    std::size_t first = song.events.size();
    for (const Chunk& s : chunks(c.body + 6, c.size - 6)) {
        if (is(s, "Awa")) {
            Wave w;
            decodeWave(coding, coding == 1, s.body, s.size, rates[rc], w);
            song.waves[base + s.id[3]] = std::move(w);
        } else if (is4(s, "Atsq")) {
            sequence = true;
            handyPhoneSequence(s.body, s.size, 16 + track, tb, song, nextId, true);
        }
    }
    if (!sequence) throw Fail{"audio track without sequence"};
    for (std::size_t i = first; i < song.events.size(); ++i) {
        Event& e = song.events[i];
        if (e.type == EventType::WaveOn || e.type == EventType::WaveOff) e.a += base;
    }
    ++song.audioTracks;
}

}  // namespace

bool parseSmaf(const std::uint8_t* data, std::size_t size, Song& song, std::string* error) {
    song = Song{};
    try {
        if (!data || size < 8 || std::memcmp(data, "MMMD", 4) != 0) throw Fail{"not a SMAF file"};
        std::uint32_t total = be32(data + 4);
        if (total > size - 8) throw Fail{"truncated file"};
        if (total < 2) throw Fail{"truncated file"};
        // The file chunk ends with a two-byte check value; files of other
        // tools whose chunks fill the file chunk exactly carry none.
        std::vector<Chunk> top = chunks(data + 8, tiles(data + 8, total) ? total : total - 2);
        if (top.empty() || !is4(top[0], "CNTI") || top[0].size < 5) throw Fail{"no contents info"};
        std::uint32_t nextId = 0;
        for (const Chunk& c : top) {
            if (is(c, "MTR")) {
                if (song.scoreTracks >= 8) throw Fail{"too many tracks"};
                scoreTrack(c, song.scoreTracks, song, nextId);
            } else if (is(c, "ATR")) {
                if (song.audioTracks >= 8) throw Fail{"too many tracks"};
                audioTrack(c, song.audioTracks, song, nextId);
            }
        }
        if (song.scoreTracks + song.audioTracks == 0) throw Fail{"nothing to play"};
        if (song.lengthMs == 0) throw Fail{"nothing to play"};
        std::stable_sort(song.events.begin(), song.events.end(), [](const Event& x, const Event& y) {
            if (x.timeMs != y.timeMs) return x.timeMs < y.timeMs;
            bool xOff = x.type == EventType::NoteOff || x.type == EventType::WaveOff;
            bool yOff = y.type == EventType::NoteOff || y.type == EventType::WaveOff;
            return xOff && !yOff;
        });
        return true;
    } catch (const Fail& f) {
        if (error) *error = f.why;
        song = Song{};
        return false;
    } catch (const std::bad_alloc&) {
        if (error) *error = "out of memory";
        song = Song{};
        return false;
    }
}

// Yamaha 4-bit ADPCM, low nibble first.
void decodeAdpcm(const std::uint8_t* data, std::size_t size, std::vector<std::int16_t>& out) {
    static const int scale[8] = {230, 230, 230, 230, 307, 409, 512, 614};
    int predictor = 0, step = 127;
    out.reserve(out.size() + size * 2);
    auto nibble = [&](int n) {
        int diff = ((2 * (n & 7) + 1) * step) >> 3;
        predictor += (n & 8) ? -diff : diff;
        predictor = std::clamp(predictor, -32768, 32767);
        step = std::clamp((step * scale[n & 7]) >> 8, 127, 24576);
        out.push_back(std::int16_t(predictor));
    };
    for (std::size_t i = 0; i < size; ++i) {
        nibble(data[i] & 0x0F);
        nibble(data[i] >> 4);
    }
}

}  // namespace ma3
