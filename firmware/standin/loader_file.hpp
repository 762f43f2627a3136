// The stand-in flash loader: Motorola S-record text that a boot ROM loads
// into the phone's RAM at 0x400000 and starts there. Its program is the ARM
// instruction "branch to itself" (FE FF FF EA) over and over, so a real
// phone that is sent it halts harmlessly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace standin {

inline constexpr std::uint32_t kLoaderAddress = 0x400000;  // load and start address
inline constexpr std::size_t kLoaderBytes = 30328;         // program size
inline constexpr std::size_t kLoaderRecordBytes = 32;      // data bytes per S2 record
inline constexpr std::uint8_t kBranchToSelf[4] = {0xFE, 0xFF, 0xFF, 0xEA};

// The loader's program: kLoaderBytes of the branch-to-self instruction.
std::vector<std::uint8_t> loaderProgram();

// One S-record of the given type ('0'..'9') over an address of
// addressBytes (2, 3 or 4) and data, without a line end.
std::string sRecord(char type, std::uint32_t address, int addressBytes,
                    const std::uint8_t* data, std::size_t size);

// The complete loader file: S0 header, S2 data records, S5 record count,
// S8 start record; every line ends in CR LF.
std::string loaderFile(const std::vector<std::uint8_t>& program, std::uint32_t address);
inline std::string loaderFile() { return loaderFile(loaderProgram(), kLoaderAddress); }

}  // namespace standin
