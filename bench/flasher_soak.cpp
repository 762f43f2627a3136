// flasher_soak <clean port> <faulty port> <clean phone's flash file> [runs]
//
// Many flashing runs through one loaded flasher.dll in one process, built-in
// mode, at alternating speeds: every tenth run goes to a phone that refuses
// the erase, the others to a well phone whose flash is read back after each
// run. Each clean run must land exactly and end with "Done!", each faulted
// run must end with its message; the process's handles, window objects and
// memory are printed after the first run and after the last, and every
// tenth run between.
//
// Run by bench/flasher_soak.sh, which starts the two simulated phones.
#include "flasher/flasher.h"

#include <psapi.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "observer.hpp"

namespace {

struct Figures {
    DWORD handles = 0;       // GetProcessHandleCount
    DWORD openHandles = 0;   // handle values that are valid, counted one by one
    DWORD windows = 0;       // top-level windows of this thread
    DWORD gdi = 0;
    DWORD user = 0;
    SIZE_T workingSet = 0;
    SIZE_T pagefile = 0;
    long unixRssKb = -1;     // under Wine: the Unix process's resident memory ...
    long unixFds = -1;       // ... and open descriptors
};

BOOL CALLBACK countWindow(HWND, LPARAM count) {
    ++*reinterpret_cast<DWORD*>(count);
    return TRUE;
}

// Under Wine the process is a Unix process whose /proc entry drive Z: shows.
long unixStatus(const char* field) {
    std::ifstream in("Z:\\proc\\self\\status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

long unixDescriptors() {
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA("Z:\\proc\\self\\fd\\*", &d);
    if (h == INVALID_HANDLE_VALUE) return -1;
    long n = 0;
    do {
        if (d.cFileName[0] != '.') ++n;
    } while (FindNextFileA(h, &d));
    FindClose(h);
    return n;
}

Figures figures() {
    Figures f;
    HANDLE self = GetCurrentProcess();
    GetProcessHandleCount(self, &f.handles);
    // Wine answers GetProcessHandleCount with 0; asking each handle value
    // works on both.
    for (std::uintptr_t v = 4; v < 0x10000; v += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(v), &flags)) ++f.openHandles;
    }
    EnumThreadWindows(GetCurrentThreadId(), countWindow, reinterpret_cast<LPARAM>(&f.windows));
    f.gdi = GetGuiResources(self, GR_GDIOBJECTS);
    f.user = GetGuiResources(self, GR_USEROBJECTS);
    PROCESS_MEMORY_COUNTERS m{};
    m.cb = sizeof m;
    if (GetProcessMemoryInfo(self, &m, sizeof m)) {
        f.workingSet = m.WorkingSetSize;
        f.pagefile = m.PagefileUsage;
    }
    f.unixRssKb = unixStatus("VmRSS:");
    f.unixFds = unixDescriptors();
    return f;
}

void print(const char* when, int run, const Figures& f) {
    std::printf("%s run %3d: handles %lu (counted %lu), windows %lu, GDI %lu, USER %lu, working set %zu KB, "
                "pagefile %zu KB; Unix: RSS %ld KB, %ld descriptors\n",
                when, run, static_cast<unsigned long>(f.handles), static_cast<unsigned long>(f.openHandles),
                static_cast<unsigned long>(f.windows), static_cast<unsigned long>(f.gdi),
                static_cast<unsigned long>(f.user), f.workingSet / 1024, f.pagefile / 1024, f.unixRssKb, f.unixFds);
    std::fflush(stdout);
}

std::vector<char> pattern(std::size_t n, unsigned seed) {
    std::vector<char> b(n);
    unsigned x = seed * 2654435761u + 1;
    for (auto& c : b) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return b;
}

bool write(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bool(out);
}

// The phone's flash file from 0x1000000: the bytes at `address`.
std::vector<char> flashAt(const std::string& flash, std::uint32_t address, std::size_t n) {
    std::ifstream in(flash, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(address - 0x1000000));
    std::vector<char> b(n);
    in.read(b.data(), static_cast<std::streamsize>(n));
    if (static_cast<std::size_t>(in.gcount()) != n) b.clear();
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: flasher_soak <clean port> <faulty port> <flash file> [runs]\n");
        return 2;
    }
    const int cleanPort = std::atoi(argv[1]);
    const int faultyPort = std::atoi(argv[2]);
    const std::string flash = argv[3];
    const int runs = argc > 4 ? std::atoi(argv[4]) : 100;

    char temp[MAX_PATH + 1];
    GetTempPathA(sizeof temp, temp);
    struct File {
        std::string path;
        const char* address;
        std::uint32_t at;
        std::size_t size;
    } files[] = {{std::string(temp) + "soak-table.bin", "0x16D0000", 0x16D0000, 65536},
                 {std::string(temp) + "soak-melodies.bin", "0x17EF000", 0x17EF000, 4000}};

    flashertest::Observer observer;
    // The status a refused erase ends with (as flasher_fault_erase_error expects).
    const std::wstring fault = L"The phone refused!";
    int landed = 0, faultsSeen = 0, bad = 0;
    for (int run = 1; run <= runs; ++run) {
        const bool faulted = run % 10 == 0;
        const bool fast = run % 2 == 0;
        std::vector<std::vector<char>> contents;
        for (const File& f : files) {
            contents.push_back(pattern(f.size, static_cast<unsigned>(run * 7 + f.size)));
            if (!write(f.path, contents.back())) {
                std::fprintf(stderr, "cannot write %s\n", f.path.c_str());
                return 1;
            }
        }
        observer.clear();
        const DWORD start = GetTickCount();
        bool ok = InitFlash(observer.owner(), faulted ? faultyPort : cleanPort, 2, fast, TRUE, nullptr, FALSE);
        if (ok)
            for (const File& f : files) FlashFile(f.path.c_str(), f.address);
        const DWORD took = GetTickCount() - start;
        std::string verdict;
        if (!ok) {
            verdict = "InitFlash refused: " + observer.dump();
        } else if (faulted) {
            if (observer.saw(fault) && !observer.saw(L"Done!"))
                ++faultsSeen, verdict = "faulted, ended with its message";
            else
                verdict = "faulted, but the run ended with \"" + flashertest::narrow(observer.last()) + "\"";
        } else {
            bool exact = observer.saw(L"Done!");
            for (std::size_t i = 0; i < std::size(files); ++i)
                exact = exact && flashAt(flash, files[i].at, files[i].size) == contents[i];
            if (exact)
                ++landed, verdict = "landed exactly";
            else
                verdict = "NOT landed exactly; last status \"" + flashertest::narrow(observer.last()) + "\"";
        }
        const bool good = verdict == "landed exactly" || verdict == "faulted, ended with its message";
        if (!good) ++bad;
        if (!good || run == 1 || run % 10 == 0)
            std::printf("run %3d  %6s bit/s  %-6s %5lu ms  %s\n", run, fast ? "460800" : "115200",
                        faulted ? "fault" : "clean", static_cast<unsigned long>(took), verdict.c_str());
        if (run == 1) print("after", run, figures());
        if (run == runs) print("after", run, figures());
        std::fflush(stdout);
    }
    for (const File& f : files) DeleteFileA(f.path.c_str());
    std::printf("%d runs: %d clean runs landed exactly, %d faulted runs ended with their message, %d wrong\n", runs,
                landed, faultsSeen, bad);
    return bad == 0 ? 0 : 1;
}
