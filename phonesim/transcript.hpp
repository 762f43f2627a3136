// Readable lines for the traffic transcript: text-like chunks quoted with
// escapes, binary chunks as hex, 32 bytes a line.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace phonesim {

std::string describeBytes(std::span<const std::uint8_t> bytes);

}  // namespace phonesim
