// flasher_bench <port> <fast 0|1> [tool]: flashes the three-file set of a
// melody upload (slot-table sector, name-table sector, a 200032-byte melody
// image) through flasher.dll in built-in mode (with "tool": through the
// download tool) and prints the time of each phase beside what the line
// and the phone's flash need at the least.
//
// Run by bench/flasher.sh against the simulated phone with line timing.
#include "flasher/flasher.h"

#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

double seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

LARGE_INTEGER now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t;
}

// The average cost of Sleep(1), as the protocol's polls pay it.
double sleepOneMs() {
    const LARGE_INTEGER a = now();
    for (int i = 0; i < 200; ++i) Sleep(1);
    return seconds(a, now()) / 200 * 1000;
}

}  // namespace

int main(int argc, char** argv) {
    const int port = argc > 1 ? std::atoi(argv[1]) : 3;
    const bool fast = argc > 2 && std::atoi(argv[2]) != 0;
    const bool tool = argc > 3 && std::string(argv[3]) == "tool";
    const double baud = fast ? 460800 : 115200;

    struct File {
        const char* name;
        const char* address;
        std::size_t size;
    } files[] = {{"mtdb.bin", "0x16D0000", 65536}, {"ntdb.bin", "0x13F0000", 65536}, {"melodies.bin", "0x17CF2A0", 200032}};
    char temp[MAX_PATH + 1];
    GetTempPathA(sizeof temp, temp);
    std::vector<std::string> paths;
    unsigned x = 12345;
    for (const auto& f : files) {
        paths.push_back(std::string(temp) + "flasher-bench-" + f.name);
        std::ofstream out(paths.back(), std::ios::binary);
        for (std::size_t i = 0; i < f.size; ++i) {
            x = x * 1103515245u + 12345u;
            out.put(static_cast<char>(x >> 16));
        }
    }

    std::printf("Sleep(1) costs %.2f ms by default", sleepOneMs());
    timeBeginPeriod(1);
    std::printf(", %.2f ms with a 1 ms timer period\n", sleepOneMs());
    timeEndPeriod(1);

    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "FlasherBenchOwner";
    RegisterClassA(&wc);
    HWND owner = CreateWindowA(wc.lpszClassName, "bench", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                               wc.hInstance, nullptr);

    // Line: 10 bits a byte. Phone (the simulated Am29DL-class chip): 0.7 s
    // a 64 KiB sector erase, 7 us a 16-bit word programmed.
    const double loaderBytes = 73986 - 951;  // the lines go out with LF only
    const LARGE_INTEGER t0 = now();
    if (!InitFlash(owner, port, 3, fast, TRUE, nullptr, tool)) {
        std::printf("InitFlash failed\n");
        return 1;
    }
    const LARGE_INTEGER t1 = now();
    const double connectLimit = loaderBytes * 10 / 115200;
    std::printf("speed %.0f bit/s\n", baud);
    std::printf("  connect (loader at 115200)  %7.2f s   line limit %6.2f s   fixed pauses 0.5 s\n", seconds(t0, t1),
                connectLimit);
    double total = seconds(t0, t1), limit = connectLimit;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const LARGE_INTEGER a = now();
        FlashFile(paths[i].c_str(), files[i].address);
        const LARGE_INTEGER b = now();
        const double sectors = double((files[i].size + 0xFFFF) / 0x10000);
        const double line = double(files[i].size) * 10 / baud;
        const double phone = sectors * 0.7 + double(files[i].size) / 2 * 7e-6;
        std::printf("  file %zu, %6zu bytes          %7.2f s   line %6.2f s + flash %5.2f s = %6.2f s\n", i + 1,
                    files[i].size, seconds(a, b), line, phone, line + phone);
        total += seconds(a, b);
        limit += line + phone;
    }
    std::printf("  total                       %7.2f s   limit %6.2f s   (%.0f%% of the time is the line and the flash)\n",
                total, limit, 100 * limit / total);
    FlashReport report{};
    report.size = sizeof report;
    const int outcome = FlashOutcome(&report);
    std::printf("  outcome %d%s%s\n", outcome, report.tracePath[0] ? ", trace " : "", report.tracePath);
    for (const auto& p : paths) DeleteFileA(p.c_str());
    DestroyWindow(owner);
    return outcome == FLASH_OUTCOME_VERIFIED ? 0 : 1;
}
