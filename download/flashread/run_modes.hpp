// flashread's four commands, each once the phone's boot ROM has answered:
// sectors, backup, dump and read (a range). Each returns the exit code.
#pragma once

#include <cstdint>

#include "core/console.hpp"
#include "core/services.hpp"
#include "flashread/boot_rom_reader.hpp"
#include "flashread/flashread_run.hpp"

namespace dl {

// Percent, bytes/s and time left on one line that rewrites itself, at most a
// few times a second.
class ProgressLine {
public:
    ProgressLine(Console& con, std::uint64_t total) : con_(con), total_(total), start_(tick_ms()) {}
    void update(std::uint64_t done) {
        done_ = done;
        const std::uint32_t now = tick_ms();
        if (shown_ && now - last_ < 250 && done < total_) return;
        last_ = now;
        shown_ = true;
        con_.puts("\r" + progress_text(done, total_, now - start_));
    }
    void finish() {
        if (shown_) con_.puts("\r" + progress_text(done_, total_, tick_ms() - start_) + "\n");
        shown_ = false;
    }

private:
    Console& con_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    std::uint32_t start_;
    std::uint32_t last_ = 0;
    bool shown_ = false;
};

// A run's reads: through the reader, with one progress line over all spans.
class Reading {
public:
    Reading(BootRomReader& reader, Console& con, std::uint64_t total)
        : reader_(reader), progress_(con, total) {}
    void read(std::uint32_t address, std::uint32_t size, std::uint8_t* out) {
        const std::uint64_t before = done_;
        reader_.read_range(address, size, out, [&](std::uint32_t n) { progress_.update(before + n); });
        done_ = before + size;
    }
    void finish() { progress_.finish(); }

private:
    BootRomReader& reader_;
    ProgressLine progress_;
    std::uint64_t done_ = 0;
};

void print_figures(Console& con, const BootRomReader& reader, std::uint64_t bytes, std::uint32_t elapsed_ms);
// The firmware from the phone's version text, or as /fw: names it; nullptr
// (said why) when neither tells or they contradict each other.
const stock::FirmwareProfile* choose_firmware(const FlashreadOptions& o, Console& con, BootRomReader& reader);


int run_sectors(const FlashreadOptions& o, Console& con, BootRomReader& reader);
int run_dump(const FlashreadOptions& o, Console& con, BootRomReader& reader);
int run_range(const FlashreadOptions& o, Console& con, BootRomReader& reader);

}  // namespace dl
