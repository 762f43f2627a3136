// What the phone would now show, read from its flash the way its firmware
// reads it: the 38 melody names through the name table and the 114 sounds
// through the slot table, plus what this session changed.
#pragma once

#include <string>

#include "nor_flash.hpp"
#include "phone.hpp"
#include "stock/stock.hpp"

namespace phonesim {

// The firmware in the flash, recognised as the hosts recognise it (its
// version text at its known place, stock::recogniseFirmware); nullptr when
// none is. `how` says where it was found.
const stock::FirmwareProfile* detectFirmware(const NorFlash& flash, std::string& how);

// The report text. `forced` (may be null) overrides recognition.
std::string makeReport(const NorFlash& flash, const stock::FirmwareProfile* forced,
                       const PhoneStats& stats);

}  // namespace phonesim
