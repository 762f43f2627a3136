/*
 * Builds the plain-text report of a simulated session from the flash image and the session
 * statistics. makeReport takes the firmware profile given on the command line or recognises one
 * from version text in the flash, then appends counts, host turnaround times and the erased and
 * programmed ranges. Only with a known profile does it read the melody name tables and the sound
 * slot table at that profile's offsets. Addresses taken from those tables are checked with
 * NorFlash::contains before anything at them is read, so a bad entry is flagged rather than
 * followed.
 */
#include "report.hpp"

#include <algorithm>
#include <cstdio>

namespace phonesim {
namespace {

// Zero-padded to seven digits, e.g. 0x16D0000; larger values simply print wider.
std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%07X", v);
    return buf;
}

// Ranges are half-open but shown with an inclusive end, e.g. {0x16D0000, 0x16D0403} prints
// 0x16D0000..0x16D0402 with 1027 bytes.
std::string ranges(const std::vector<Range>& list) {
    if (list.empty()) return "  none\n";
    std::string out;
    for (const Range& r : list) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "  0x%07X..0x%07X  %u bytes\n", r.begin, r.end - 1, r.end - r.begin);
        out += buf;
    }
    return out;
}

// A zero-terminated name at `address`, shown with non-ASCII bytes as \xNN.
std::string readName(const NorFlash& flash, std::uint32_t address) {
    if (!NorFlash::contains(address, 1)) return "(address outside the flash)";
    std::string out = "\"";
    // Stops at a zero byte, at the flash end, or once 64 bytes have been shown; quotes and
    // backslashes are escaped too, so the shown name cannot be misread.
    for (std::uint32_t a = address, n = 0;; ++a, ++n) {
        if (!NorFlash::contains(a, 1) || n >= 64) return out + "\" (no end within 64 bytes)";
        const std::uint8_t b = flash.read(a);
        if (b == 0) break;
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
            out.push_back(static_cast<char>(b));
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", b);
            out += buf;
        }
    }
    return out + "\"";
}

// How long the host took to answer: median and 95th percentile.
std::string turnaround(const char* what, std::vector<Micros> times) {
    // No times gives no line at all.
    if (times.empty()) return {};
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    // An even count averages the two middle values with integer division, e.g. {1, 2, 3, 4} gives
    // 2.
    const Micros median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    // Nearest rank, index ceil(0.95·n) − 1: n = 10 gives (950 + 99) / 100 − 1 = 9, the largest; n
    // = 1 gives index 0.
    const Micros p95 = times[(n * 95 + 99) / 100 - 1];
    char buf[160];
    std::snprintf(buf, sizeof buf, "Host turnaround, %s: median %.2f ms, 95th percentile %.2f ms (%zu)\n", what,
                  double(median) / 1000, double(p95) / 1000, n);
    return buf;
}

// The 38 melody names through the first name table, and where the second
// differs.
std::string melodyNames(const NorFlash& flash, const stock::FirmwareProfile& fw) {
    std::string out;
    char buf[64];
    // Both name tables lie in the same sector; each entry is a four-byte little-endian address of
    // a name.
    const std::uint32_t names = stock::kNameTableSector + fw.nameTableOffset;
    const std::uint32_t names2 = stock::kNameTableSector + fw.secondNameTableOffset;
    out += "\nMelody names (name table at " + hex(names) + "):\n";
    int differ = 0;
    for (int i = 0; i < stock::kNamedSlots; ++i) {
        const std::uint32_t a = flash.readLe32(names + 4 * i);
        const std::uint32_t a2 = flash.readLe32(names2 + 4 * i);
        std::snprintf(buf, sizeof buf, "  %3d  %s  ", i + 1, hex(a).c_str());
        out += buf + readName(flash, a);
        // A slot whose second-table address differs is shown beside the first and counted.
        if (a2 != a) {
            out += "  [second table: " + hex(a2) + " " + readName(flash, a2) + "]";
            ++differ;
        }
        out += "\n";
    }
    out += differ ? "  second name table (" + hex(names2) + ") differs in " + std::to_string(differ) +
                        " slot(s)\n"
                  : "  second name table (" + hex(names2) + ") agrees\n";
    return out;
}

// The 114 sounds through the slot table, each flagged when it does not
// start with a melody.
std::string sounds(const NorFlash& flash, const stock::FirmwareProfile& fw) {
    std::string out;
    char buf[256];
    const std::uint32_t slots = stock::kSlotTableSector + fw.slotTableOffset;
    out += "\nSounds (slot table at " + hex(slots) + "):\n  slot  address     length  name\n";
    int bad = 0;
    for (int s = 1; s <= stock::kSlotCount; ++s) {
        // Slot entries are eight bytes, address then length, both little-endian; slots are
        // numbered from 1.
        const std::uint32_t a = flash.readLe32(slots + 8 * (s - 1));
        const std::uint32_t len = flash.readLe32(slots + 8 * (s - 1) + 4);
        std::string flag;
        // At least four bytes must fit so the MMMD check can read them, even when the recorded
        // length is shorter.
        if (!NorFlash::contains(a, std::max<std::uint32_t>(len, 4))) {
            flag = "  ** outside the flash";
        } else {
            static const std::uint8_t kMagic[4] = {'M', 'M', 'M', 'D'};
            const auto head = flash.view(a, 4);
            if (!std::equal(head.begin(), head.end(), kMagic)) flag = "  ** no MMMD";
        }
        if (!flag.empty()) ++bad;
        std::snprintf(buf, sizeof buf, "  %4d  %s  %7u  %s%s\n", s, hex(a).c_str(), len,
                      stock::defaultName(s), flag.c_str());
        out += buf;
    }
    out += bad ? "  " + std::to_string(bad) + " slot(s) flagged\n" : "  every slot starts with MMMD\n";
    return out;
}

}  // namespace

const stock::FirmwareProfile* detectFirmware(const NorFlash& flash, std::string& how) {
    // The recogniser gets a reader that returns an empty string for any range outside the flash
    // instead of reading it.
    const stock::FirmwareProfile* fw = stock::recogniseFirmware([&flash](std::uint32_t address, std::size_t length) {
        if (!NorFlash::contains(address, length)) return std::string();
        const auto bytes = flash.view(address, static_cast<std::uint32_t>(length));
        return std::string(bytes.begin(), bytes.end());
    });
    // `how` changes only on recognition; with no match the caller's text stays and fw is null.
    if (fw) how = "version text at " + hex(kFlashBase + fw->versionDumpOffset);
    return fw;
}

std::string makeReport(const NorFlash& flash, const stock::FirmwareProfile* forced,
                       const PhoneStats& stats) {
    std::string out = "Simulated phone report\n\n";
    std::string how = "given on the command line";
    // A forced profile skips recognition altogether.
    const stock::FirmwareProfile* fw = forced ? forced : detectFirmware(flash, how);
    out += "Firmware: ";
    out += fw ? std::string(fw->version) + " (" + how + ")\n" : std::string("not recognised\n");
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "Session: %d loader run(s), %d command(s), %d S-record(s), %d block(s), "
                  "%d ERROR repl%s, %d speed mismatch(es); %llu bytes in, %llu bytes out\n",
                  stats.sessions, stats.commands, stats.records, stats.blocks, stats.errors,
                  stats.errors == 1 ? "y" : "ies", stats.speedMismatches,
                  static_cast<unsigned long long>(stats.bytesIn),
                  static_cast<unsigned long long>(stats.bytesOut));
    out += buf;
    out += turnaround("a block after \"NEXT\"", stats.blockTurnarounds);
    out += turnaround("a loader line after \".\"", stats.recordTurnarounds);
    out += "\nErased this session:\n" + ranges(flash.erased());
    out += "Programmed this session:\n" + ranges(flash.programmed());
    // Without a profile the table offsets are unknown, so the report ends here.
    if (!fw) {
        out += "\nMelody names and slots: unknown without the firmware version (--firmware)\n";
        return out;
    }
    return out + melodyNames(flash, *fw) + sounds(flash, *fw);
}

}  // namespace phonesim
