// phonesim_bench <link> <KiB> <fast 0|1> <case>: times one whole flashing
// session against the simulated phone published at <link>, as a host that
// does everything right would see it, and prints it as a row named <case>;
// at 460800 bit/s after the loader upload when fast, else at 115200.
// phonesim_bench --header <KiB> prints the table's head.
//
// bench/phonesim.sh runs it under tests/harness/phonerun.py, which starts a
// fresh phone for each case: without line timing (the simulator's own
// speed) and with it at 115200 and 460800 bit/s (what a real phone would
// take).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/pty_host.hpp"
#include "tests/phone_rig.hpp"

using namespace phonesim::test;

namespace {

struct Figures {
    double upload = 0, erase = 0, download = 0, verify = 0, total = 0;
    bool ok = false;
};

// After the phone's announce: the handshake and the loader upload; then,
// when fast, the switch to 460800 bit/s.
bool upload(Host& host, bool fast) {
    host.write("\x7E");
    usleep(200000);
    host.drain();
    host.write("AT**3\r");
    host.until("Download\r\n");
    host.speed(B115200);
    for (const std::string& line : loaderRecords()) {
        host.write(line + "\n");
        if (host.until(".", 2000) != ".") return false;
    }
    if (fast) {
        host.write("AT##P=0x70800\r\n");
        host.until("OK\n\r");
        host.speed(B460800);
    }
    return true;
}

// Address, size and erase of `size` bytes at 0x1700000.
bool erase(Host& host, std::uint32_t size) {
    char cmd[64];
    std::snprintf(cmd, sizeof cmd, "AT##L=0x1700000\r\n");
    host.write(cmd);
    host.until("OK\n\r");
    std::snprintf(cmd, sizeof cmd, "AT##S=0x%X\r\n", size);
    host.write(cmd);
    host.until("OK\n\r");
    host.write("AT##E\r\n");
    return host.until("OK\n\r", 120000).find("<timeout>") == std::string::npos;
}

// The data, block by block.
bool download(Host& host, std::uint32_t size) {
    host.write("AT##B\r\n");
    host.until("NEXT\n\r");
    std::string block(1024, '\0');
    for (std::uint32_t done = 0; done < size; done += 1024) {
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((done + i * 7) & 0x7F);
        host.write(block);
        const std::string reply = host.until(done + 1024 < size ? "NEXT\n\r" : "OK\n\r");
        if (reply.find("<timeout>") != std::string::npos) return false;
    }
    return true;
}

Figures session(const std::string& link, std::uint32_t kib, bool fast) {
    Figures f;
    Host host(link);
    if (!host.ok()) return f;
    host.until("\x81");
    const long long t0 = nowMs();
    if (!upload(host, fast)) return f;
    const long long t1 = nowMs();
    const std::uint32_t size = kib * 1024;
    if (!erase(host, size)) return f;
    const long long t2 = nowMs();
    if (!download(host, size)) return f;
    const long long t3 = nowMs();
    host.write("AT##C\r\n");
    host.until("\n\r");
    host.write("AT##R\r\n");
    host.until("\n\r");
    const long long t4 = nowMs();
    host.write("AT##T\r\n");
    f.ok = host.until("OK\n\r").find("<timeout>") == std::string::npos;
    f.upload = (t1 - t0) / 1000.0;
    f.erase = (t2 - t1) / 1000.0;
    f.download = (t3 - t2) / 1000.0;
    f.verify = (t4 - t3) / 1000.0;
    f.total = (t4 - t0) / 1000.0;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--header") == 0) {
        std::printf("flashing %s KiB of data after the 30,328-byte loader upload, times in seconds\n", argv[2]);
        std::printf("%-26s %8s %8s %9s %8s %8s %10s\n", "case", "upload", "erase", "download", "verify", "total",
                    "KiB/s data");
        return 0;
    }
    if (argc != 5) {
        std::fprintf(stderr, "usage: phonesim_bench <link> <KiB> <fast 0|1> <case>\n"
                             "       phonesim_bench --header <KiB>\n");
        return 2;
    }
    const std::uint32_t kib = static_cast<std::uint32_t>(std::atoi(argv[2]));
    const Figures f = session(argv[1], kib, std::atoi(argv[3]) != 0);
    if (!f.ok) {
        std::printf("%-26s failed\n", argv[4]);
        return 1;
    }
    std::printf("%-26s %8.2f %8.2f %9.2f %8.2f %8.2f %10.1f\n", argv[4], f.upload, f.erase, f.download, f.verify,
                f.total, kib / f.download);
    return 0;
}
