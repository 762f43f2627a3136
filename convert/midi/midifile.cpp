// Standard MIDI File reader: formats 0 and 1, ticks per quarter note,
// running status, meta and SysEx events, the tempo map baked into
// milliseconds, note-offs paired with their note-ons.
#include <algorithm>
#include <cstring>
#include <map>

#include "midi/midi.hpp"
#include "varlen.hpp"

namespace convert {

namespace {

std::uint32_t be(const std::uint8_t* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// Songs longer than this are refused: nothing a phone plays is that long,
// and a hostile file cannot make the converter work for hours.
constexpr double kMaxMs = 30.0 * 60.0 * 1000.0;  // the engine plays no longer melody

struct Raw {
    std::uint64_t tick;
    std::uint32_t order;  // file order across tracks, for stable ties
    std::uint8_t status, d1, d2;
};

struct TrackReader {
    const std::uint8_t* p;
    std::size_t n, pos = 0;
    int track;
    std::uint8_t byte() {
        if (pos >= n) throw Error("truncated: track " + std::to_string(track + 1) + " ends inside an event");
        return p[pos++];
    }
    std::uint32_t varlen() {
        if (const auto v = ma3::readVarLen([this] { return byte(); })) return *v;
        throw Error("bad variable-length number in track " + std::to_string(track + 1));
    }
    void skip(std::uint32_t k) {
        if (k > n - pos) throw Error("truncated: track " + std::to_string(track + 1) + " ends inside an event");
        pos += k;
    }
};

// What the tracks hold, in ticks, before the tempo map is applied.
struct Tracks {
    std::vector<Raw> events;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> tempos;       // tick, microseconds a quarter
    std::vector<std::pair<std::uint64_t, std::pair<int, int>>> meters;  // tick, (numerator, denominator)
    std::uint64_t lastTick = 0;
    std::uint32_t order = 0;
};

struct Header {
    std::size_t tracksAt;  // where the chunk after the header begins
    int tracks;            // the number of tracks the header announces
};

// A RIFF MIDI file wraps a standard one: data and size are moved onto it.
void unwrapRiff(const std::uint8_t*& data, std::size_t& size) {
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0) return;
    const std::uint8_t* hit = nullptr;
    for (std::size_t i = 12; i + 4 <= size && i < 256; ++i)
        if (std::memcmp(data + i, "MThd", 4) == 0) {
            hit = data + i;
            break;
        }
    if (!hit) throw Error("not a MIDI file: a RIFF file without MIDI data");
    size -= std::size_t(hit - data);
    data = hit;
}

// The header chunk: the format and the division go into the song.
Header readHeader(const std::uint8_t* data, std::size_t size, MidiSong& song) {
    if (size < 4 || std::memcmp(data, "MThd", 4) != 0) throw Error("not a MIDI file");
    if (size < 14) throw Error("truncated: the MIDI header is incomplete");
    const std::uint32_t headLen = be(data + 4, 4);
    if (headLen < 6 || headLen > size - 8) throw Error("truncated: the MIDI header is incomplete");
    song.format = int(be(data + 8, 2));
    const int ntracks = int(be(data + 10, 2));
    const std::uint32_t division = be(data + 12, 2);
    if (division & 0x8000)
        throw Error("SMPTE time division is not supported: only files timed in ticks per quarter note are");
    if (division == 0) throw Error("bad MIDI header: zero ticks per quarter note");
    if (song.format == 2) throw Error("MIDI format 2 (independent patterns) is not supported");
    if (song.format > 2) throw Error("unknown MIDI format " + std::to_string(song.format));
    song.division = int(division);
    return {8 + std::size_t(headLen), ntracks};
}

// A meta event: tempo and meter changes, the first track's name. False at
// the end of the track.
bool metaEvent(TrackReader& r, std::uint64_t tick, Tracks& out, MidiSong& song) {
    const std::uint8_t type = r.byte();
    const std::uint32_t n = r.varlen();
    const std::size_t at = r.pos;
    r.skip(n);
    const std::uint8_t* m = r.p + at;
    if (type == 0x2F) return false;
    if (type == 0x51 && n >= 3) out.tempos.push_back({tick, be(m, 3)});
    if (type == 0x58 && n >= 2) out.meters.push_back({tick, {m[0], 1 << std::min<int>(m[1], 6)}});
    if (type == 0x03 && r.track == 0 && song.title.empty())
        song.title.assign(reinterpret_cast<const char*>(m), std::min<std::size_t>(n, 64));
    return true;
}

// The events of one track body.
void readTrack(TrackReader& r, Tracks& out, MidiSong& song) {
    std::uint64_t tick = 0;
    std::uint8_t running = 0;
    while (r.pos < r.n) {
        tick += r.varlen();
        std::uint8_t st = r.byte();
        if (st < 0x80) {
            if (!running) throw Error("bad event in track " + std::to_string(r.track + 1) + ": data without status");
            --r.pos;
            st = running;
        }
        if (st < 0xF0) {
            running = st;
            Raw e{tick, out.order++, st, 0, 0};
            e.d1 = r.byte() & 0x7F;
            const std::uint8_t kind = st & 0xF0;
            if (kind != 0xC0 && kind != 0xD0) e.d2 = r.byte() & 0x7F;
            out.events.push_back(e);
        } else if (st == 0xF0 || st == 0xF7) {
            r.skip(r.varlen());
        } else if (st == 0xFF) {
            if (!metaEvent(r, tick, out, song)) break;
        } else {
            throw Error("bad event in track " + std::to_string(r.track + 1));
        }
    }
    out.lastTick = std::max(out.lastTick, tick);
}

// The chunks after the header: the announced number of tracks, chunks of
// other kinds skipped. The count of tracks read goes into the song.
Tracks readTracks(const std::uint8_t* data, std::size_t size, const Header& head, MidiSong& song) {
    Tracks out;
    std::size_t pos = head.tracksAt;
    int track = 0;
    while (pos < size && track < head.tracks) {
        if (size - pos < 8) throw Error("truncated: a chunk header is cut off");
        const std::uint32_t len = be(data + pos + 4, 4);
        const bool mtrk = std::memcmp(data + pos, "MTrk", 4) == 0;
        if (len > size - pos - 8) {
            if (mtrk) throw Error("truncated: track " + std::to_string(track + 1) + " runs past the end of the file");
            break;  // trailing data of another kind
        }
        const std::uint8_t* body = data + pos + 8;
        pos += 8 + std::size_t(len);
        if (!mtrk) continue;
        TrackReader r{body, len, 0, track};
        readTrack(r, out, song);
        ++track;
    }
    song.tracks = track;
    if (track == 0) throw Error("truncated: the MIDI file has no tracks");
    return out;
}

// The tempo map: milliseconds at each tempo change.
class TempoMap {
public:
    TempoMap(std::vector<std::pair<std::uint64_t, std::uint32_t>> tempos, std::uint32_t division) {
        std::stable_sort(tempos.begin(), tempos.end(), [](auto& a, auto& b) { return a.first < b.first; });
        segs_ = {{0, 0.0, 500.0 / division}};
        for (auto& [t, us] : tempos) {
            const double perTick = std::max<std::uint32_t>(us, 1) / 1000.0 / division;
            Seg& last = segs_.back();
            const double ms = last.ms + double(t - last.tick) * last.msPerTick;
            if (t == last.tick) last.msPerTick = perTick;
            else segs_.push_back({t, ms, perTick});
        }
    }

    std::uint32_t toMs(std::uint64_t t) const {
        auto it = std::upper_bound(segs_.begin(), segs_.end(), t,
                                   [](std::uint64_t x, const Seg& s) { return x < s.tick; });
        const Seg& s = *(it - 1);
        const double ms = s.ms + double(t - s.tick) * s.msPerTick;
        if (ms > kMaxMs) throw Error("the song is longer than 30 minutes");
        return std::uint32_t(ms + 0.5);
    }

private:
    struct Seg {
        std::uint64_t tick;
        double ms, msPerTick;
    };
    std::vector<Seg> segs_;
};

// Notes and channel messages from the events in time order: an off (or a
// velocity-0 on) ends the open note of its channel and key; a second on of
// a sounding key ends the first there.
void pairNotes(const std::vector<Raw>& events, const TempoMap& map, MidiSong& song) {
    std::map<int, std::size_t> open;  // channel * 128 + key -> index in notes
    for (const Raw& e : events) {
        const std::uint32_t ms = map.toMs(e.tick);
        const std::uint8_t ch = e.status & 0x0F;
        const int kind = e.status & 0xF0;
        if (kind == 0x90 || kind == 0x80) {
            const int k = ch * 128 + e.d1;
            auto it = open.find(k);
            if (it != open.end()) {
                song.notes[it->second].offMs = ms;
                open.erase(it);
            }
            if (kind == 0x90 && e.d2 > 0) {
                open[k] = song.notes.size();
                song.notes.push_back(MidiNote{ms, ms, ch, e.d1, e.d2});
            }
        } else if (kind == 0xB0) {
            song.controls.push_back({MidiControl::Type::Controller, ms, ch, e.d1, e.d2});
        } else if (kind == 0xC0) {
            song.controls.push_back({MidiControl::Type::Program, ms, ch, e.d1, 0});
        } else if (kind == 0xE0) {
            song.controls.push_back({MidiControl::Type::Bend, ms, ch, std::uint16_t(e.d1 | (e.d2 << 7)), 0});
        } else if (kind == 0xD0) {
            song.controls.push_back({MidiControl::Type::Pressure, ms, ch, e.d1, 0});
        }
    }
    for (auto& [k, i] : open) song.notes[i].offMs = song.lengthMs;  // never released: to the end
    std::stable_sort(song.notes.begin(), song.notes.end(),
                     [](const MidiNote& a, const MidiNote& b) { return a.onMs < b.onMs; });
}

// Bar lines from the time signatures (4/4 until the first).
void barLines(std::vector<std::pair<std::uint64_t, std::pair<int, int>>> meters, std::uint64_t lastTick,
              std::uint32_t division, const TempoMap& map, MidiSong& song) {
    std::stable_sort(meters.begin(), meters.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::uint64_t barStart = 0;
    int num = 4, den = 4;
    std::size_t mi = 0;
    while (barStart <= lastTick && song.barsMs.size() < 100000) {
        while (mi < meters.size() && meters[mi].first <= barStart) {
            num = std::max(1, meters[mi].second.first);
            den = meters[mi].second.second;
            ++mi;
        }
        song.barsMs.push_back(map.toMs(barStart));
        std::uint64_t len = std::max<std::uint64_t>(1, std::uint64_t(num) * 4 * division / den);
        // A meter change inside a bar starts a new bar there.
        if (mi < meters.size() && meters[mi].first < barStart + len) len = meters[mi].first - barStart;
        barStart += std::max<std::uint64_t>(1, len);
    }
}

}  // namespace

MidiSong readMidi(const std::uint8_t* data, std::size_t size) {
    unwrapRiff(data, size);
    MidiSong song;
    const Header head = readHeader(data, size, song);
    Tracks tracks = readTracks(data, size, head, song);
    const std::uint32_t division = std::uint32_t(song.division);
    for (const auto& [tick, us] : tracks.tempos)
        if (song.fastestTempoUs == 0 || std::max<std::uint32_t>(us, 1) < song.fastestTempoUs)
            song.fastestTempoUs = std::max<std::uint32_t>(us, 1);
    const TempoMap map(std::move(tracks.tempos), division);
    std::stable_sort(tracks.events.begin(), tracks.events.end(), [](const Raw& a, const Raw& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    song.lengthMs = map.toMs(tracks.lastTick);
    pairNotes(tracks.events, map, song);
    barLines(std::move(tracks.meters), tracks.lastTick, division, map, song);
    return song;
}

}  // namespace convert
