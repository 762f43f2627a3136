/*
 * Writes SMAF melody files from notes and checks their structure. build runs checkMelody, turns
 * the notes into a sequence and the title into contents info, and measures the fixed bytes with
 * fixedSize. putFiller then pads the set-up chunk by exactly the remainder, assemble nests the
 * chunks, and closeFile adds the MMMD header and CRC. putChunk, putVarNum, contentsInfo,
 * assembleFile and crc16 are shared framing. verify and withCheckValue walk a file's chunk sizes,
 * and melodyFromText turns a text tune into the notes build takes.
 */
#include "smafwriter/smafwriter.hpp"

#include <algorithm>
#include <cstring>

namespace smafwriter {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kMsPerTick = 4;  // timebase code 0x02, durations and gate times
constexpr std::uint8_t kTimebase4ms = 0x02;
constexpr std::uint8_t kFormatMobileStandard = 0x02;  // without compression
constexpr std::uint8_t kScoreTrackNumber = 0x05;
constexpr std::uint8_t kChannelStatus = 0x40;  // key control on, no LED, no vibration

// Device set-up message that opens the set-up data.
constexpr std::uint8_t kSetup[] = {0xF0, 0x06, 0x43, 0x79, 0x06, 0x7F, 0x7F, 0xF7};

// Filler messages: exclusive messages for the non-commercial maker ID 0x7D,
// which every player passes over. One message is F0, its length (one byte
// up to 127), 7D, data bytes, F7: 4 to 129 bytes.
constexpr std::size_t kFillerMin = 4;
constexpr std::size_t kFillerMax = 129;

void putBe32(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

std::uint32_t getBe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}


// Rounds milliseconds to the nearest 4 ms tick, halves up: 5 ms gives 1 tick, 6 ms gives 2, and 1
// ms gives 0.
std::uint32_t ticks(std::uint32_t ms) { return (ms + kMsPerTick / 2) / kMsPerTick; }

// Runs before any byte is built, so build and minimumSize throw instead of writing values that do
// not fit a 7-bit data byte or a 4-bit channel.
void checkMelody(const Melody& melody) {
    for (const Note& n : melody.notes)
        if (n.channel > 15 || n.key > 127 || n.velocity > 127)
            throw std::invalid_argument("note out of range (channel 0..15, key and velocity 0..127)");
    if (melody.program > 127 || melody.volume > 127)
        throw std::invalid_argument("program and volume must be 0..127");
    if (melody.title.size() > 1000) throw std::invalid_argument("title too long");
}

Bytes contentsInfoOf(const Melody& melody) { return contentsInfo(melody.title); }

Bytes sequence(const Melody& melody) {
    // Sorting a copy leaves the caller's melody untouched, and the stable sort keeps notes with
    // equal starts in their given order.
    std::vector<Note> notes = melody.notes;
    std::stable_sort(notes.begin(), notes.end(),
                     [](const Note& a, const Note& b) { return a.start < b.start; });
    bool used[16] = {};
    for (const Note& n : notes) used[n.channel] = true;
    // An empty melody still sets up channel 0, so the sequence always opens with at least one
    // program change and volume.
    if (notes.empty()) used[0] = true;

    Bytes seq;
    for (std::uint8_t ch = 0; ch < 16; ++ch) {
        if (!used[ch]) continue;
        // Each used channel gets, at delta 0 and before any note, a program change and controller
        // 7 set to the volume: seven bytes per channel.
        seq.insert(seq.end(), {0x00, static_cast<std::uint8_t>(0xC0 | ch), melody.program});
        seq.insert(seq.end(), {0x00, static_cast<std::uint8_t>(0xB0 | ch), 0x07, melody.volume});
    }
    std::uint32_t now = 0;  // ticks
    std::uint32_t end = 0;
    for (const Note& n : notes) {
        const std::uint32_t at = ticks(n.start);
        putVarNum(seq, at - now);
        now = at;
        // A note shorter than half a tick still sounds for one tick. For example, a start of 500
        // ms and a length of 450 ms give tick 125, gate 113 and an end of at least 238.
        const std::uint32_t gate = std::max<std::uint32_t>(1, ticks(n.length));
        seq.insert(seq.end(), {static_cast<std::uint8_t>(0x90 | n.channel), n.key, n.velocity});
        putVarNum(seq, gate);
        end = std::max(end, at + gate);
    }
    // The melody length can only push the end past the last gate, never cut a note short.
    end = std::max(end, ticks(melody.length));
    putVarNum(seq, end - now);
    seq.insert(seq.end(), {0xFF, 0x2F, 0x00});  // end of sequence
    return seq;
}

// Filler messages totalling exactly `size` (>= kFillerMin) bytes; the tag's
// bytes (7 bits each) lead the data of the first message.
void putFiller(Bytes& out, std::size_t size, std::uint32_t tag) {
    // count is the fewest messages of at most 129 bytes, with the size split as evenly as
    // possible. For example, 200 bytes make two 100-byte messages, each with a length byte of 98
    // and 96 data bytes.
    const std::size_t count = (size + kFillerMax - 1) / kFillerMax;
    std::uint8_t tagBytes[5];
    // The tag is split into five 7-bit groups, lowest first, so every data byte stays below 0x80;
    // groups beyond the room in the data are not written.
    for (int i = 0; i < 5; ++i) tagBytes[i] = static_cast<std::uint8_t>((tag >> (7 * i)) & 0x7F);
    std::size_t tagUsed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // For size >= 4 each total stays within 4..129, so the length byte fits in seven bits and
        // there is always room for 7D and F7.
        const std::size_t total = size / count + (i < size % count ? 1 : 0);  // 4..129
        const std::size_t length = total - 2;                                 // 7D .. F7
        out.push_back(0xF0);
        out.push_back(static_cast<std::uint8_t>(length));
        out.push_back(0x7D);
        // length counts 7D through F7, so the data is length - 2 bytes; a 4-byte message has none.
        for (std::size_t k = 0; k + 2 < length; ++k)
            out.push_back(tagUsed < 5 ? tagBytes[tagUsed++] : 0x00);
        out.push_back(0xF7);
    }
}

// The file chunk around a body of chunks, with the CRC.
Bytes closeFile(Bytes body) {
    Bytes file;
    // The placeholder bytes go in before the header is written so that the MMMD size counts them;
    // they are overwritten once the CRC is known.
    body.push_back(0);  // room for the CRC, counted in the MMMD size
    body.push_back(0);
    putChunk(file, "MMMD", body);
    // The CRC also covers the MMMD id and size, and it is stored big-endian.
    const std::uint16_t crc = crc16(file.data(), file.size() - 2);
    file[file.size() - 2] = static_cast<std::uint8_t>(crc >> 8);
    file[file.size() - 1] = static_cast<std::uint8_t>(crc);
    return file;
}

Bytes assemble(const Bytes& cnti, const Bytes& seq, std::size_t filler, std::uint32_t tag) {
    // The filler follows the device set-up message inside Mtsu, so its size enters the Mtsu and
    // MTR sizes and fixedSize does not need it.
    Bytes setup(kSetup, kSetup + sizeof kSetup);
    putFiller(setup, filler, tag);

    Bytes track = {kFormatMobileStandard, 0x00, kTimebase4ms, kTimebase4ms};
    track.insert(track.end(), 16, kChannelStatus);
    putChunk(track, "Mtsu", setup);
    putChunk(track, "Mtsq", seq);

    Bytes body;
    putChunk(body, "CNTI", cnti);
    const char trackId[4] = {'M', 'T', 'R', static_cast<char>(kScoreTrackNumber)};
    putChunk(body, trackId, track);

    return closeFile(body);
}

// Bytes of the file apart from the filler.
std::size_t fixedSize(const Bytes& cnti, const Bytes& seq) {
    // This must match assemble's layout byte for byte, because build sets the filler to size -
    // fixed; any mismatch would give a file of another size than asked.
    return 8                          // MMMD header
           + 8 + cnti.size()          // CNTI
           + 8 + 4 + 16               // MTR header, track header, channel status
           + 8 + sizeof kSetup        // Mtsu
           + 8 + seq.size()           // Mtsq
           + 2;                       // CRC
}

}  // namespace

void putChunk(Bytes& out, const char id[4], const Bytes& body) {
    out.insert(out.end(), id, id + 4);
    putBe32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

// Collects 7-bit groups lowest first, then emits them highest first; five groups cover 32 bits.
// For example, 200 becomes 0x81 0x48, and 0 becomes one 0x00 byte.
void putVarNum(Bytes& out, std::uint32_t v) {
    std::uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<std::uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 1) out.push_back(static_cast<std::uint8_t>(groups[--n] | 0x80));
    out.push_back(groups[0]);
}

namespace {

// The characters of UTF-8 text: the byte offset where each begins and its
// code point; false when the text is not well-formed UTF-8.
bool utf8Chars(const std::string& text, std::vector<std::pair<std::size_t, std::uint32_t>>& chars) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        // Continuation bytes (10xxxxxx) and lead bytes F8..FF map to 0 and fail.
        const int n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + std::size_t(n) > text.size()) return false;
        // 0x7F >> n keeps the payload bits of a lead byte: 5, 4 or 3 bits. For example, C3 A9
        // gives (0x03 << 6) | 0x29 = 0xE9.
        std::uint32_t cp = n == 1 ? b : b & (0x7F >> n);
        for (int k = 1; k < n; ++k) {
            const auto c = static_cast<std::uint8_t>(text[i + std::size_t(k)]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        static const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        // Overlong forms, values past U+10FFFF and surrogates are rejected.
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
        chars.push_back({i, cp});
        i += std::size_t(n);
    }
    return true;
}

}  // namespace

StoredTitle storedTitle(const std::string& title) {
    std::vector<std::pair<std::size_t, std::uint32_t>> chars;
    if (!utf8Chars(title, chars)) return {kCodeTypeLatin1, title};
    if (std::any_of(chars.begin(), chars.end(), [](const auto& c) { return c.second > 0xFF; }))
        return {kCodeTypeUtf8, title};
    std::string latin1;
    // Every code point here is at most 0xFF, so each becomes one byte; a two-byte UTF-8 'é' is
    // stored as 0xE9.
    for (const auto& c : chars) latin1.push_back(static_cast<char>(c.second));
    return {kCodeTypeLatin1, latin1};
}

std::string cutTitle(const std::string& title, std::size_t maxBytes) {
    std::vector<std::pair<std::size_t, std::uint32_t>> chars;
    // Text that is not UTF-8 is stored byte for byte, so a plain byte cut lands on a character
    // boundary.
    if (!utf8Chars(title, chars)) return title.substr(0, maxBytes);
    // The code type comes from the whole title; each character then costs 1 byte in Latin-1, or
    // its UTF-8 length in UTF-8.
    const bool utf8 = storedTitle(title).codeType == kCodeTypeUtf8;
    std::size_t stored = 0;
    for (std::size_t k = 0; k < chars.size(); ++k) {
        const std::size_t end = k + 1 < chars.size() ? chars[k + 1].first : title.size();
        stored += utf8 ? end - chars[k].first : 1;
        // Cuts before the first character that would pass maxBytes, returning the original UTF-8
        // bytes even when they will be stored as Latin-1.
        if (stored > maxBytes) return title.substr(0, chars[k].first);
    }
    return title;
}

Bytes contentsInfo(const std::string& title) {
    const StoredTitle stored = storedTitle(title);
    Bytes body = {0x00, 0x32, stored.codeType, 0x00, 0x00};  // class, type, code, copy status, count
    const char* tag = "ST:";
    body.insert(body.end(), tag, tag + 3);
    for (char c : stored.bytes) {
        if (c == ',' || c == '\\') body.push_back('\\');  // the tag ends at an unescaped comma
        body.push_back(static_cast<std::uint8_t>(c));
    }
    body.push_back(',');
    return body;
}

Bytes assembleFile(const std::string& title, const std::vector<Bytes>& chunks) {
    if (title.size() > 1000) throw std::invalid_argument("title too long");
    Bytes body;
    putChunk(body, "CNTI", contentsInfo(title));
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    // The 0xFFFFFFF0 limit keeps the MMMD size, which adds the two CRC bytes, within 32 bits.
    if (body.size() > 0xFFFFFFF0u) throw std::length_error("melody too large");
    return closeFile(std::move(body));
}

Bytes withCheckValue(const std::uint8_t* data, std::size_t size) {
    if (size < 8 || std::memcmp(data, "MMMD", 4) != 0) return {};
    if (std::size_t(getBe32(data + 4)) + 8 != size) return {};
    // The chunks must tile the body exactly, to its last byte.
    std::size_t pos = 8;
    // A file that already has its CRC fails here, because two trailing bytes are fewer than a
    // chunk header.
    while (pos < size) {
        if (size - pos < 8) return {};
        const std::uint32_t len = getBe32(data + pos + 4);
        if (len > size - pos - 8) return {};
        pos += 8 + len;
    }
    // closeFile rebuilds the header with the size grown by two and appends the CRC.
    return closeFile(Bytes(data + 8, data + size));
}

std::uint16_t crc16(const std::uint8_t* data, std::size_t size) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        // MSB-first: each byte enters the high half and is shifted out one bit at a time.
        crc = static_cast<std::uint16_t>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return static_cast<std::uint16_t>(~crc);
}

std::size_t minimumSize(const Melody& melody) {
    checkMelody(melody);
    // Builds the sequence and contents info in full just to measure them; kFillerMin is the
    // smallest filler putFiller can write.
    return fixedSize(contentsInfoOf(melody), sequence(melody)) + kFillerMin;
}

std::vector<std::uint8_t> build(const Melody& melody, std::size_t size) {
    checkMelody(melody);
    const Bytes cnti = contentsInfoOf(melody);
    const Bytes seq = sequence(melody);
    const std::size_t fixed = fixedSize(cnti, seq);
    // The minimum leaves a 4-byte filler with no room for tag bytes; all five tag groups need at
    // least 9 filler bytes.
    if (size == 0) size = fixed + kFillerMin;
    if (size < fixed + kFillerMin)
        throw std::length_error("melody \"" + melody.title + "\" needs at least " +
                                std::to_string(fixed + kFillerMin) + " bytes, " +
                                std::to_string(size) + " asked");
    if (size > 0xFFFFFFF0u) throw std::length_error("melody too large");
    Bytes file = assemble(cnti, seq, size - fixed, melody.fillerTag);
    return file;
}

std::string verify(const std::uint8_t* data, std::size_t size) {
    // The checks run in order: header, MMMD size, CRC, then the chunk walk up to the CRC.
    if (size < 8 + 2 || std::memcmp(data, "MMMD", 4) != 0) return "no MMMD header";
    if (std::size_t(getBe32(data + 4)) + 8 != size)
        return "MMMD size " + std::to_string(getBe32(data + 4)) + " does not match file size " +
               std::to_string(size);
    const std::uint16_t stored = static_cast<std::uint16_t>(data[size - 2] << 8 | data[size - 1]);
    if (crc16(data, size - 2) != stored) return "CRC mismatch";
    std::size_t pos = 8;
    const std::size_t end = size - 2;
    bool first = true, track = false;
    while (pos < end) {
        if (end - pos < 8) return "truncated chunk header at " + std::to_string(pos);
        const std::uint32_t len = getBe32(data + pos + 4);
        // len is checked against the room left, so pos + 8 + len is never formed from an unchecked
        // value.
        if (len > end - pos - 8) return "chunk at " + std::to_string(pos) + " runs past the end";
        if (first && std::memcmp(data + pos, "CNTI", 4) != 0) return "first chunk is not CNTI";
        // Any id starting with MTR or ATR counts as a track, whatever its fourth byte.
        if (std::memcmp(data + pos, "MTR", 3) == 0 || std::memcmp(data + pos, "ATR", 3) == 0)
            track = true;
        first = false;
        pos += 8 + len;
    }
    if (first) return "no chunks";
    if (!track) return "no track chunk";
    return {};
}

namespace {

[[noreturn]] void badNote(std::string_view token) {
    throw std::invalid_argument("bad note \"" + std::string(token) + "\"");
}

// A note value of the token ("4", "8." dotted) in milliseconds, for a
// whole note of wholeMs.
double noteLength(std::string_view token, std::string_view value, double wholeMs) {
    bool dotted = false;
    if (!value.empty() && value.back() == '.') {
        dotted = true;
        value.remove_suffix(1);
    }
    int denominator = 0;
    for (char c : value) {
        // Rejecting once denominator passes 64 keeps a long digit run from overflowing int; an
        // empty value stays 0 and fails below.
        if (c < '0' || c > '9' || denominator > 64) badNote(token);
        denominator = denominator * 10 + (c - '0');
    }
    if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8 &&
        denominator != 16 && denominator != 32)
        badNote(token);
    // At 120 bpm the whole note is 2000 ms, so "4" gives 500 ms and "8." gives 375 ms.
    return wholeMs / denominator * (dotted ? 1.5 : 1.0);
}

// The key of the token's pitch: a letter, an optional sharp or flat, an
// octave digit ("C4" is key 60).
std::uint8_t noteKey(std::string_view token, std::string_view pitch) {
    // Semitones above C, indexed from A so that letter - 'A' picks the entry.
    static constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    const char letter = pitch[0];
    if (letter < 'A' || letter > 'G') badNote(token);
    int key = kSemitone[letter - 'A'];
    std::size_t i = 1;
    if (i < pitch.size() && (pitch[i] == '#' || pitch[i] == 'b')) {
        key += pitch[i] == '#' ? 1 : -1;
        ++i;
    }
    if (i + 1 != pitch.size() || pitch[i] < '0' || pitch[i] > '9') badNote(token);
    // Octave 4 adds 60, so C4 is 60 and A4 is 69; B9 gives 131 and fails.
    key += (pitch[i] - '0' + 1) * 12;
    if (key < 0 || key > 127) badNote(token);
    return static_cast<std::uint8_t>(key);
}

}  // namespace

Melody melodyFromText(std::string title, std::string_view tune, int beatsPerMinute,
                      std::uint8_t program) {
    if (beatsPerMinute <= 0 || beatsPerMinute > 1000)
        throw std::invalid_argument("tempo out of range");
    Melody melody;
    melody.title = std::move(title);
    melody.program = program;
    // With the tempo cap of 1000 bpm, the whole note is at least 240 ms.
    const double wholeMs = 4 * 60000.0 / beatsPerMinute;
    double now = 0;
    std::size_t pos = 0;
    while (pos < tune.size()) {
        if (tune[pos] == ' ' || tune[pos] == '\n') {
            ++pos;
            continue;
        }
        const std::size_t stop = std::min(tune.find_first_of(" \n", pos), tune.size());
        const std::string_view token = tune.substr(pos, stop - pos);
        pos = stop;
        const std::size_t colon = token.find(':');
        // Rejecting an empty pitch guarantees that noteKey can read pitch[0].
        if (colon == std::string_view::npos || colon == 0) badNote(token);
        const std::string_view pitch = token.substr(0, colon);
        const double length = noteLength(token, token.substr(colon + 1), wholeMs);
        if (pitch != "R") {
            Note note;
            note.key = noteKey(token, pitch);
            // now keeps the exact sum, so rounding each stored start does not build up over a long
            // tune.
            note.start = static_cast<std::uint32_t>(now + 0.5);
            note.length = static_cast<std::uint32_t>(length * 0.9 + 0.5);
            melody.notes.push_back(note);
        }
        now += length;
    }
    // A trailing rest still counts toward the length, so the sequence waits it out.
    melody.length = static_cast<std::uint32_t>(now + 0.5);
    return melody;
}

}  // namespace smafwriter
