// What the phone would now show, read from its flash the way its firmware
// reads it: the 38 melody names through the name table and the 114 sounds
// through the slot table, plus what this session changed.
#pragma once

#include <string>

#include "nor_flash.hpp"
#include "phone.hpp"
#include "stock/stock.hpp"

namespace phonesim {

// The firmware in the flash, recognised by its version text; nullptr when
// none of the known versions is found. `how` says where it was found.
const stock::FirmwareProfile* detectFirmware(const NorFlash& flash, std::string& how);

// The report text. `forced` (may be null) overrides recognition.
std::string makeReport(const NorFlash& flash, const stock::FirmwareProfile* forced,
                       const PhoneStats& stats);

}  // namespace phonesim
