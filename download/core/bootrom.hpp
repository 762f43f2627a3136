// The phone's boot ROM (the IROM): ENQ handshake, probe, RAM test and
// chip-select setup, loader lookup and upload, image headers in flash.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "session.hpp"

namespace dl {

constexpr int kEnq = 0x81;
constexpr int kEnqAnswer = 0x7E;
constexpr std::uint16_t kImageSignature = 0xCBCB;
// A loader line is sent in pieces of at most this many characters.
constexpr std::size_t kLoaderPiece = 97;

void enq_handshake(Session& s);

enum class Probe { BootRom, ResidentLoader };
Probe detect_boot_rom(Session& s);

void boot_rom_sequence(Session& s);

// Commands chosen by the boot ROM identity and the RAM chip select.
std::string ram_test_command(int identity, int chip_select);
std::string chip_select_setup_command(int chip_select);
std::string memory_read_command(std::uint32_t address);

// The loader file name for the run's options ("/f:" or prefix+target+".s37").
std::string loader_name(const Options& o);
// Finds and opens the loader file; false (after the message) when none opens.
bool find_loader(Session& s);
// The next piece of the loader file as text mode reads it (CR LF becomes LF):
// up to and including the LF, at most kLoaderPiece characters. False at the
// end of the file.
bool next_loader_piece(std::FILE* file, std::string& piece);
void upload_loader(Session& s);

// Image info mode: fills s.image_sizes from the image headers in flash.
void read_image_headers(Session& s);

}  // namespace dl
