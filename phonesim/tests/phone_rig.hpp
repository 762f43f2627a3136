// Test rig for the phone core: a flash in memory, a clock the test moves,
// and the phone's output collected write by write.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "nor_flash.hpp"
#include "phone.hpp"

namespace phonesim::test {

// One Motorola S-record line (without line end), built independently of the
// phone's parser.
inline std::string makeRecord(int type, std::uint32_t address, const std::vector<std::uint8_t>& data) {
    static const int kAddressBytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
    const int ab = kAddressBytes[type];
    std::vector<std::uint8_t> bytes;
    bytes.push_back(static_cast<std::uint8_t>(ab + data.size() + 1));
    for (int i = ab - 1; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    bytes.push_back(static_cast<std::uint8_t>(~sum));
    std::string out = "S" + std::to_string(type);
    char buf[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        out += buf;
    }
    return out;
}

// The stand-in loader as S-records: header, 32-byte S2 records of FE FF FF EA
// from 0x400000, record count, start record.
inline std::vector<std::string> loaderRecords(std::uint32_t size = Phone::kLoaderSize,
                                              std::uint8_t firstByte = 0xFE) {
    std::vector<std::string> lines;
    lines.push_back("S00D00002D2D726F6F742E733337C9");
    const std::uint8_t pattern[4] = {0xFE, 0xFF, 0xFF, 0xEA};
    int count = 0;
    for (std::uint32_t off = 0; off < size; off += 32) {
        std::vector<std::uint8_t> data;
        for (std::uint32_t i = off; i < std::min(size, off + 32); ++i) data.push_back(pattern[i & 3]);
        if (off == 0) data[0] = firstByte;
        lines.push_back(makeRecord(2, Phone::kLoaderAddress + off, data));
        ++count;
    }
    lines.push_back(makeRecord(5, static_cast<std::uint32_t>(count), {}));
    lines.push_back("S804400000BB");
    return lines;
}

struct Rig {
    explicit Rig(PhoneConfig config = {}) : mem(kFlashSize, 0xFF), flash(mem), phone(flash, config) {
        phone.onNote = [this](Micros, const std::string& text) { notes.push_back(text); };
    }

    // Moves the clock forward by `span`, stopping at every event; returns the
    // bytes the phone wrote meanwhile, and keeps each write in `writes`.
    std::string run(Micros span = 200'000) {
        const Micros end = now + span;
        std::string out;
        for (;;) {
            const auto next = phone.nextEvent();
            now = (!next || *next > end) ? end : std::max(now, *next);
            phone.advance(now);
            for (const OutChunk& c : phone.takeOutput(now)) {
                writes.emplace_back(c.bytes.begin(), c.bytes.end());
                writeTimes.push_back(c.at);
                out.append(c.bytes.begin(), c.bytes.end());
            }
            if (now >= end) return out;
        }
    }
    std::string send(std::string_view bytes, Micros span = 200'000,
                     std::vector<std::uint32_t> hostRates = {}) {
        writes.clear();
        writeTimes.clear();
        phone.receive(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                    bytes.size()),
                      now, hostRates);
        return run(span);
    }

    // Announce -> boot ROM.
    void handshake() {
        run(150'000);
        send("\x7E");
    }
    // Boot ROM -> loader running.
    void startLoader() {
        handshake();
        send("AT**3\r");
        for (const std::string& line : loaderRecords()) send(line + "\n", 10'000);
    }
    std::uint8_t at(std::uint32_t address) const { return mem[address - kFlashBase]; }

    std::vector<std::uint8_t> mem;
    NorFlash flash;
    Phone phone;
    Micros now = 0;
    std::vector<std::string> writes;
    std::vector<Micros> writeTimes;
    std::vector<std::string> notes;
};

}  // namespace phonesim::test
