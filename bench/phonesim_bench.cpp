// phonesim_bench <phonesim> [KiB]: times whole flashing sessions against the
// simulated phone over its pseudo-terminal, as a host that does everything
// right would see them: without line timing (the simulator's own speed)
// and with it at 115200 and 460800 bit/s (what a real phone would take).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/pty_host.hpp"
#include "tests/test_support.hpp"

using namespace phonesim::test;

namespace {

struct Figures {
    double upload = 0, erase = 0, download = 0, verify = 0, total = 0;
    bool ok = false;
};

Figures session(const std::string& program, std::uint32_t kib, bool timing, bool fast) {
    Figures f;
    char tmpl[] = "/tmp/phonesim_bench_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    {
        std::vector<std::string> extra;
        if (timing) extra.push_back("--timing");
        PhoneProcess phone(program, dir, extra);
        Host host(phone.link);
        if (!host.ok()) return f;
        host.until("\x81");
        const long long t0 = nowMs();
        host.write("\x7E");
        usleep(200000);
        host.drain();
        host.write("AT**3\r");
        host.until("Download\r\n");
        host.speed(B115200);
        for (const std::string& line : loaderRecords()) {
            host.write(line + "\n");
            if (host.until(".", 2000) != ".") return f;
        }
        if (fast) {
            host.write("AT##P=0x70800\r\n");
            host.until("OK\n\r");
            host.speed(B460800);
        }
        const long long t1 = nowMs();
        const std::uint32_t size = kib * 1024;
        char cmd[64];
        std::snprintf(cmd, sizeof cmd, "AT##L=0x1700000\r\n");
        host.write(cmd);
        host.until("OK\n\r");
        std::snprintf(cmd, sizeof cmd, "AT##S=0x%X\r\n", size);
        host.write(cmd);
        host.until("OK\n\r");
        host.write("AT##E\r\n");
        if (host.until("OK\n\r", 120000).find("<timeout>") != std::string::npos) return f;
        const long long t2 = nowMs();
        host.write("AT##B\r\n");
        host.until("NEXT\n\r");
        std::string block(1024, '\0');
        for (std::uint32_t done = 0; done < size; done += 1024) {
            for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((done + i * 7) & 0x7F);
            host.write(block);
            const std::string reply = host.until(done + 1024 < size ? "NEXT\n\r" : "OK\n\r");
            if (reply.find("<timeout>") != std::string::npos) return f;
        }
        const long long t3 = nowMs();
        host.write("AT##C\r\n");
        host.until("\n\r");
        host.write("AT##R\r\n");
        host.until("\n\r");
        const long long t4 = nowMs();
        host.write("AT##T\r\n");
        host.until("OK\n\r");
        f.upload = (t1 - t0) / 1000.0;
        f.erase = (t2 - t1) / 1000.0;
        f.download = (t3 - t2) / 1000.0;
        f.verify = (t4 - t3) / 1000.0;
        f.total = (t4 - t0) / 1000.0;
        f.ok = phone.stop() == 0;
    }
    std::filesystem::remove_all(dir);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: phonesim_bench <phonesim program> [KiB, default 1152]\n");
        return 2;
    }
    const std::uint32_t kib = argc > 2 ? static_cast<std::uint32_t>(std::atoi(argv[2])) : 1152;
    std::printf("flashing %u KiB of data after the 30,328-byte loader upload, times in seconds\n", kib);
    std::printf("%-26s %8s %8s %9s %8s %8s %10s\n", "case", "upload", "erase", "download", "verify", "total",
                "KiB/s data");
    const struct {
        const char* name;
        bool timing, fast;
    } cases[] = {
        {"no line timing, 460800", false, true},
        {"line timing, 115200", true, false},
        {"line timing, 460800", true, true},
    };
    int failed = 0;
    for (const auto& c : cases) {
        const Figures f = session(argv[1], kib, c.timing, c.fast);
        if (!f.ok) {
            std::printf("%-26s failed\n", c.name);
            ++failed;
            continue;
        }
        std::printf("%-26s %8.2f %8.2f %9.2f %8.2f %8.2f %10.1f\n", c.name, f.upload, f.erase, f.download,
                    f.verify, f.total, kib / f.download);
    }
    return failed ? 1 : 0;
}
