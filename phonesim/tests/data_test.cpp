// The phone against the suite's real data: the committed flash loader file
// and the generated stock firmware dumps.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "report.hpp"
#include "phone_rig.hpp"

using namespace phonesim;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(RealData, CommittedLoaderFileUploadsAndStarts) {
    const std::string text = readFile(LOADER_FILE);
    ASSERT_FALSE(text.empty());
    test::Rig rig;
    rig.handshake();
    ASSERT_EQ(rig.send("AT**3\r"), "Download\r\n");
    // As both hosts send it: each line without its CR LF, then LF.
    std::size_t start = 0, lines = 0;
    while (start < text.size()) {
        const std::size_t cr = text.find('\r', start);
        if (cr == std::string::npos) break;
        ASSERT_EQ(rig.send(text.substr(start, cr - start) + "\n", 5'000), ".") << "line " << lines + 1;
        start = cr + 2;
        ++lines;
    }
    EXPECT_EQ(lines, 951u);
    EXPECT_EQ(rig.phone.phase(), Phone::Phase::Loader);
}

TEST(RealData, StockDumpsReportEveryNameAndSlot) {
    for (const auto& fw : stock::kProfiles) {
        std::string image = readFile(std::string(FIRMWARE_DIR) + "/dump-" + fw.version + ".bin");
        ASSERT_EQ(image.size(), kFlashSize) << fw.version;
        std::vector<std::uint8_t> mem(image.begin(), image.end());
        NorFlash flash(mem);
        // A firmware without a known place for its version text is named
        // on the command line, as the hosts are told it.
        const bool known = fw.versionDumpOffset != 0;
        const std::string r = makeReport(flash, known ? nullptr : &fw, {});
        EXPECT_NE(r.find(std::string("Firmware: ") + fw.version), std::string::npos) << r;
        if (!known) {
            EXPECT_NE(makeReport(flash, nullptr, {}).find("Firmware: not recognised"), std::string::npos);
        }
        EXPECT_NE(r.find("every slot starts with MMMD"), std::string::npos) << r;
        EXPECT_NE(r.find("second name table (0x"), std::string::npos);
        EXPECT_NE(r.find(") agrees"), std::string::npos) << r;
        // Stock names sit at the stock addresses.
        for (int i = 0; i < stock::kNamedSlots; ++i) {
            char addr[16];
            std::snprintf(addr, sizeof addr, "0x%07X", fw.nameAddresses[i]);
            EXPECT_NE(r.find(addr), std::string::npos) << fw.version << " slot " << i + 1;
        }
    }
}

}  // namespace
