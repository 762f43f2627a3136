// SMAF file parser: the file chunk and its check value, contents info, and
// the walk through score tracks (Handy Phone Standard, Mobile Standard
// compressed and uncompressed) and PCM audio tracks. What their chunks hold
// is read in smaf_setup.cpp, smaf_sequence.cpp and smaf_waves.cpp.
#include <algorithm>
#include <cstring>

#include "smaf_parts.hpp"

namespace ma3 {
namespace smaf {

// Splits a body into chunks; every chunk must lie wholly inside it.
std::vector<Chunk> chunks(const std::uint8_t* p, std::size_t n) {
    // Each chunk is a four-byte id and a big-endian 32-bit size, followed by that many body bytes.
    // c.body points into the caller's buffer, so the chunks are only usable while that buffer
    // lives.
    std::vector<Chunk> out;
    std::size_t pos = 0;
    while (pos < n) {
        if (n - pos < 8) throw Fail{"truncated chunk header"};
        Chunk c;
        std::memcpy(c.id, p + pos, 4);
        c.size = be32(p + pos + 4);
        // The check is written as a subtraction so it cannot overflow, since n - pos is at least 8
        // here. For example, a 10-byte body holding a header with size 3 fails, because only 2
        // bytes follow the header.
        if (c.size > n - pos - 8) throw Fail{"chunk runs past its container"};
        c.body = p + pos + 8;
        out.push_back(c);
        pos += 8 + std::size_t(c.size);
    }
    return out;
}

namespace {

// Whether chunks fill a body exactly, to its last byte.
bool tiles(const std::uint8_t* p, std::size_t n) {
    // Makes the same walk as chunks() but answers false instead of throwing, so parseSmaf can tell
    // whether a trailing check value is present.
    std::size_t pos = 0;
    while (pos < n) {
        if (n - pos < 8 || be32(p + pos + 4) > n - pos - 8) return false;
        pos += 8 + std::size_t(be32(p + pos + 4));
    }
    return true;
}

}  // namespace

// Compares only three bytes, for ids whose fourth byte is a number, such as the track chunks and
// the Awa wave chunks whose s.id[3] is used as the wave number.
bool is(const Chunk& c, const char* id3) { return std::memcmp(c.id, id3, 3) == 0; }
bool is4(const Chunk& c, const char* id4) { return std::memcmp(c.id, id4, 4) == 0; }

namespace {

// Any code outside the eight listed throws, so a track with an unknown timebase is rejected.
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

// Body byte 0 is the format and bytes 2 and 3 are the two timebases. Sub-chunks start after four
// bytes plus the status area, which is 2 bytes for format 0 and 16 for formats 1 and 2. Format 1
// sequences are Huffman-decoded first, format 2 is copied as it stands, and setup chunks are read
// only for formats 1 and 2.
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
    // The earlier check only covers the fixed header; formats 1 and 2 need at least 20 bytes.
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
    // A track may hold any other sub-chunks, but one Mtsq is required; scoreTracks counts only
    // tracks that get this far.
    if (!sequence) throw Fail{"score track without sequence"};
    ++song.scoreTracks;
}

// Byte 2 packs the coding in bits 4 to 6 and a rate code from 0 to 4 that picks from rates. Bytes
// 4 and 5 are the timebases, and sub-chunks start at byte 6.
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
    // For example, the waves of track 1 are numbered from 0x10100 upward, one slot for each value
    // of the fourth id byte.
    int base = 0x10000 + track * 256;  // audio waves share the wave table with stream waves
    bool sequence = false;
    std::vector<Event> mark;
    // Remembers where this track's events begin, so only they are shifted by base below.
    std::size_t first = song.events.size();
    for (const Chunk& s : chunks(c.body + 6, c.size - 6)) {
        if (is(s, "Awa")) {
            Wave w;
            decodeWave(coding, coding == 1, s.body, s.size, rates[rc], w);
            song.waves[base + s.id[3]] = std::move(w);
        } else if (is4(s, "Atsq")) {
            sequence = true;
            // Audio sequences use track numbers from 16 upward, apart from the 0 to 7 of score
            // tracks.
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
}  // namespace smaf

using namespace smaf;

// The song is reset on entry and again on any failure, so a false result leaves it empty. Fail and
// out-of-memory are the only exceptions turned into an error text.
bool parseSmaf(const std::uint8_t* data, std::size_t size, Song& song, std::string* error) {
    song = Song{};
    try {
        if (!data || size < 8 || std::memcmp(data, "MMMD", 4) != 0) throw Fail{"not a SMAF file"};
        std::uint32_t total = be32(data + 4);
        // size is at least 8 here, so size - 8 does not wrap.
        if (total > size - 8) throw Fail{"truncated file"};
        // Keeps total - 2 below from wrapping.
        if (total < 2) throw Fail{"truncated file"};
        // The file chunk ends with a two-byte check value; files of other
        // tools whose chunks fill the file chunk exactly carry none.
        std::vector<Chunk> top = chunks(data + 8, tiles(data + 8, total) ? total : total - 2);
        // Contents info must come first and hold at least 5 bytes; top-level chunks other than MTR
        // and ATR are passed over.
        if (top.empty() || !is4(top[0], "CNTI") || top[0].size < 5) throw Fail{"no contents info"};
        std::uint32_t nextId = 0;
        for (const Chunk& c : top) {
            if (is(c, "MTR")) {
                // Tracks are numbered in file order, 0 to 7 for each kind.
                if (song.scoreTracks >= 8) throw Fail{"too many tracks"};
                scoreTrack(c, song.scoreTracks, song, nextId);
            } else if (is(c, "ATR")) {
                if (song.audioTracks >= 8) throw Fail{"too many tracks"};
                audioTrack(c, song.audioTracks, song, nextId);
            }
        }
        if (song.scoreTracks + song.audioTracks == 0) throw Fail{"nothing to play"};
        // A file whose tracks leave the song length at 0 is rejected as well.
        if (song.lengthMs == 0) throw Fail{"nothing to play"};
        // Events are ordered by time, and at equal times every NoteOff or WaveOff goes before the
        // other events; stable_sort keeps file order otherwise. For example, a NoteOn and a
        // NoteOff both at 100 ms end up with the off first.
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

}  // namespace ma3
