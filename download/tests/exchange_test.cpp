// The verdict lines of every outcome. (The per-file exchange itself runs
// against the simulated phone: phone_test.cpp.)
#include <gtest/gtest.h>

#include <cstdio>

#include "core/download_run.hpp"
#include "core/protocol.hpp"

namespace {

// Each case compares everything after the first blank line: a 79-character rule ('~' on success,
// '!' on failure), the verdict words, the version line and the rule again. The file sums are
// fixed, so the checksum and CRC lines are checked only when the flash matches both.
TEST(Verdict, BannersForEveryOutcome) {
    const std::string tilde(79, '~');
    const std::string v = " : Version: 3.32 (Jun 11 2003)\n";
    const std::string sums_ok =
        "File checksum:  0xFF636261\nFLASH checksum: 0xFF636261\nFile CRC:       0x76CE\nFLASH CRC:      0x76CE\n";
    struct Case {
        dl::Mode mode;
        std::uint32_t flash_checksum;
        std::uint16_t flash_crc;
        char c;
        std::string words;
    };
    const Case cases[] = {
        {dl::Mode::Download, 0xFF636261u, 0x76CE, '~', "FLASH DOWNLOAD SUCCESSFUL"},
        {dl::Mode::Verify, 0xFF636261u, 0x76CE, '~', "FLASH VERIFICATION SUCCESSFUL"},
        {dl::Mode::Download, 0xFF636262u, 0x76CE, '!', "FLASH DOWNLOAD FAILURE : Checksum mismatch"},
        {dl::Mode::Verify, 0xFF636262u, 0x1234, '!', "Checksum mismatch"},  // the checksum decides first
        {dl::Mode::Download, 0xFF636261u, 0x76CF, '!', "FLASH DOWNLOAD FAILURE : CRC mismatch"},
        {dl::Mode::Verify, 0xFF636261u, 0x76CF, '!', "CRC mismatch"},
    };
    for (const Case& c : cases) {
        const std::string text = dl::verdict_text(c.mode, 0xFF636261u, 0x76CE, {c.flash_checksum, c.flash_crc});
        const std::string rule(79, c.c);
        // Adding 1 to the position of "\n\n" keeps the second newline at the start of the compared
        // text.
        EXPECT_EQ(text.substr(text.find("\n\n") + 1), "\n" + rule + "\n" + c.words + v + rule + "\n") << c.words;
        if (c.flash_checksum == 0xFF636261u && c.flash_crc == 0x76CE) {
            EXPECT_EQ(text.substr(0, sums_ok.size()), sums_ok);
        }
    }
    // In image-info mode no file sums are shown, and the flash checksum is zero-padded to eight
    // hex digits.
    EXPECT_EQ(dl::verdict_text(dl::Mode::ImageInfo, 0, 0, {0x1A2B, 0xF0B8}),
              "\n" + tilde + "\nFLASH DATA" + v + "FLASH checksum: 0x00001A2B\nFLASH CRC:      0xF0B8\n" + tilde + "\n");
}

}  // namespace
