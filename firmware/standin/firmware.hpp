// Synthetic stock firmware of the simulated phone, built from the stock
// tables: a 16 MiB flash image per firmware version (flash 0x1000000 to
// 0x1FFFFFF) with the version text, the 114 stock melodies, the slot and
// name tables, the 38 stock names and stand-in code at the patch address;
// and the sector images and patch files cut from it.
//
// Everything here is deterministic: the same inputs give the same bytes.
// Stand-ins are for the simulated phone only; written into a real phone they
// would corrupt its firmware.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "stock/stock.hpp"

namespace standin {

using Bytes = std::vector<std::uint8_t>;

// Where a C100XEDA2 image carries its version text: not at either offset
// the dump reader looks at, so such a dump is not recognised.
inline constexpr std::uint32_t kA2VersionOffset = 0x38F6F0;
// Size of each patch file: one 64 KiB flash sector at the patch address.
inline constexpr std::size_t kPatchSize = 0x10000;

// The stand-in stock melody of slot 1..114: a playable SMAF file of exactly
// the slot's stock length whose title is the slot's default name. The same
// for every firmware version.
Bytes stockMelody(int slot);

// The stock melody region: the 114 melodies back to back in region order
// (slots 1..52, 54..114, 53), kStockRegionLength bytes.
Bytes stockRegion();

// Flash byte at dump offset `offset` where the image holds nothing else:
// never 0xFF, so an erased byte stands out.
std::uint8_t background(const stock::FirmwareProfile& fw, std::uint32_t offset);

// The complete 16 MiB flash image ("dump") of one firmware version.
Bytes stockDump(const stock::FirmwareProfile& fw);

// 64 KiB of a dump from flash address `sector` (0x16D0000 or 0x13F0000).
Bytes sectorImage(const Bytes& dump, std::uint32_t sector);

// The stand-in large-melody patch of a firmware version: the 64 KiB sector
// at the patch address as the dump holds it, with the stock code's header
// replaced by the patch's.
Bytes patchFile(const Bytes& dump, const stock::FirmwareProfile& fw);

// Header texts at the patch address, before and after patching.
std::string stockCodeHeader(const stock::FirmwareProfile& fw);
std::string patchHeader(const stock::FirmwareProfile& fw);

// Melody starts (offsets from `from`) that the dump reader's signature scan
// finds, up to `count` of them: one byte at a time, an attempt reads "M",
// "M", "M" and then "D", or a fourth "M" and "D"; a failed attempt's bytes
// are not read again.
std::vector<std::uint32_t> scanMelodies(const std::uint8_t* data, std::size_t size, int count);

}  // namespace standin
