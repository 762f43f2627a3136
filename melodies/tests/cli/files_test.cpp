// The command line's files as melodies.exe under Wine shares them: INI files
// read and written as the profile functions do, paths kept in Wine's form.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/ini_store.hpp"
#include "cli/posix_files.hpp"

namespace melodies::cli {
namespace {

// Builds a path under TMPDIR, or under /tmp when TMPDIR is unset or empty, with the process id and
// the name in it, so each test's file is its own and two test processes running at once do not
// share one.
std::string scratch(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/cli-files-" + std::to_string(::getpid()) + "-" + name;
}

// Binary mode writes the "\r\n" line ends byte for byte, so the expected texts below can be
// compared exactly.
void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sample mixes cases, spaces around keys and values, a quoted value and an empty one. Section
// and key names match without case, spaces outside the quotes are trimmed and the quotes dropped,
// an empty value reads as "" while a missing key or section reads as nullopt.
TEST(IniStore, ReadsAsTheProfileFunctions) {
    const std::string path = scratch("read.ini");
    put(path, "; comment\r\n[config]\r\n  fw = 2 \r\nDIR=\" C:\\a \"\r\nempty=\r\n[MEL]\r\n1=Z:\\x.mmf\r\n");
    IniStore ini(path);
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.read("CONFIG", "FW"), "2");
    EXPECT_EQ(ini.read("Config", "dir"), " C:\\a ");
    EXPECT_EQ(ini.read("CONFIG", "empty"), "");
    EXPECT_EQ(ini.read("CONFIG", "none"), std::nullopt);
    EXPECT_EQ(ini.read("MEL", "1"), "Z:\\x.mmf");
    EXPECT_EQ(ini.read("FORM", "max"), std::nullopt);
    ::unlink(path.c_str());
}

TEST(IniStore, WritesKeepEveryOtherLineAndEndInCrLf) {
    const std::string path = scratch("write.ini");
    put(path, "; kept\r\n[CONFIG]\r\nFW=2\r\nwarn=1\r\n\r\n[FORM]\r\nmax=1\r\n");
    IniStore ini(path);
    ASSERT_TRUE(ini.load());
    // The written key name differs in case from the stored one: the line is replaced in place and
    // keeps "FW" as stored, while a new key goes to the end of its section, before the blank line.
    ASSERT_TRUE(ini.write("config", "fw", "1"));
    ASSERT_TRUE(ini.write("CONFIG", "DEVICE", "/dev/ttyUSB0"));
    ASSERT_TRUE(ini.write("MEL", "name1", " padded "));
    EXPECT_EQ(get(path), "; kept\r\n[CONFIG]\r\nFW=2\r\nwarn=1\r\n\r\n[FORM]\r\nmax=1\r\n");  // not yet saved
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(get(path), "; kept\r\n[CONFIG]\r\nFW=1\r\nwarn=1\r\nDEVICE=/dev/ttyUSB0\r\n\r\n[FORM]\r\nmax=1\r\n\r\n"
                         "[MEL]\r\nname1=\" padded \"\r\n");
    // A fresh store reads the quoted value back with its edge spaces, so quoting on save and
    // unquoting on load agree.
    IniStore again(path);
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.read("MEL", "name1"), " padded ");
    ::unlink(path.c_str());
}

// A missing file still loads; exists() turns true on the first write, before any save, and a new
// file starts with its section and no blank line.
TEST(IniStore, AMissingFileIsEmptyUntilWritten) {
    const std::string path = scratch("missing.ini");
    IniStore ini(path);
    ASSERT_TRUE(ini.load());
    EXPECT_FALSE(ini.exists());
    ASSERT_TRUE(ini.write("CONFIG", "warn", "1"));
    EXPECT_TRUE(ini.exists());
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(get(path), "[CONFIG]\r\nwarn=1\r\n");
    ::unlink(path.c_str());
}

TEST(WinePaths, NativeAndKeptFormsRoundTrip) {
    const struct {
        const char* kept;
        const char* native;
    } cases[] = {
        {"Z:\\home\\me\\Fur Elise.mmf", "/home/me/Fur Elise.mmf"},
        {"z:\\tmp\\a.mmf", "/tmp/a.mmf"},
        {"relative.mmf", "relative.mmf"},
        {"", ""},
    };
    // The kept form is Wine's drive Z: with backslashes; either case of "z:" maps to the root, and
    // relative or empty paths pass through. The prefix is never created, so Z: must work without
    // one.
    for (const auto& c : cases) {
        EXPECT_EQ(nativeForm(c.kept, "/nonexistent-prefix"), c.native) << c.kept;
        PosixFileSystem fs;
        std::string kept;
        ASSERT_TRUE(fs.storedPath(c.native, kept));
        if (c.native[0] == '/') {
            // Adding 2 skips the drive letter and colon, so a path stored back always gets an
            // upper-case "Z:".
            EXPECT_EQ(kept, std::string("Z:") + (c.kept + 2)) << c.native;
        }
    }
}

TEST(WinePaths, OtherDrivesThroughThePrefixesDosdevices) {
    const std::string prefix = scratch("prefix");
    ::mkdir(prefix.c_str(), 0755);
    ::mkdir((prefix + "/dosdevices").c_str(), 0755);
    ::mkdir((prefix + "/drive_c").c_str(), 0755);
    // The link is relative, as in a Wine prefix, and the test needs it made.
    ASSERT_EQ(::symlink("../drive_c", (prefix + "/dosdevices/c:").c_str()), 0);
    char real[4096];
    // realpath resolves any links in the scratch path itself, since nativeForm is expected to
    // return the resolved directory behind c:.
    ASSERT_NE(::realpath((prefix + "/drive_c").c_str(), real), nullptr);
    EXPECT_EQ(nativeForm("C:\\Music\\a.mmf", prefix), std::string(real) + "/Music/a.mmf");
    // A drive the prefix does not map stays as it was kept, and goes back so.
    EXPECT_EQ(nativeForm("D:\\a.mmf", prefix), "D:\\a.mmf");
    PosixFileSystem fs;
    std::string kept;
    ASSERT_TRUE(fs.storedPath("D:\\a.mmf", kept));
    EXPECT_EQ(kept, "D:\\a.mmf");
    ::unlink((prefix + "/dosdevices/c:").c_str());
    ::rmdir((prefix + "/dosdevices").c_str());
    ::rmdir((prefix + "/drive_c").c_str());
    ::rmdir(prefix.c_str());
}

// Spaces and parentheses are accepted; a non-ASCII byte is refused, and so is a backslash, which
// the kept form uses as its separator.
TEST(WinePaths, OnlyAsciiPathsAreKeptForWine) {
    EXPECT_TRUE(keepableByWine("/home/me/Fur Elise (2).mmf"));
    EXPECT_FALSE(keepableByWine("/home/me/F\xC3\xBCr.mmf"));
    EXPECT_FALSE(keepableByWine("/home/me/a\\b.mmf"));
}

}  // namespace
}  // namespace melodies::cli
