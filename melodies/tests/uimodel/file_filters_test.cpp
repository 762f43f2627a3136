// Which folders and files the browser lists, as a table of names.
#include "uimodel/file_filters.hpp"

#include <gtest/gtest.h>

namespace ui {
namespace {

// The first three checks show that the root of drive A is left out of the tree, while a folder
// under it and the root of drive C are shown.
TEST(Browser, LeavesOutTheFloppyAndWhatIsNeitherMelodyNorSong) {
    EXPECT_FALSE(treeShowsFolder("A:\\"));
    EXPECT_TRUE(treeShowsFolder("A:\\music\\"));
    EXPECT_TRUE(treeShowsFolder("C:\\"));
    struct Case {
        const char* name;
        bool folder;
        bool listed;
    } cases[] = {
        {"tune.MMF", false, true}, {"tune.mmf", false, true},  {"dir.mmf", true, false},  {"mmf", false, false},
        {"tune.mid", false, true}, {"TUNE.MIDI", false, true}, {"tune.wav", false, true}, {"tune.Mp3", false, true},
        {"dir.mid", true, false},  {"tune.ogg", false, false}, {"tune.mid.txt", false, false}, {"mid", false, false},
    };
    // Each name goes in with its folder flag: a folder is never listed even with a matching
    // extension, extensions match in any letter case, and a bare "mmf" or a name ending in ".txt"
    // is left out.
    for (const auto& c : cases) EXPECT_EQ(listShowsFile(c.name, c.folder), c.listed) << c.name;
}

}  // namespace
}  // namespace ui
