// The phone's serial protocol as the hosts (download/, flasher/) speak it
// and the simulated phone (phonesim/) answers it: each byte and command
// named once, with its text beside it. Facts only; the code that speaks
// them stays with each side.
//
// Switched on with the cable in, the boot ROM announces itself until the
// host answers, then takes commands ended by CR at 38400 bit/s until
// kStartUpload opens the upload of the flash loader's S-records. The flash
// loader takes "AT##" and a letter, some with "=" and an argument, ended by
// CR LF.
#pragma once

#include <cstdint>
#include <string_view>

namespace protocol {

// The boot ROM's announce, sent until it is answered, and the host's answer.
inline constexpr std::uint8_t kAnnounce = 0x81;
inline constexpr std::uint8_t kAnswer = 0x7E;

// Boot ROM commands.
inline constexpr std::string_view kAttention = "AT";           // "OK" from a boot ROM (or loader) that listens
inline constexpr std::string_view kIdentity = "AT04";          // the boot ROM's identity ("ITEST:..." or "0x...")
inline constexpr std::string_view kSetupCs0 = "AT01=0015,0015";  // 16-bit/16-bit setup of chip select 0
inline constexpr std::string_view kSetupCs6 = "AT11=06,0605";    // ... of chip select 6
inline constexpr std::string_view kSetupCs7 = "AT11=07,0605";    // ... of chip select 7
inline constexpr std::string_view kRamTestOld = "AT05=00,07";    // RAM test of a boot ROM of identity 10 or less
inline constexpr std::string_view kRamTestCs0 = "AT05=40,08";    // RAM test on chip select 0
inline constexpr std::string_view kRamTestCs7 = "AT15=300,08";   // RAM test on chip select 7
inline constexpr std::string_view kRamTestOther = "AT05=20,08";  // RAM test on any other chip select
inline constexpr std::string_view kMemoryRead = "AT16=";         // + the address in hexadecimal + kMemoryReadEnd:
inline constexpr std::string_view kMemoryReadEnd = ",01,32";     //   the 32-bit word at the address
inline constexpr std::string_view kStartUpload = "AT**3";        // "Download": S-records follow at 115200 bit/s

// Flash loader commands.
inline constexpr std::string_view kLoaderCommand = "AT##";        // what every loader command begins with
inline constexpr std::string_view kSpeed = "AT##P";               // "=0x" + the bit rate in hexadecimal
inline constexpr std::string_view kFastSpeed = "AT##P=0x70800";   // 460800 bit/s
inline constexpr std::string_view kVersion = "AT##V";             // the loader's version
inline constexpr std::string_view kInformation = "AT##I";         // the flash chip and its size
inline constexpr std::string_view kDestination = "AT##L";         // "=" + the flash address of the range
inline constexpr std::string_view kSize = "AT##S";                // "=0x" + the size of the range in hexadecimal
inline constexpr std::string_view kErase = "AT##E";               // erases the range
inline constexpr std::string_view kBegin = "AT##B";               // the data blocks follow, each after a "NEXT"
inline constexpr std::string_view kChecksum = "AT##C";            // the checksum of the range
inline constexpr std::string_view kCrc = "AT##R";                 // the CRC of the range
inline constexpr std::string_view kTerminate = "AT##T";           // the end of the run: the phone restarts

inline constexpr std::string_view kLoaderCommands[] = {kSpeed, kVersion,  kInformation, kDestination, kSize,
                                                      kErase, kBegin,    kChecksum,    kCrc,         kTerminate};

// The letter that tells one loader command from another ('P' of "AT##P").
constexpr char letterOf(std::string_view command) { return command[kLoaderCommand.size()]; }

}  // namespace protocol
