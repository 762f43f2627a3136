/*
 * Checks checkLoaderFile against S-record text built by the local `record` helper, so every count
 * and checksum is computed rather than typed in. Accepted files must come back with CR LF line
 * ends, and `standIn` must match each case. Files that break the format or its record order must
 * be refused. When LOADER_PATH is defined, the file at that path must pass unchanged and be
 * flagged `standIn`.
 */
#include "flasher/loaderfile.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace flasher {
namespace {

// One S-record line of the given type, with its count and checksum.
std::string record(int type, std::uint32_t address, std::vector<std::uint8_t> data, int addressBytes) {
    // The count byte covers the address, data and checksum bytes; for kCode that is 3 + 4 + 1 = 8,
    // written as "08".
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(addressBytes + data.size() + 1)};
    for (int i = addressBytes - 1; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    // The checksum is the one's complement of the low byte of the sum of count, address and data
    // bytes.
    bytes.push_back(static_cast<std::uint8_t>(~sum));
    std::string line = "S" + std::to_string(type);
    for (std::uint8_t b : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
    }
    return line;
}

const std::string kHeader = record(0, 0, {'l', 'o', 'a', 'd'}, 2);
const std::string kCode = record(2, 0x400000, {0x01, 0x02, 0x03, 0x04}, 3);
const std::string kSelf = record(2, 0x400000, {0xFE, 0xFF, 0xFF, 0xEA, 0xFE, 0xFF, 0xFF, 0xEA}, 3);
const std::string kCount1 = record(5, 1, {}, 2);
const std::string kStart = record(8, 0x400000, {}, 3);

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // tolower also turns the record letter into 's', so only the hex digits are meant to be lower
    // case.
    text[0] = 'S';
    return text;
}

std::string lines(std::initializer_list<std::string> records, const char* end = "\r\n") {
    std::string text;
    for (const auto& r : records) text += r + end;
    return text;
}

TEST(LoaderFile, ValidFilesComeOutWithCrLfLines) {
    const std::string crlf = lines({kHeader, kCode, kCount1, kStart});
    struct Case {
        const char* what;
        std::string bytes;
        bool standIn;
    } cases[] = {
        {"CR LF", crlf, false},
        {"LF only", lines({kHeader, kCode, kCount1, kStart}, "\n"), false},
        {"blank lines at the end, no count record", lines({kCode, kStart}) + "\r\n\n", false},
        {"no line end after the last record", lines({kHeader, kCode, kCount1}) + kStart, false},
        {"lower-case digits, S1 and S9", lines({lower(record(1, 0, {0xAB, 0xCD}, 2)), record(9, 0, {}, 2)}), false},
        {"the branch-to-itself stand-in", lines({kHeader, kSelf, kCount1, kStart}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto text = checkLoaderFile(c.bytes);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->standIn, c.standIn);
        // The first '\n' must come right after a '\r', so at least the first line ends in CR LF.
        EXPECT_EQ(text->text.find('\n'), text->text.find("\r\n") + 1);
        // Holds even when the input had no line end after its last record.
        EXPECT_EQ(text->text.substr(text->text.size() - 2), "\r\n");
    }
    // CR LF input comes back byte for byte, and the LF-only copy turns into exactly the same text.
    EXPECT_EQ(checkLoaderFile(crlf)->text, crlf);
    EXPECT_EQ(checkLoaderFile(lines({kHeader, kCode, kCount1, kStart}, "\n"))->text, crlf);
}

TEST(LoaderFile, AnythingElseIsRefused) {
    std::string badSum = kCode;
    // Flips the last hex digit so the checksum no longer matches.
    badSum.back() = badSum.back() == '0' ? '1' : '0';
    std::string badCount = kCode;
    badCount[3] = 'F';  // count 0x0F, the record is shorter
    // 4 address bytes plus 200 data bytes give a count of 205, which still fits its byte, so the
    // record is well formed but long.
    std::string tooLong = record(3, 0x400000, std::vector<std::uint8_t>(200, 0x11), 4);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "hello\r\nworld\r\n"},
        {"wrong checksum", lines({kHeader, badSum, kStart})},
        {"wrong count", lines({kHeader, badCount, kStart})},
        {"not hexadecimal", lines({kHeader, kCode.substr(0, 10) + "G" + kCode.substr(11), kStart})},
        {"S4", lines({kHeader, record(4, 0, {1}, 2), kCode, kStart})},
        {"odd length", lines({kHeader, kCode + "0", kStart})},
        {"no data record", lines({kHeader, kStart})},
        {"no start record", lines({kHeader, kCode, kCount1})},
        {"a record after the start record", lines({kHeader, kCode, kStart, kCode})},
        {"record count disagrees", lines({kHeader, kCode, record(5, 2, {}, 2), kStart})},
        {"a blank line between records", lines({kHeader, kCode, "", kStart})},
        {"a line the upload cannot send", lines({kHeader, tooLong, kStart})},
    };
    for (const Case& c : cases) EXPECT_FALSE(checkLoaderFile(c.bytes)) << c.what;
}

#ifdef LOADER_PATH
TEST(LoaderFile, TheCarriedStandInPasses) {
    std::ifstream in(LOADER_PATH, std::ios::binary);
    // Read in binary so CR LF pairs reach checkLoaderFile as they are stored.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), 73986u);
    const auto text = checkLoaderFile(bytes);
    ASSERT_TRUE(text);
    // The file must already be in CR LF form, since the text comes back equal to it.
    EXPECT_EQ(text->text, bytes);
    EXPECT_TRUE(text->standIn);
}
#endif

}  // namespace
}  // namespace flasher
