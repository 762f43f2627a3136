// The phone's boot ROM (the IROM): ENQ handshake, probe, RAM test and
// chip-select setup, loader lookup and upload, image headers in flash.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "protocol/phone_protocol.hpp"
#include "services.hpp"
#include "serial_port.hpp"
#include "run_state.hpp"

namespace dl {

constexpr std::uint16_t kImageSignature = 0xCBCB;
// A loader line is sent in pieces of at most this many characters.
constexpr std::size_t kLoaderPiece = 97;

// The phone's announcement: switched on with the cable in, its boot ROM
// sends ENQ until it is answered. await_announce waits for it at most
// limit_ms, polling `stopped` between reads (it may also throw), and answers
// it. The one handshake of the download tool and of flashread.
enum class Announce { Answered, Stopped, TimedOut, LineFailed };
struct AnnounceResult {
    Announce what = Announce::Answered;
    int code = 0;  // the port's error code when the line failed
};
template <typename Stopped>
AnnounceResult await_announce(SerialPort* port, int limit_ms, Stopped stopped);

void enq_handshake(DownloadRun& s);

enum class Probe { BootRom, ResidentLoader };
Probe detect_boot_rom(DownloadRun& s);

void boot_rom_sequence(DownloadRun& s);

// Commands chosen by the boot ROM identity and the RAM chip select.
std::string ram_test_command(int identity, int chip_select);
std::string chip_select_setup_command(int chip_select);
std::string memory_read_command(std::uint32_t address);

// The loader file name for the run's options ("/f:" or prefix+target+".s37").
std::string loader_name(const Options& o);
// Finds and opens the loader file; false (after the message) when none opens.
bool find_loader(DownloadRun& s);
// The next piece of the loader file as text mode reads it (CR LF becomes LF):
// up to and including the LF, at most kLoaderPiece characters. False at the
// end of the file.
bool next_loader_piece(std::FILE* file, std::string& piece);
void upload_loader(DownloadRun& s);

template <typename Stopped>
AnnounceResult await_announce(SerialPort* port, int limit_ms, Stopped stopped) {
    const std::uint32_t deadline = tick_ms() + static_cast<std::uint32_t>(limit_ms);
    for (;;) {
        if (stopped()) return {Announce::Stopped, 0};
        // A phone that never announces itself must not keep the tool (and
        // whoever waits for it) for ever.
        if (static_cast<std::int32_t>(tick_ms() - deadline) >= 0) return {Announce::TimedOut, 0};
        const int b = port->ops.read_byte(port);
        if (b == protocol::kAnnounce) break;
        if (b == kErrNothing) {
            // Nothing pending: let the port's idle hook breathe.
            const int r = idle_hook()(port);
            if (r < 0) return {Announce::LineFailed, r};
        } else if (b < 0) {
            return {Announce::LineFailed, b};
        }
    }
    const int w = port->ops.write_byte(port, protocol::kAnswer);
    if (w < 0) return {Announce::LineFailed, w};
    return {Announce::Answered, 0};
}

// Image info mode: fills s.image_sizes from the image headers in flash.
void read_image_headers(DownloadRun& s);

}  // namespace dl
