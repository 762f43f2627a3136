// Songs dropped onto slots: MIDI, WAV and MP3 converted for the slot's
// budget into the converted folder beside the program, a SMAF file without
// its check value mended there, refusals that leave the slot as it was, and
// the preview of a song as the phone will play it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "smafwriter/smafwriter.hpp"
#include "song.hpp"
#include "testing/songs.hpp"
#include "testing/test_support.hpp"

namespace melodies {
namespace {

namespace fs = std::filesystem;
using testing::Bench;
using testing::Bytes;
using testing::readBytes;
using testing::writeBytes;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Files of the converted folder, by name.
std::vector<std::string> convertedFiles(const Bench& b) {
    std::vector<std::string> names;
    if (!fs::exists(b.dir.path() / "converted")) return names;
    for (const auto& e : fs::directory_iterator(b.dir.path() / "converted")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The one budget rule after a drop: names and melodies fit the image room.
void expectImageFits(Bench& b) {
    EXPECT_LE(namesBytes(b.ws.catalogue()) + melodiesBytes(b.ws.catalogue(), b.fs), imageRoom(b.ws.javaSize()));
}

// A song over 64 KB as the converter writes it unfitted: twenty thousand
// notes (about 21 minutes), of which a ring tone's two minutes are kept
// (about 9.8 KB).
const Bytes& longSong() {
    static const Bytes song = testing::midiSong(20000);
    return song;
}

TEST(SongDrop, SongsBecomeConvertedMelodiesWithinTheSlotsBudget) {
    struct Case {
        const char* file;
        Bytes song;
        std::int64_t otherMelody;  // bytes on slot 50 beforehand (0: none), to leave less room
        const char* converted;     // the slot's file in the converted folder
        const char* name;          // the slot's name
        std::int64_t atLeast;      // the converted melody uses the budget at least this far
    } cases[] = {
        {"Long_Song.mid", longSong(), 0, "Long_Song.mmf", "Long Song", 9000},
        // 1179647 bytes of room less this and the slot's name: under the
        // two minutes' bytes, so the melody is shorter still.
        {"Long_Song.mid", longSong(), 1172000, "Long_Song.mmf", "Long Song", 5000},
        {"short.MIDI", testing::midiSong(16), 0, "short.mmf", "short", 0},
        {"tone.wav", testing::wavTone(3, 22050, 440, 0.5), 0, "tone.mmf", "tone", 20000},
        {"tone.mp3", readBytes(SONG_MP3), 0, "tone.mmf", "tone", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " beside " + std::to_string(c.otherMelody) + " bytes");
        Bench b;
        b.ws.startup();
        if (c.otherMelody) {
            ASSERT_TRUE(b.ws.drop(50, b.melody("big.mmf", c.otherMelody), false).status);
        }
        const std::int64_t room = roomForMelody(b.ws.catalogue(), b.fs, b.ws.javaSize(), 3, c.name);
        const std::string source = b.dir / c.file;
        writeBytes(source, c.song);

        const DropResult r = b.ws.drop(3, source, true);
        ASSERT_EQ(r.outcome, DropOutcome::Accepted) << r.status.message();
        const std::string kept = b.dir / ("converted/" + std::string(c.converted));
        EXPECT_EQ(r.convertedPath, kept);
        const Slot& s = b.ws.catalogue().at(3);
        EXPECT_EQ(s.file, kept);
        EXPECT_EQ(s.customName, c.name);
        const Bytes melody = readBytes(kept);
        EXPECT_EQ(s.size, static_cast<std::int32_t>(melody.size()));
        EXPECT_LE(static_cast<std::int64_t>(melody.size()), std::min<std::int64_t>(65536, room));
        EXPECT_GE(static_cast<std::int64_t>(melody.size()), c.atLeast);
        EXPECT_EQ(smafProblem(melody.data(), melody.size()), "");
        EXPECT_EQ(smafwriter::verify(melody), "");
        expectImageFits(b);
        // What was kept, for the message box; the source stays as it was.
        EXPECT_TRUE(has(r.notice(), kept)) << r.notice();
        EXPECT_TRUE(has(r.notice(), "kept")) << r.notice();
        EXPECT_EQ(readBytes(source), c.song);
        EXPECT_EQ(convertedFiles(b), std::vector<std::string>{c.converted});
        // Busy while converting, and the status line back afterwards.
        EXPECT_EQ(b.view.busy, (std::vector<bool>{true, false}));
        const auto& said = b.view.panel0History;
        EXPECT_NE(std::find(said.begin(), said.end(), "Converting " + std::string(c.file) + "..."), said.end());
        EXPECT_TRUE(has(b.view.panels[0], "Melodies size:")) << b.view.panels[0];
    }
}

TEST(SongDrop, ADifferentSongOfTheSameNameNeverOverwrites) {
    Bench b;
    b.ws.startup();
    fs::create_directories(b.dir.path() / "a");
    fs::create_directories(b.dir.path() / "b");
    writeBytes(b.dir / "a/song.mid", testing::midiSong(40, 60));
    writeBytes(b.dir / "b/song.mid", testing::midiSong(40, 67));

    ASSERT_EQ(b.ws.drop(1, b.dir / "a/song.mid", true).outcome, DropOutcome::Accepted);
    const std::string first = b.dir / "converted/song.mmf";
    ASSERT_EQ(b.ws.catalogue().at(1).file, first);
    const Bytes firstBytes = readBytes(first);

    ASSERT_EQ(b.ws.drop(2, b.dir / "b/song.mid", true).outcome, DropOutcome::Accepted);
    const std::string second = b.dir / "converted/song (2).mmf";
    EXPECT_EQ(b.ws.catalogue().at(2).file, second);
    EXPECT_NE(readBytes(second), firstBytes);
    EXPECT_EQ(readBytes(first), firstBytes);
    EXPECT_EQ(b.ws.catalogue().at(1).file, first);

    // The first song again is the melody already there: taken, not copied.
    ASSERT_EQ(b.ws.drop(3, b.dir / "a/song.mid", true).outcome, DropOutcome::Accepted);
    EXPECT_EQ(b.ws.catalogue().at(3).file, first);
    EXPECT_EQ(convertedFiles(b), (std::vector<std::string>{"song (2).mmf", "song.mmf"}));

    // mel.ini remembers the converted files, and they load again.
    ASSERT_TRUE(b.ws.saveCatalogue());
    Catalogue again;
    loadCatalogue(again, b.melIni, b.fs);
    EXPECT_EQ(again.at(2).file, second);
    EXPECT_EQ(again.at(2).size, static_cast<std::int32_t>(readBytes(second).size()));
}

// A folder that bears the melody's name in the converted folder stays as
// it is: the melody takes the next name.
TEST(SongDrop, AFolderOfTheMelodysNameIsPassedOver) {
    Bench b;
    b.ws.startup();
    fs::create_directories(b.dir.path() / "converted" / "song.mmf");
    writeBytes(b.dir / "song.mid", testing::midiSong(40));
    const DropResult r = b.ws.drop(1, b.dir / "song.mid", true);
    ASSERT_EQ(r.outcome, DropOutcome::Accepted) << r.status.message();
    EXPECT_EQ(b.ws.catalogue().at(1).file, b.dir / "converted/song (2).mmf");
    EXPECT_TRUE(fs::is_directory(b.dir.path() / "converted" / "song.mmf"));
}

TEST(SongDrop, ASongThatDoesNotConvertLeavesTheSlotAsItWas) {
    Bytes truncated = testing::midiSong(40);
    truncated.resize(truncated.size() - 100);
    Bytes noTrack = testing::midiSong(40);
    noTrack.resize(14);
    struct Case {
        const char* file;
        Bytes song;
        std::int64_t otherMelody;  // bytes on slot 50 beforehand, to leave no room
        DropOutcome outcome;
        const char* says;
    } cases[] = {
        {"cut.mid", truncated, 0, DropOutcome::NotConverted, "truncated"},
        {"header.mid", noTrack, 0, DropOutcome::NotConverted, "no tracks"},
        {"quiet.mid", testing::midiWithoutNotes(), 0, DropOutcome::NotConverted, "no notes"},
        {"text.mid", Bytes{'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't'}, 0, DropOutcome::NotConverted, "not a file we convert"},
        {"silence.wav", testing::wavTone(1, 8000, 440, 0), 0, DropOutcome::NotConverted, "silent"},
        {"empty.mp3", Bytes{}, 0, DropOutcome::NotConverted, "empty"},
        {"fits.mid", testing::midiSong(16), 1179640, DropOutcome::NoRoom, "too little for a melody"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Bench b;
        b.ws.startup();
        if (c.otherMelody) {
            ASSERT_TRUE(b.ws.drop(50, b.melody("big.mmf", c.otherMelody), false).status);
        }
        // The slot's melody as an earlier drop left it.
        const std::string old = b.melody("old.mmf", 2000);
        b.ws.catalogue().assign(1, old, 2000);
        b.ws.catalogue().at(1).customName = "old";
        const std::string source = b.dir / c.file;
        writeBytes(source, c.song);

        const DropResult r = b.ws.drop(1, source, true);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_TRUE(has(r.status.message(), source)) << r.status.message();
        EXPECT_TRUE(has(r.status.message(), c.says)) << r.status.message();
        EXPECT_TRUE(has(r.status.message(), "Nothing was changed")) << r.status.message();
        const Slot& s = b.ws.catalogue().at(1);
        EXPECT_EQ(s.file, old);
        EXPECT_EQ(s.size, 2000);
        EXPECT_EQ(s.customName, "old");
        EXPECT_TRUE(convertedFiles(b).empty());
        if (!b.view.busy.empty()) {
            EXPECT_FALSE(b.view.busy.back());
        }
    }
}

TEST(SongDrop, SmafWithoutItsCheckValueIsMendedIntoTheConvertedFolder) {
    // A sample from another tool, and the same with its chunks filling the
    // file chunk exactly and no check value after them.
    const Bytes complete = readBytes(std::string(SUITE_SAMPLES_DIR) + "/midi.mmf");
    ASSERT_EQ(smafwriter::verify(complete), "");
    Bytes unchecked(complete.begin(), complete.end() - 2);
    const std::uint32_t length = static_cast<std::uint32_t>(unchecked.size() - 8);
    for (int i = 0; i < 4; ++i) unchecked[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    ASSERT_NE(smafwriter::verify(unchecked), "");

    struct Case {
        const char* file;
        Bytes bytes;
        bool mended;
    } cases[] = {{"complete.mmf", complete, false}, {"unchecked.mmf", unchecked, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Bench b;
        b.ws.startup();
        const std::string source = b.dir / c.file;
        writeBytes(source, c.bytes);
        const DropResult r = b.ws.drop(4, source, true);
        ASSERT_EQ(r.outcome, DropOutcome::Accepted) << r.status.message();
        const Slot& s = b.ws.catalogue().at(4);
        if (!c.mended) {
            EXPECT_EQ(s.file, source);
            EXPECT_EQ(r.convertedPath, "");
            EXPECT_TRUE(convertedFiles(b).empty());
            continue;
        }
        const std::string kept = b.dir / ("converted/" + std::string(c.file));
        EXPECT_EQ(s.file, kept);
        EXPECT_EQ(r.convertedPath, kept);
        // The mended copy is the sample as it was made, check value and all.
        EXPECT_EQ(readBytes(kept), complete);
        EXPECT_EQ(s.size, static_cast<std::int32_t>(complete.size()));
        EXPECT_EQ(readBytes(source), unchecked);
        EXPECT_TRUE(has(r.notice(), "check value")) << r.notice();
    }
}

// "Choose part": the drop converts the part asked for, the slot keeps it
// (mel.ini "song"n, "partstart"n, "partlength"n) for the next time, and a
// plain drop or a cleared slot forgets it.
TEST(SongDrop, AChosenPartIsConvertedAndRememberedWithTheSlot) {
    Bench b;
    b.ws.startup();
    const std::string source = b.dir / "Chords.mid";
    writeBytes(source, testing::midiChords(180, 4));
    const DropResult r = b.ws.drop(3, source, true, SongPart{60, 30, true});
    ASSERT_EQ(r.outcome, DropOutcome::Accepted) << r.status.message();
    ma3::Song melody;
    const Bytes kept = readBytes(r.convertedPath);
    ASSERT_TRUE(ma3::parseSmaf(kept.data(), kept.size(), melody));
    EXPECT_NEAR(melody.lengthMs, 30000.0, 200.0);
    EXPECT_TRUE(has(r.conversion, "kept 60.0 s to 90.0 s")) << r.conversion;
    EXPECT_LE(kept.size(), 65536u);
    const PartMarks& part = b.ws.catalogue().at(3).part;
    EXPECT_EQ(part.song, source);
    EXPECT_DOUBLE_EQ(part.startSeconds, 60);
    EXPECT_DOUBLE_EQ(part.lengthSeconds, 30);

    ASSERT_TRUE(b.ws.saveCatalogue());
    EXPECT_EQ(b.melIni.read("MEL", "partstart3"), "60000");
    EXPECT_EQ(b.melIni.read("MEL", "partlength3"), "30000");
    Catalogue again;
    loadCatalogue(again, b.melIni, b.fs);
    EXPECT_EQ(again.at(3).part.song, source);
    EXPECT_DOUBLE_EQ(again.at(3).part.startSeconds, 60);
    EXPECT_DOUBLE_EQ(again.at(3).part.lengthSeconds, 30);

    // The same song dropped whole: the part is the whole song from its start.
    ASSERT_EQ(b.ws.drop(3, source, true).outcome, DropOutcome::Accepted);
    EXPECT_EQ(b.ws.catalogue().at(3).part.song, source);
    EXPECT_EQ(b.ws.catalogue().at(3).part.lengthSeconds, 0);
    ASSERT_TRUE(b.ws.clearSlot(3));
    EXPECT_FALSE(b.ws.catalogue().at(3).part.chosen());
    ASSERT_TRUE(b.ws.saveCatalogue());
    EXPECT_EQ(b.melIni.read("MEL", "song3"), "");
}

// A melody the drop made in the converted folder goes when its slot is
// cleared or takes another file, unless another slot plays it too; a file
// the owner keeps elsewhere is never touched.
TEST(SongDrop, ConvertedMelodiesNoSlotUsesAreRemoved) {
    Bench b;
    b.ws.startup();
    const std::string a = b.dir / "a.mid", c = b.dir / "c.mid";
    writeBytes(a, testing::midiSong(40));
    writeBytes(c, testing::midiSong(48, 50));
    const std::string own = b.melody("own.mmf", 3000);
    ASSERT_EQ(b.ws.drop(1, a, true).outcome, DropOutcome::Accepted);
    ASSERT_EQ(b.ws.drop(2, a, true).outcome, DropOutcome::Accepted);  // the same melody, one file
    const std::string made = b.ws.catalogue().at(1).file;
    ASSERT_EQ(b.ws.catalogue().at(2).file, made);

    ASSERT_TRUE(b.ws.clearSlot(1));
    EXPECT_TRUE(fs::exists(made)) << "slot 2 still plays it";
    ASSERT_EQ(b.ws.drop(2, c, true).outcome, DropOutcome::Accepted);
    EXPECT_FALSE(fs::exists(made)) << "replaced on the last slot that played it";
    const std::string second = b.ws.catalogue().at(2).file;
    ASSERT_EQ(b.ws.drop(2, own, true).outcome, DropOutcome::Accepted);
    EXPECT_FALSE(fs::exists(second));
    ASSERT_TRUE(b.ws.clearSlot(2));
    EXPECT_TRUE(fs::exists(own));
}

TEST(SongPreview, PlaysTheSongAsTheDropWouldConvertIt) {
    Bench b;
    b.ws.startup();
    const std::string song = b.dir / "tune.mid";
    writeBytes(song, longSong());
    std::string problem;
    const std::string melody = b.ws.previewSong(song, problem);
    ASSERT_FALSE(melody.empty()) << problem;
    const Bytes bytes = readBytes(melody);
    EXPECT_LE(bytes.size(), 65536u);
    EXPECT_EQ(smafProblem(bytes.data(), bytes.size()), "");
    EXPECT_EQ(b.ws.previewProblem(melody), "");
    // The preview's file is scratch: no melody of the converted folder, and
    // nothing on a slot.
    EXPECT_EQ(convertedFiles(b), std::vector<std::string>{"preview.tmp"});
    EXPECT_FALSE(b.ws.catalogue().at(1).changed());
    // The same song picked again is not converted again; a changed one is.
    EXPECT_EQ(b.ws.previewSong(song, problem), melody);
    EXPECT_EQ(b.view.busy.size(), 2u);
    writeBytes(song, testing::midiSong(30));
    EXPECT_EQ(b.ws.previewSong(song, problem), melody);
    EXPECT_EQ(b.view.busy.size(), 4u);
    EXPECT_LT(readBytes(melody).size(), bytes.size());

    writeBytes(song, testing::midiWithoutNotes());
    EXPECT_EQ(b.ws.previewSong(song, problem), "");
    EXPECT_TRUE(has(problem, "no notes")) << problem;
}

}  // namespace
}  // namespace melodies
