// libFuzzer target: the simulated phone's parsers, fed what a host sends.
// The first byte picks where the bytes go: 0 - each line to the S-record
// parser; 1 - the phone from its announce phase; 2 - the boot ROM after
// the handshake; 3 - the running flash loader. The rest is the host's
// traffic, a '|' standing for a pause of 100 ms. Whatever arrives, the
// phone answers, refuses or waits, with its flash inside its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nor_flash.hpp"
#include "phone.hpp"
#include "srecord.hpp"

namespace {

using namespace phonesim;

// One flash for every run, wiped only after a run that could write it.
std::vector<std::uint8_t>& flashBytes() {
    static std::vector<std::uint8_t> bytes(kFlashSize, 0xFF);
    return bytes;
}

struct Rig {
    explicit Rig(PhoneConfig c) : flash(flashBytes()), phone(flash, c) {}
    void run(Micros span) {
        const Micros end = now + span;
        for (int steps = 0; steps < 100000; ++steps) {
            const auto next = phone.nextEvent();
            if (!next || *next > end) break;
            if (*next > now) now = *next;
            phone.advance(now);
            phone.takeOutput(now);
        }
        now = end;
        phone.advance(now);
        phone.takeOutput(now);
    }
    void send(std::string_view bytes) {
        phone.receive(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                      now);
        run(100'000);
    }
    NorFlash flash;
    Phone phone;
    Micros now = 0;
};

constexpr const char* kLoader[] = {"S00600004844521B\n", "S214400000FEFFFFEAFEFFFFEAFEFFFFEAFEFFFFEA13\n",
                                   "S214400010FEFFFFEAFEFFFFEAFEFFFFEAFEFFFFEA03\n", "S804400000BB\n"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int mode = data[0] % 4;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (mode == 0) {
        for (;;) {
            const std::size_t lf = rest.find('\n');
            SRecord record;
            std::string why;
            if (parseSRecord(rest.substr(0, lf), record, why)) {
                if (record.type < 0 || record.type > 9 || record.data.size() > 255) std::abort();
            } else if (why.empty()) {
                std::abort();
            }
            if (lf == std::string_view::npos) break;
            rest.remove_prefix(lf + 1);
        }
        return 0;
    }
    PhoneConfig config;
    config.acceptAnyLoader = true;
    std::vector<Range> programmed;
    {
        Rig rig(config);
        if (mode >= 2) {
            rig.run(150'000);
            rig.send("\x7E");
        }
        if (mode == 3) {
            rig.send("AT**3\r");
            for (const char* line : kLoader) rig.send(line);
            rig.run(600'000);
        }
        for (;;) {
            const std::size_t bar = rest.find('|');
            rig.send(rest.substr(0, bar));
            if (bar == std::string_view::npos) break;
            rest.remove_prefix(bar + 1);
        }
        rig.run(2'000'000);
        programmed = rig.flash.programmed();
    }
    // Erasing leaves 0xFF, as the flash started: only programmed bytes need
    // wiping for the next run.
    for (const Range& r : programmed) {
        if (r.begin < kFlashBase || r.end > kFlashBase + kFlashSize || r.begin > r.end) std::abort();
        std::memset(flashBytes().data() + (r.begin - kFlashBase), 0xFF, r.end - r.begin);
    }
    return 0;
}
