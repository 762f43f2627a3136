/*
 * Tests the SMAF writer against sample files from the folder given by the SMAF_SAMPLES build
 * definition and against decode, a separate reader defined here. decode walks the written file's
 * chunks to the CNTI title and to the note, program-change and end events of the Mtsq sequence. It
 * adds up the delta durations into absolute ticks, so the tests can compare the result with the
 * melody that went in. The tests cover the CRC, damage that verify must report, builds padded to
 * an exact size, input the writer rejects, and the note-text parser.
 */
#include "smafwriter/smafwriter.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using smafwriter::Melody;
using smafwriter::Note;
using Bytes = std::vector<std::uint8_t>;

const std::string gSamples = SMAF_SAMPLES;  // folder of real .mmf files

// Reads the whole file. A file that cannot be opened gives an empty vector, which the size
// assertion in the CRC test then reports.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Finds chunk `id` (4 bytes, or 3 for a track) in [begin, end); nullptr when absent.
const std::uint8_t* findChunk(const std::uint8_t* begin, const std::uint8_t* end, const char* id,
                              std::size_t idLen, std::uint32_t* size) {
    // Chunks sit back to back, each a 4-byte id, a 4-byte big-endian body length and the body. The
    // walk stops once fewer than 8 bytes, one chunk header, remain.
    while (end - begin >= 8) {
        const std::uint32_t len = be32(begin + 4);
        // Only idLen bytes are compared, so "MTR" matches a track chunk whatever its fourth byte
        // is.
        if (std::memcmp(begin, id, idLen) == 0) {
            *size = len;
            return begin + 8;
        }
        begin += 8 + len;
    }
    return nullptr;
}

// Variable-length number, most significant group first. Each byte gives 7 bits, and a set top bit
// means another byte follows: 84 58 gives 4 << 7 | 0x58 = 600. p is left just past the last byte.
std::uint32_t readVarNum(const std::uint8_t*& p) {
    std::uint32_t v = 0;
    while (*p & 0x80) v = v << 7 | (*p++ & 0x7F);
    return v << 7 | *p++;
}

struct DecodedNote {
    std::uint32_t startTick, gateTicks;
    int channel, key, velocity;
    friend bool operator==(const DecodedNote&, const DecodedNote&) = default;
};

struct Decoded {
    std::string title;
    std::vector<DecodedNote> notes;
    std::vector<int> programs;  // channel of each program change
    std::uint32_t endTick = 0;
    // Set only when the end-of-sequence event is reached; endTick then holds its absolute tick.
    bool ended = false;
};

// An independent reader of what the writer produces: the title tag and the
// Mobile Standard sequence.
Decoded decode(const Bytes& file) {
    Decoded d;
    // Skips the 8-byte file header and leaves out the 2-byte CRC at the end, so only the chunks
    // between them are walked.
    const std::uint8_t* body = file.data() + 8;
    const std::uint8_t* bodyEnd = file.data() + file.size() - 2;
    std::uint32_t size = 0;
    const std::uint8_t* cnti = findChunk(body, bodyEnd, "CNTI", 4, &size);
    EXPECT_NE(cnti, nullptr);
    if (!cnti) return d;
    EXPECT_EQ(cnti[2], 0x01);  // Latin-1 text
    // The option text starts 5 bytes into CNTI. The title is the ST: value, read up to the first
    // unescaped comma; a backslash makes the next character literal, so a title containing commas
    // and backslashes comes back whole.
    std::string options(reinterpret_cast<const char*>(cnti + 5), size - 5);
    EXPECT_EQ(options.rfind("ST:", 0), 0u);
    for (std::size_t i = 3; i < options.size(); ++i) {
        if (options[i] == '\\') {
            d.title += options[++i];
            continue;
        }
        if (options[i] == ',') break;
        d.title += options[i];
    }

    const std::uint8_t* track = findChunk(body, bodyEnd, "MTR", 3, &size);
    EXPECT_NE(track, nullptr);
    if (!track) return d;
    EXPECT_EQ(track[0], 0x02);  // Mobile Standard, no compression
    const std::uint8_t* trackEnd = track + size;
    std::uint32_t seqSize = 0, setupSize = 0;
    // The track's sub-chunks start 20 bytes into its body. The setup chunk must be present but is
    // not read.
    EXPECT_NE(findChunk(track + 20, trackEnd, "Mtsu", 4, &setupSize), nullptr);
    const std::uint8_t* p = findChunk(track + 20, trackEnd, "Mtsq", 4, &seqSize);
    EXPECT_NE(p, nullptr);
    if (!p) return d;
    const std::uint8_t* seqEnd = p + seqSize;
    std::uint32_t now = 0;
    // Each event is preceded by its duration in ticks since the previous event; now adds these up
    // into an absolute tick.
    while (p < seqEnd) {
        now += readVarNum(p);
        const std::uint8_t status = *p++;
        // Note event: the channel is in the low nibble, followed by key, velocity and the gate as
        // a variable-length number.
        if ((status & 0xF0) == 0x90) {
            DecodedNote n{now, 0, status & 0x0F, p[0], p[1]};
            p += 2;
            n.gateTicks = readVarNum(p);
            d.notes.push_back(n);
        } else if ((status & 0xF0) == 0xC0) {
            d.programs.push_back(status & 0x0F);
            ++p;
        } else if ((status & 0xF0) == 0xB0) {
            p += 2;
        } else if (status == 0xFF && p[0] == 0x2F && p[1] == 0x00) {
            p += 2;
            d.ended = true;
            d.endTick = now;
            EXPECT_EQ(p, seqEnd) << "bytes after the end of sequence";
            break;
        } else {
            ADD_FAILURE() << "unexpected event " << int(status);
            break;
        }
    }
    return d;
}

Melody scale() {
    return smafwriter::melodyFromText("Scale", "C4:8 D4:8 E4:8 F4:8 G4:8 A4:8 B4:8 C5:4", 120, 0);
}

TEST(SmafCrc, CheckValueAndRealFiles) {
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // The nine ASCII digits are the customary CRC check input; empty input gives 0.
    EXPECT_EQ(smafwriter::crc16(check, sizeof check), 0xD64E);
    EXPECT_EQ(smafwriter::crc16(nullptr, 0), 0x0000);

    for (const char* name : {"bell.mmf", "midi.mmf", "wave.mmf"}) {
        SCOPED_TRACE(name);
        const Bytes file = readFile(gSamples + "/" + name);
        ASSERT_GT(file.size(), 10u);
        // The stored CRC is big-endian in the last two bytes and covers every byte before them.
        const std::uint16_t stored = static_cast<std::uint16_t>(file[file.size() - 2] << 8 |
                                                                file[file.size() - 1]);
        EXPECT_EQ(smafwriter::crc16(file.data(), file.size() - 2), stored);
        EXPECT_EQ(smafwriter::verify(file), "");
    }
}

TEST(SmafVerify, FindsDamage) {
    const Bytes good = smafwriter::build(scale());
    ASSERT_EQ(smafwriter::verify(good), "");
    // Byte 40 lies inside the chunks, so flipping it breaks only the CRC. Byte 3 is part of the
    // MMMD signature. One byte fewer disagrees with the size field, and six bytes are too few for
    // the header.
    struct Case {
        const char* what;
        void (*damage)(Bytes&);
        const char* expected;
    } cases[] = {
        {"flipped bit", [](Bytes& f) { f[40] ^= 1; }, "CRC mismatch"},
        {"wrong signature", [](Bytes& f) { f[3] = 'X'; }, "no MMMD header"},
        {"cut short", [](Bytes& f) { f.resize(f.size() - 1); }, "does not match"},
        {"too short", [](Bytes& f) { f.resize(6); }, "no MMMD header"},
    };
    // Each case damages its own copy of the good file and passes as long as verify's message
    // contains the expected words.
    for (const Case& c : cases) {
        Bytes f = good;
        c.damage(f);
        EXPECT_NE(smafwriter::verify(f).find(c.expected), std::string::npos) << c.what;
    }
}

TEST(SmafBuild, NotesTitleAndEndSurviveARoundTrip) {
    Melody m;
    m.title = "Two, voices \\ here";
    m.program = 73;
    // Out of order on purpose; a gate of 600 ticks needs two bytes, a start
    // at 20000 ms a three-byte duration.
    m.notes = {{1000, 2400, 64, 90, 1}, {0, 500, 60, 100, 0}, {20000, 4, 127, 127, 15}};
    // Times are in milliseconds and the file counts 4 ms ticks. A start of 1000 gives tick 250, a
    // gate of 2400 gives 600, a length of 4 gives 1, and a length of 30000 ends the sequence at
    // 7500.
    m.length = 30000;
    const Bytes file = smafwriter::build(m);
    ASSERT_EQ(smafwriter::verify(file), "");
    const Decoded d = decode(file);
    EXPECT_EQ(d.title, m.title);
    // Notes come back sorted by start, as (start tick, gate, channel, key, velocity), while Note
    // lists start, length, key, velocity, channel. One program change appears for each of channels
    // 0, 1 and 15.
    const std::vector<DecodedNote> expected = {
        {0, 125, 0, 60, 100}, {250, 600, 1, 64, 90}, {5000, 1, 15, 127, 127}};
    EXPECT_EQ(d.notes, expected);
    EXPECT_EQ(d.programs, (std::vector<int>{0, 1, 15}));
    EXPECT_TRUE(d.ended);
    EXPECT_EQ(d.endTick, 7500u);
}

TEST(SmafBuild, EverySizeFromTheMinimumUpIsExact) {
    const Melody m = scale();
    // minimumSize must equal what build produces when no size is asked for.
    const std::size_t minimum = smafwriter::minimumSize(m);
    EXPECT_EQ(smafwriter::build(m).size(), minimum);
    EXPECT_LT(minimum, 151u) << "the shortest stock melody must fit a short tune";
    std::vector<std::size_t> sizes;
    // Covers every size in the first 700 bytes above the minimum, then every 4999 bytes, then both
    // sides of 65536 and 262144.
    for (std::size_t s = minimum; s < minimum + 700; ++s) sizes.push_back(s);  // filler boundaries
    for (std::size_t s = minimum + 700; s <= 300000; s += 4999) sizes.push_back(s);
    for (std::size_t s : {65535, 65536, 65537, 262143, 262144, 262145, 300000}) sizes.push_back(s);
    const Decoded reference = decode(smafwriter::build(m));
    for (std::size_t size : sizes) {
        const Bytes file = smafwriter::build(m, size);
        ASSERT_EQ(file.size(), size);
        ASSERT_EQ(smafwriter::verify(file), "") << size;
        // Only sizes divisible by 97, plus the largest size, are decoded, to check that padding
        // leaves the notes and end tick as in the unpadded file.
        if (size % 97 == 0 || size == 300000) {
            const Decoded d = decode(file);
            EXPECT_EQ(d.notes, reference.notes) << size;
            EXPECT_EQ(d.endTick, reference.endTick) << size;
        }
    }
}

TEST(SmafBuild, RejectsWhatCannotBeWritten) {
    const Melody m = scale();
    // One byte under the minimum throws length_error; a channel past 15 or a key past 127 throws
    // invalid_argument.
    EXPECT_THROW(smafwriter::build(m, smafwriter::minimumSize(m) - 1), std::length_error);
    Melody bad = m;
    bad.notes[0].channel = 16;
    EXPECT_THROW(smafwriter::build(bad), std::invalid_argument);
    bad = m;
    bad.notes[0].key = 128;
    EXPECT_THROW(smafwriter::build(bad), std::invalid_argument);
}

TEST(SmafBuild, FillerTagChangesTheBytesNotTheTune) {
    Melody a = scale();
    Melody b = a;
    // Same size, different fillerTag: the bytes differ, yet the file still verifies and decodes to
    // the same notes.
    b.fillerTag = 12345;
    const Bytes fa = smafwriter::build(a, 400);
    const Bytes fb = smafwriter::build(b, 400);
    ASSERT_EQ(fa.size(), fb.size());
    EXPECT_NE(fa, fb);
    EXPECT_EQ(smafwriter::verify(fb), "");
    EXPECT_EQ(decode(fa).notes, decode(fb).notes);
}

TEST(SmafText, ParsesPitchesValuesAndRests) {
    // 120 bpm: quarter 500 ms, eighth 250 ms, dotted eighth 375 ms.
    const Melody m = smafwriter::melodyFromText("t", "C4:4 R:8 A4:8. C#5:16 Bb3:2", 120, 5);
    EXPECT_EQ(m.program, 5);
    ASSERT_EQ(m.notes.size(), 4u);
    // The sounding length is 90% of the note value, rounded half up: 500 gives 450, 375 gives
    // 337.5 and so 338, 125 gives 113. The rest makes no note and only moves the next start from
    // 500 to 750.
    const struct {
        std::uint32_t start, length;
        int key;
    } expected[] = {{0, 450, 60}, {750, 338, 69}, {1125, 113, 73}, {1250, 900, 58}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m.notes[i].start, expected[i].start) << i;
        EXPECT_EQ(m.notes[i].length, expected[i].length) << i;
        EXPECT_EQ(m.notes[i].key, expected[i].key) << i;
    }
    // The melody's length is where the last value ends: 1250 + 1000.
    EXPECT_EQ(m.length, 2250u);

    // Each bad text lacks a value, octave or pitch, or has an unknown letter, the value 3, a
    // two-digit octave, a non-digit after the accidental, or two dots.
    for (const char* bad : {"C4", "H4:4", "C4:3", "C:4", "C44:4", "C4:", ":4", "C#x:4", "C4:4.."})
        EXPECT_THROW(smafwriter::melodyFromText("t", bad, 120), std::invalid_argument) << bad;
}

}  // namespace
