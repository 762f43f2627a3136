// Benchmark of the melody workspace's two heavy operations: extracting the
// 114 stock melodies from a 16 MiB dump, and building a full 1152 KB
// "Flash!" image with its slot and name tables. Prints the best and median
// wall time of several runs each. Aim: both well under 100 ms, bound by disk.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "testing/stdplatform.hpp"
#include "workspace/workspace.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Repeatable pseudo-random bytes from the seed; every 'M' becomes 'N', so the noise can never
// contain "MMMD" and the only signatures a scan finds are the ones placed on purpose.
Bytes noise(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    for (auto& v : b) {
        seed = seed * 1103515245u + 12345;
        v = static_cast<std::uint8_t>(seed >> 16);
        if (v == 'M') v = 'N';
    }
    return b;
}

// The unnamed stream closes at the end of the statement, so the file is complete on disk before
// anything reads it.
void writeFile(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A 16 MiB flash dump of C100XEDB2 with SMAF-signed stock melodies.
Bytes dump16() {
    const stock::FirmwareProfile& fw = *stock::profile(1);
    Bytes dump = noise(stock::kFlashSize, 5);
    // The 9-byte firmware version goes at the offset where the dump is expected to carry it.
    std::copy(fw.version, fw.version + 9, dump.begin() + fw.versionDumpOffset);
    // The offset of the melody region within the dump; each slot's signature is written at the
    // running sum of the stock lengths in region order, so the melodies lie back to back.
    std::size_t at = fw.regionStart - stock::kFlashBase;
    for (int k = 0; k < stock::kSlotCount; ++k) {
        const std::uint32_t len = stock::stockLength(stock::slotAtRegionPosition(k));
        const char sig[] = "MMMD";
        std::copy(sig, sig + 4, dump.begin() + static_cast<std::ptrdiff_t>(at));
        at += len;
    }
    return dump;
}

struct Figures {
    double best, median;
};

template <typename F>
Figures measure(int runs, F&& f) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        f();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    // For 20 runs the median is element 10, the upper of the two middle values.
    return {ms.front(), ms[ms.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace melodies;
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    // The process id keeps concurrent runs from sharing one directory.
    const auto dir = std::filesystem::temp_directory_path() / ("melbench" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);

    MemorySettings melIni;
    MemorySettings cfgIni;
    MemoryMachineValues registry;
    StdFileSystem fs;
    RecordingFlasher flasher;
    WorkspaceView view;
    // Settings, registry, flasher and view live in memory and only the file system is real, so the
    // timings include disk I/O but no device.
    Workspace ws(Environment{melIni, cfgIni, registry, fs, flasher, view, dir.string()});

    const Bytes dump = dump16();
    writeFile((dir / "dump.bin").string(), dump);
    // The signature scan alone, over the dump in memory.
    const Figures scan = measure(runs, [&] {
        SignatureScanner scanner;
        const std::size_t region = stock::profile(1)->regionStart - stock::kFlashBase;
        scanner.feed(dump.data() + region, dump.size() - region);
        if (!scanner.complete()) std::abort();
    });
    const Figures extract = measure(runs, [&] {
        if (ws.extract((dir / "dump.bin").string()) != ExtractOutcome::Extracted) std::abort();
    });

    // 1152 KB image: 38 names of 20 bytes and 17 melodies of 65536 bytes plus one to fill up.
    const stock::FirmwareProfile& fw = *stock::profile(1);
    // Both table files start as erased sectors, all bytes 0xFF.
    writeFile((dir / fw.slotTableFile).string(), Bytes(stock::kSectorImageSize, 0xFF));
    writeFile((dir / fw.nameTableFile).string(), Bytes(stock::kSectorImageSize, 0xFF));
    std::uint64_t total = 0;
    for (int n = 1; n <= 38; ++n) {
        ws.catalogue().rename(n, "Custom name " + std::to_string(1000000 + n));
        // Each name costs its length plus a terminator: "Custom name 1000001" is 19 characters, so
        // 20 bytes, and 38 names give 760 bytes.
        total += ws.catalogue().at(n).customName.size() + 1;
    }
    // 18 × 65536 − 1 = 1179647 bytes; after the 760 bytes of names, slots 40 to 56 take 65536
    // bytes each and slot 57 takes the remaining 64775.
    const std::uint64_t limit = 18 * 65536 - 1;
    for (int n = 40; total < limit; ++n) {
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(65536, limit - total));
        const std::string path = (dir / ("m" + std::to_string(n) + ".mmf")).string();
        writeFile(path, noise(size, static_cast<std::uint32_t>(n)));
        ws.catalogue().assign(n, path, static_cast<std::int32_t>(size));
        total += size;
    }
    Options o;
    o.firmware = 1;
    const Figures image = measure(runs, [&] {
        const FlashResult r = ws.flash(o);
        // Aborts unless the image was flashed and placed at 0x16E0000, so every measured run did
        // the full build.
        if (r.outcome != FlashOutcome::Flashed || r.build.placement.addressText() != "0x16E0000") std::abort();
    });

    std::printf("extract 114 melodies from a 16 MiB dump: best %.2f ms, median %.2f ms (%d runs)\n", extract.best,
                extract.median, runs);
    std::printf("  of which the signature scan: best %.2f ms, median %.2f ms\n", scan.best, scan.median);
    std::printf("build a full image of %llu bytes with tables: best %.2f ms, median %.2f ms (%d runs)\n",
                static_cast<unsigned long long>(total), image.best, image.median, runs);
    std::filesystem::remove_all(dir);
    return 0;
}
